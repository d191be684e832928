# Runs tests/complete_paths.py: BIN's --complete element paths on SOURCE_DIR (a copy in
# WORK_DIR) against python3-xmlschema's expansion of the same schema (MAIN, ROOT). Skipped when
# the source or the module is absent (failed under CI).
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/check_standard.cmake)

if(NOT EXISTS ${SOURCE_DIR}/${MAIN})
  skip_test("no ${MAIN} in ${SOURCE_DIR}")
  return()
endif()
set(copy ${WORK_DIR}/source)
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${SOURCE_DIR}/ DESTINATION ${copy})
if(RULES)
  configure_file(${RULES} ${copy}/Translation_rules.txt COPYONLY)
endif()
execute_process(
  COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/complete_paths.py ${BIN} ${copy} ${WORK_DIR}/run
    ${MAIN} ${ROOT}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 77)
  skip_test("python3-xmlschema is not installed")
  return()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${out}${err}")
endif()
message(STATUS "${out}")
