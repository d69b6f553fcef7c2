# One bounded fuzz run: the committed seeds copied into a scratch corpus, then
# SECONDS of fuzzing; a finding (crash, sanitizer report, failed check) fails it.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/findings)
file(GLOB seeds ${SEEDS}/*)
file(COPY ${seeds} DESTINATION ${WORK}/corpus)
execute_process(COMMAND ${TARGET} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=1024 -print_final_stats=1
                        -artifact_prefix=${WORK}/findings/ ${WORK}/corpus
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TARGET} found something: see ${WORK}/findings")
endif()
