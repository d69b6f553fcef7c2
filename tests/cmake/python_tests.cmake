# Registers the Python tests (unittest scripts using testkit/qmtest): one function,
# with the environment, labels and timeout in one place.
#
# qm_python_test(NAME <name> SCRIPT <file.py> LEVEL <level> SUBJECT <subject>...
#                [DISPLAY] [TIMEOUT <seconds>])
#   LEVEL    unit, gui, program, e2e, faults or packaging: the first label
#   SUBJECT  what it tests (boards, output_rows, qm5810, qm5610, ctl, ...): the next labels
#   DISPLAY  run it with an X server and a D-Bus session of its own (testkit/isolated.sh)
#   TIMEOUT  seconds, 180 by default
# SCRIPT is relative to the calling folder, which is also the working directory.
set(QM_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with pyatspi, for the Python tests")
set(QM_TESTKIT_DIR ${CMAKE_CURRENT_LIST_DIR}/../../testkit CACHE INTERNAL "the Python test support")
cmake_path(NORMAL_PATH QM_TESTKIT_DIR)

set(QM_PYTHON_TEST_LEVELS unit gui program e2e faults packaging)

function(qm_python_test)
    cmake_parse_arguments(T "DISPLAY" "NAME;SCRIPT;LEVEL;TIMEOUT" "SUBJECT" ${ARGN})
    if(NOT T_NAME OR NOT T_SCRIPT OR NOT T_LEVEL OR NOT T_SUBJECT)
        message(FATAL_ERROR "qm_python_test: NAME, SCRIPT, LEVEL and SUBJECT are needed")
    endif()
    if(NOT T_LEVEL IN_LIST QM_PYTHON_TEST_LEVELS)
        message(FATAL_ERROR "qm_python_test(${T_NAME}): LEVEL is one of ${QM_PYTHON_TEST_LEVELS}")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 180)
    endif()
    set(command ${QM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/${T_SCRIPT})
    if(T_DISPLAY)
        list(PREPEND command ${QM_TESTKIT_DIR}/isolated.sh)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${command} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${T_NAME} PROPERTIES
        LABELS "${T_LEVEL};${T_SUBJECT}"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "PYTHONPATH=${QM_TESTKIT_DIR};QM_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};QM_DOUBLES_DIR=${QM_DOUBLES_DIR};QM_SOURCE_DIR=${PROJECT_SOURCE_DIR};GSETTINGS_BACKEND=memory;G_DEBUG=fatal-criticals;GTK_THEME=Adwaita;PYTHONDONTWRITEBYTECODE=1")
endfunction()
