# Registers the shell tests (bash scripts), with the same arguments and
# environment as qm_python_test (tests/cmake/python_tests.cmake):
#
# qm_shell_test(NAME <name> SCRIPT <file.sh> LEVEL <level> SUBJECT <subject>...
#               [DISPLAY] [TIMEOUT <seconds>] [ARGS <arg>...] [ENVIRONMENT <VAR=value>...])
function(qm_shell_test)
    qm_script_test(qm_shell_test bash ${ARGN})
endfunction()
