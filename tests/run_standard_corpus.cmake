# Runs BIN on CORPUS_DIR with RULES, once plainly and once with --standard, each in a fresh
# directory under WORK_DIR: both must print the same and write the same element list, and the
# standard data model must pass check_standard_model and the checks of standard_corpus_facts.py
# (no placeholder, value lists, ranges, the service shape, the size). Skipped when an input or a
# tool is absent (failed under CI).
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/check_standard.cmake)

corpus_runs_in_both_formats()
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
