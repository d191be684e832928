# Runs BIN --complete on CORPUS_DIR with RULES, in both formats, each in a fresh directory under
# WORK_DIR: both print the same and write the same element list, which lists no capacity or
# not-found message; the default model validates against OUTPUT_SCHEMA, and the standard one
# passes check_standard_model. Skipped when an input or a tool is absent (failed under CI).
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/check_standard.cmake)

corpus_runs_in_both_formats(--complete)
file(READ ${WORK_DIR}/plain.stdout console)
if(console MATCHES "error:|NOT FOUND|RECURSIVE")
  string(APPEND failures "the run printed a capacity, not-found or recursion message:\n${console}\n")
endif()
execute_process(COMMAND ${XMLLINT} --noout --schema ${OUTPUT_SCHEMA}
    ${WORK_DIR}/plain/CWMP_DataModel.xml
  RESULT_VARIABLE invalid ERROR_VARIABLE lint_text)
if(invalid)
  string(APPEND failures "the default model is not valid:\n${lint_text}\n")
endif()
check_standard_model(${WORK_DIR}/standard/CWMP_DataModel.xml ${WORK_DIR}/CWMP_DataModel.html
  problems)
string(APPEND failures "${problems}")
file(STRINGS ${WORK_DIR}/plain/Translation_element_list.txt rows)
list(LENGTH rows row_count)
message(STATUS "${row_count} elements")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
