# Registers the Python tests (unittest scripts using testkit/qmtest, or pytest
# files using qmboard's fixtures).
#
# qm_python_test(NAME <name> SCRIPT <file.py> LEVEL <level> SUBJECT <subject>...
#                [DISPLAY] [PYTEST] [LIBRARIES] [TIMEOUT <seconds>] [ARGS <arg>...] [ENVIRONMENT <VAR=value>...])
#   NAME     <level>.<...>
#   LEVEL    the folder under tests/ (unit, gui, program, e2e, faults, packaging): the first label
#   SUBJECT  what it tests (boards, output_rows, qm5810, qm5610, ctl, ...): the next labels
#   DISPLAY  run it through testkit/isolated.sh: an X server and a D-Bus session of its own
#   PYTEST   run it with Debian's pytest (QM_PYTHON -m pytest), which loads qmboard's plugin
#   LIBRARIES it, or a Python process it starts, opens the board libraries in the interpreter
#            (qmboard's board classes and fixtures, ctypes)
#   TIMEOUT  seconds, 180 by default
# SCRIPT is relative to the calling folder, which is also the working directory.
# The test finds testkit/ and the build tree's qmboard on PYTHONPATH and the
# build in QM_BIN_DIR, QM_DOUBLES_DIR and QM_SOURCE_DIR; an exit status of 77
# means skipped. QM_PYTHON is set in the top-level CMakeLists.txt.
# Built with the sanitizers, libraries opened in an interpreter need the
# AddressSanitizer runtime loaded first, and the interpreter's own blocks, kept
# to its end, are not taken for leaks (the libraries' are the C++ tests' to find).
if(QM_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE QM_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

function(qm_python_test)
    cmake_parse_arguments(P "PYTEST;LIBRARIES" "NAME" "" ${ARGN})
    set(interpreter ${QM_PYTHON})
    if(P_PYTEST)
        # No cache folder in the source tree; -rs says why a test was skipped.
        list(APPEND interpreter -m pytest -p no:cacheprovider -q -rs)
    endif()
    qm_script_test(qm_python_test "${interpreter}" NAME ${P_NAME} ${P_UNPARSED_ARGUMENTS})
    if(P_LIBRARIES AND QM_SANITIZE)
        set_tests_properties(${P_NAME} PROPERTIES ENVIRONMENT_MODIFICATION
            "LD_PRELOAD=path_list_prepend:${QM_ASAN_RUNTIME};ASAN_OPTIONS=string_append::detect_leaks=0")
    endif()
endfunction()
