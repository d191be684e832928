# Runs BIN --complete on CORPUS_DIR with RULES, in both formats, each in a fresh directory under
# WORK_DIR: both print the same and write the same element list, which lists no capacity or
# not-found message; the default model validates against OUTPUT_SCHEMA, and the standard one
# passes check_standard_model. Skipped when an input or a tool is absent (failed under CI).
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/check_standard.cmake)

if(NOT EXISTS ${CORPUS_DIR}/PrintService.xsd)
  skip_test("the corpus is not in ${CORPUS_DIR}")
  return()
endif()
standard_tools_missing(skip_reason)
if(skip_reason)
  skip_test("${skip_reason}")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
foreach(mode plain standard)
  set(dir ${WORK_DIR}/${mode})
  file(GLOB schemas ${CORPUS_DIR}/*)
  file(COPY ${schemas} DESTINATION ${dir})
  configure_file(${RULES} ${dir}/Translation_rules.txt COPYONLY)
  set(args --complete)
  if(mode STREQUAL standard)
    list(APPEND args --standard)
  endif()
  execute_process(COMMAND ${BIN} ${args} WORKING_DIRECTORY ${dir}
    OUTPUT_FILE ${WORK_DIR}/${mode}.stdout ERROR_FILE ${WORK_DIR}/${mode}.stderr
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${mode} run: exit status ${status}")
  endif()
endforeach()

set(failures "")
foreach(pair "plain.stdout;standard.stdout" "plain/Translation_element_list.txt;standard/Translation_element_list.txt")
  list(GET pair 0 a)
  list(GET pair 1 b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${a} ${WORK_DIR}/${b}
    RESULT_VARIABLE differ)
  if(differ)
    string(APPEND failures "${b} differs from ${a}\n")
  endif()
endforeach()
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
