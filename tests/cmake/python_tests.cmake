# Registers the Python tests (unittest scripts using testkit/qmtest).
#
# qm_python_test(NAME <name> SCRIPT <file.py> LEVEL <level> SUBJECT <subject>...
#                [DISPLAY] [TIMEOUT <seconds>] [ARGS <arg>...] [ENVIRONMENT <VAR=value>...])
#   NAME     <level>.<...>
#   LEVEL    the folder under tests/ (unit, gui, program, e2e, faults, packaging): the first label
#   SUBJECT  what it tests (boards, output_rows, qm5810, qm5610, ctl, ...): the next labels
#   DISPLAY  run it through testkit/isolated.sh: an X server and a D-Bus session of its own
#   TIMEOUT  seconds, 180 by default
# SCRIPT is relative to the calling folder, which is also the working directory.
# The test finds testkit/ on PYTHONPATH and the build in QM_BIN_DIR, QM_DOUBLES_DIR
# and QM_SOURCE_DIR; an exit status of 77 means skipped.
set(QM_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with pyatspi, for the Python tests")

function(qm_python_test)
    qm_script_test(qm_python_test ${QM_PYTHON} ${ARGN})
endfunction()
