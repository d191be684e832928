# Runs BIN on CORPUS_DIR with RULES, once plainly and once with --standard, each in a fresh
# directory under WORK_DIR: both must print the same and write the same element list, and the
# standard data model must pass check_standard_model and the checks of standard_corpus_facts.py
# (no placeholder, value lists, ranges, the service shape, the size). Skipped when an input or a
# tool is absent (failed under CI).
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
  set(args "")
  if(mode STREQUAL standard)
    set(args --standard)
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
check_standard_model(${WORK_DIR}/standard/CWMP_DataModel.xml ${WORK_DIR}/CWMP_DataModel.html
  problems)
string(APPEND failures "${problems}")
# What the model carries of the schema's meaning, and its size; the figures are printed.
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/standard_corpus_facts.py
    ${WORK_DIR}/standard/CWMP_DataModel.xml
  RESULT_VARIABLE facts_failed OUTPUT_VARIABLE facts ERROR_VARIABLE facts_error)
message(STATUS "${facts}")
if(facts_failed)
  string(APPEND failures "${facts}${facts_error}")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
