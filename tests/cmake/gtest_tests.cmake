# Registers the GoogleTest binaries: one function, with the labels and timeouts
# in one place.
#
# qm_gtest(<target> LEVEL <level> SUBJECT <subject>... [NAME <name>] [TIMEOUT <seconds>])
#   LEVEL    the folder under tests/ (unit, gui or e2e): the first label
#   SUBJECT  what it tests (boards, output_rows, qm5810, qm5610): the next labels
#   NAME     tests are named <LEVEL>.<NAME>.<Suite>.<Test>; the first SUBJECT by default
#   TIMEOUT  seconds per test, 60 by default
# The tests are listed when ctest runs (listing needs no display), so that a
# changed binary is never run with an old list. A parameterised test is named by
# its name generator alone: the printed parameter would put addresses in names.
# A gui test finds its display and environment where ctest runs: under
# testkit/isolated.sh; without a display it is skipped, saying so.
set(QM_GTEST_LEVELS unit gui e2e)

function(qm_gtest target)
    cmake_parse_arguments(T "" "LEVEL;NAME;TIMEOUT" "SUBJECT" ${ARGN})
    if(NOT T_LEVEL IN_LIST QM_GTEST_LEVELS OR NOT T_SUBJECT)
        message(FATAL_ERROR "qm_gtest(${target}): LEVEL (one of ${QM_GTEST_LEVELS}) and SUBJECT are needed")
    endif()
    qm_check_level(qm_gtest ${T_LEVEL})
    if(NOT T_NAME)
        list(GET T_SUBJECT 0 T_NAME)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 60)
    endif()
    set(properties "LABELS \"${T_LEVEL};${T_SUBJECT}\"")

    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                         TEST_PREFIX "${T_LEVEL}.${T_NAME}." TEST_LIST ${target}_TESTS NO_PRETTY_VALUES
                         PROPERTIES TIMEOUT ${T_TIMEOUT})
    # Properties whose values are lists cannot pass through gtest_discover_tests:
    # they are set by a script that ctest reads after the discovered tests.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
    file(WRITE ${script}
         "if(${target}_TESTS)\n"
         "  set_tests_properties(\${${target}_TESTS} PROPERTIES ${properties})\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
