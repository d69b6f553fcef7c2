"""Support for the tests, the benchmark and the scripts: the recording board
library (recording), the accessibility driver (atspi), a private display
(display), unittest cases (case), a console a program sees in a private
/proc/consoles (consoles) and the windows' rows as the benchmark's probe names
them (rows); emulator processes are qmboard.Emulator.
Put testkit/ and the build tree's lib/python3/dist-packages on PYTHONPATH;
built programs are found in $QM_BIN_DIR."""
