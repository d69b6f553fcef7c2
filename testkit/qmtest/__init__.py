"""Support for the tests, the benchmark and the scripts: the recording board
library (recording), the accessibility driver (atspi), a private display
(display), unittest cases (case) and a console a program sees in a private
/proc/consoles (consoles); emulator processes are qmboard.Emulator.
Put testkit/ and the build tree's lib/python3/dist-packages on PYTHONPATH;
built programs are found in $QM_BIN_DIR."""
