# What every test registration keeps to. The level is the folder under tests/
# that holds the test: it is the first label and the first part of the name.
# A level's tests live in its folder or in subject folders under it.
#
# The headless environment (display, D-Bus session, GSettings, GLib checks, theme)
# is not set here: ctest and every test that asks for a display run under
# testkit/isolated.sh, which sets it.
set(QM_TEST_LEVELS unit gui program e2e faults packaging)
cmake_path(SET QM_TESTS_DIR NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(SET QM_TESTKIT_DIR NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../../testkit)
set(QM_ISOLATED ${QM_TESTKIT_DIR}/isolated.sh)

# qm_check_level(<caller> <level>): stops the configuring unless <level> is the
# folder under tests/ that the calling CMakeLists.txt is in.
function(qm_check_level caller level)
    file(RELATIVE_PATH where ${QM_TESTS_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" folder "${where}")
    if(NOT level IN_LIST QM_TEST_LEVELS OR NOT level STREQUAL folder)
        message(FATAL_ERROR "${caller}: LEVEL '${level}' in tests/${where}: the level is the folder under tests/ "
                            "(one of ${QM_TEST_LEVELS})")
    endif()
endfunction()

# qm_script_test(<caller> <interpreter> NAME ... SCRIPT ... LEVEL ... SUBJECT ...
#                [DISPLAY] [TIMEOUT <s>] [ARGS <arg>...] [ENVIRONMENT <VAR=value>...])
# The body of qm_python_test and qm_shell_test: a script run by its interpreter.
function(qm_script_test caller interpreter)
    cmake_parse_arguments(T "DISPLAY" "NAME;SCRIPT;LEVEL;TIMEOUT" "SUBJECT;ARGS;ENVIRONMENT" ${ARGN})
    if(NOT T_NAME OR NOT T_SCRIPT OR NOT T_LEVEL OR NOT T_SUBJECT)
        message(FATAL_ERROR "${caller}: NAME, SCRIPT, LEVEL and SUBJECT are needed")
    endif()
    qm_check_level(${caller} ${T_LEVEL})
    if(NOT T_NAME MATCHES "^${T_LEVEL}\\.")
        message(FATAL_ERROR "${caller}(${T_NAME}): the name starts with its level, '${T_LEVEL}.'")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 180)
    endif()
    set(command ${interpreter} ${CMAKE_CURRENT_SOURCE_DIR}/${T_SCRIPT} ${T_ARGS})
    if(T_DISPLAY)
        list(PREPEND command ${QM_ISOLATED})
    endif()
    add_test(NAME ${T_NAME} COMMAND ${command} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${T_NAME} PROPERTIES
        LABELS "${T_LEVEL};${T_SUBJECT}"
        TIMEOUT ${T_TIMEOUT}
        SKIP_RETURN_CODE 77
        ENVIRONMENT "PYTHONPATH=${QM_TESTKIT_DIR}:${QM_PYTHON_PACKAGE_DIR};QM_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};QM_DOUBLES_DIR=${QM_DOUBLES_DIR};QM_SOURCE_DIR=${PROJECT_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1;${T_ENVIRONMENT}")
endfunction()
