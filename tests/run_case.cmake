# Runs one golden case: copies CASE_DIR (without expected/) into a fresh WORK_DIR, runs BIN there
# with no arguments and compares stdout and every file byte for byte with CASE_DIR/expected.
# Inputs that expected/ does not list must be left unchanged, and no other file may appear.
# With the environment variable XSD2CWMP_UPDATE=1, expected/ is rewritten instead.
cmake_minimum_required(VERSION 3.16)

set(expected_dir ${CASE_DIR}/expected)
set(run_dir ${WORK_DIR}/run)
set(stdout_file ${WORK_DIR}/stdout)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${run_dir})

file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CASE_DIR} ${CASE_DIR}/*)
foreach(entry IN LISTS entries)
  if(NOT entry STREQUAL "expected")
    file(COPY ${CASE_DIR}/${entry} DESTINATION ${run_dir})
  endif()
endforeach()
file(GLOB_RECURSE inputs LIST_DIRECTORIES false RELATIVE ${run_dir} ${run_dir}/*)

execute_process(COMMAND ${BIN} WORKING_DIRECTORY ${run_dir}
  OUTPUT_FILE ${stdout_file} ERROR_VARIABLE stderr_text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}\n${stderr_text}")
endif()

file(GLOB_RECURSE after LIST_DIRECTORIES false RELATIVE ${run_dir} ${run_dir}/*)
set(outputs ${after})
list(REMOVE_ITEM outputs ${inputs})

if("$ENV{XSD2CWMP_UPDATE}" STREQUAL "1")
  file(REMOVE_RECURSE ${expected_dir})
  file(MAKE_DIRECTORY ${expected_dir})
  file(COPY ${stdout_file} DESTINATION ${expected_dir})
  foreach(f IN LISTS outputs)
    file(COPY ${run_dir}/${f} DESTINATION ${expected_dir})
  endforeach()
  foreach(f IN LISTS inputs)  # inputs the run rewrote, such as outputs of an earlier run
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${run_dir}/${f} ${CASE_DIR}/${f}
      RESULT_VARIABLE changed)
    if(changed)
      file(COPY ${run_dir}/${f} DESTINATION ${expected_dir})
    endif()
  endforeach()
  message(STATUS "updated ${expected_dir}")
  return()
endif()

set(failures "")
macro(check_same actual expected label)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${actual} ${expected}
    RESULT_VARIABLE differ)
  if(differ)
    execute_process(COMMAND diff -u ${expected} ${actual} OUTPUT_VARIABLE delta)
    string(APPEND failures "${label} differs:\n${delta}\n")
  endif()
endmacro()

check_same(${stdout_file} ${expected_dir}/stdout "stdout")
file(GLOB expected_files LIST_DIRECTORIES false RELATIVE ${expected_dir} ${expected_dir}/*)
list(REMOVE_ITEM expected_files stdout)
foreach(f IN LISTS expected_files)
  if(EXISTS ${run_dir}/${f})
    check_same(${run_dir}/${f} ${expected_dir}/${f} "${f}")
  else()
    string(APPEND failures "${f} was not written\n")
  endif()
endforeach()
foreach(f IN LISTS outputs)
  list(FIND expected_files ${f} listed)
  if(listed EQUAL -1)
    string(APPEND failures "unexpected file ${f}\n")
  endif()
endforeach()
foreach(f IN LISTS inputs)
  list(FIND expected_files ${f} listed)
  if(listed EQUAL -1)
    check_same(${run_dir}/${f} ${CASE_DIR}/${f} "input ${f}")
  endif()
endforeach()

# Every data model the case expects must be valid against the output schema.
list(FIND expected_files CWMP_DataModel.xml has_model)
if(XMLLINT AND EXISTS ${OUTPUT_SCHEMA} AND NOT has_model EQUAL -1)
  execute_process(COMMAND ${XMLLINT} --noout --schema ${OUTPUT_SCHEMA} ${run_dir}/CWMP_DataModel.xml
    RESULT_VARIABLE invalid ERROR_VARIABLE lint_text)
  if(invalid)
    string(APPEND failures "CWMP_DataModel.xml is not valid against the output schema:\n${lint_text}\n")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
