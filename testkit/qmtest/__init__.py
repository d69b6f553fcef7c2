"""Support for the tests, the benchmark and the scripts: emulator processes
(emulator), the recording board library (recording), the accessibility driver
(atspi), a private display (display) and unittest cases (case).
Put testkit/ on PYTHONPATH; built programs are found in $QM_BIN_DIR."""
