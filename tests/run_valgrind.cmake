# Runs BIN under valgrind in a fresh copy of CASE_DIR, with the arguments ARGS (a list) when
# given; fails on a definite or indirect leak or a memory error. What a plain build leaves to
# the process end stays reachable: no leak.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB entries RELATIVE ${CASE_DIR} ${CASE_DIR}/*)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(expected.*|args)$")
    file(COPY ${CASE_DIR}/${entry} DESTINATION ${WORK_DIR})
  endif()
endforeach()
execute_process(
  COMMAND ${VALGRIND} --error-exitcode=99 --leak-check=full --show-leak-kinds=all
          --errors-for-leak-kinds=definite,indirect ${BIN} ${ARGS}
  WORKING_DIRECTORY ${WORK_DIR}
  OUTPUT_QUIET ERROR_VARIABLE report RESULT_VARIABLE status)
if(NOT status EQUAL 0 AND NOT status EQUAL EXPECTED_STATUS)
  message(FATAL_ERROR "valgrind reported problems (status ${status}):\n${report}")
endif()
