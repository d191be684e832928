# Runs one golden case: copies CASE_DIR (without expected*/, args and README) into a fresh
# WORK_DIR, runs BIN there and compares stdout and every file byte for byte with CASE_DIR/expected
# (or EXPECTED_DIR, when given), files in folders below included.
# Inputs that expected/ does not list must be left unchanged, and no other file may appear.
# Optional parts of a case:
#   args             the arguments, one per line (none when absent; ARGS, when given, instead)
#   expected/status  the exit status (0 when absent)
#   expected/stderr  standard error (every case has it: an empty file when there is none)
# stdout and stderr are as they are with libxml2 2.9. What libxml2 writes or lets the tool do
# changes from version to version (the parser's messages, which it words anew; the clients it
# fetches with), so these two are compared per version: expected/stderr.libxml2-X.Y, where
# present, is standard error from libxml2 X.Y on (the newest one not above LIBXML2_VERSION), and
# the same for stdout.
# A data model written with --standard is checked with the published CWMP schemas and the report
# tool in CWMP_DIR (run by PYTHON); when they are absent the case shows as skipped (as failed
# under CI, where the environment variable CI is "true").
# With VALGRIND (the valgrind program), BIN runs under valgrind, which fails the case on any memory
# error or definite or indirect leak (what a plain build leaves to the process end stays reachable:
# no leak); its report goes to WORK_DIR/valgrind.log, so standard error
# is the tool's alone and the outputs are compared as in any run.
# With the environment variable XSD2CWMP_UPDATE=1, expected/ is rewritten instead (status where it
# is not 0).
cmake_minimum_required(VERSION 3.16)

set(expected_dir ${CASE_DIR}/expected)
if(DEFINED EXPECTED_DIR)
  set(expected_dir ${EXPECTED_DIR})
endif()
set(run_dir ${WORK_DIR}/run)
set(stdout_file ${WORK_DIR}/stdout)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${run_dir})

file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CASE_DIR} ${CASE_DIR}/*)
set(args "")
if(DEFINED ARGS)
  set(args ${ARGS})
elseif(EXISTS ${CASE_DIR}/args)
  file(STRINGS ${CASE_DIR}/args args)
endif()
set(expected_status 0)
if(EXISTS ${expected_dir}/status)
  file(STRINGS ${expected_dir}/status expected_status LIMIT_COUNT 1)
endif()
set(stderr_file ${WORK_DIR}/stderr)

# The expected standard output and error for the libxml2 of this build.
foreach(stream stdout stderr)
  set(expected_${stream} ${expected_dir}/${stream})
  set(version_found 0)
  file(GLOB versioned RELATIVE ${expected_dir} ${expected_dir}/${stream}.libxml2-*)
  foreach(f IN LISTS versioned)
    string(REGEX REPLACE "^${stream}\\.libxml2-" "" version ${f})
    if(DEFINED LIBXML2_VERSION AND NOT LIBXML2_VERSION VERSION_LESS version
        AND version VERSION_GREATER version_found)
      set(version_found ${version})
      set(expected_${stream} ${expected_dir}/${f})
    endif()
  endforeach()
endforeach()

foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(expected.*|args|README)$")
    file(COPY ${CASE_DIR}/${entry} DESTINATION ${run_dir})
  endif()
endforeach()
file(GLOB_RECURSE inputs LIST_DIRECTORIES false RELATIVE ${run_dir} ${run_dir}/*)

set(runner "")
set(valgrind_log ${WORK_DIR}/valgrind.log)
set(valgrind_status 99)
if(VALGRIND)
  set(runner ${VALGRIND} --error-exitcode=${valgrind_status} --leak-check=full
    --errors-for-leak-kinds=definite,indirect --log-file=${valgrind_log})
endif()
execute_process(COMMAND ${runner} ${BIN} ${args} WORKING_DIRECTORY ${run_dir}
  OUTPUT_FILE ${stdout_file} ERROR_FILE ${stderr_file} RESULT_VARIABLE status)
file(READ ${stderr_file} stderr_text)
if(VALGRIND AND status EQUAL valgrind_status)
  file(READ ${valgrind_log} report)
  message(FATAL_ERROR "valgrind reported problems:\n${report}")
endif()
if((NOT "$ENV{XSD2CWMP_UPDATE}" STREQUAL "1" OR LIBXML2_VERSION VERSION_GREATER_EQUAL 2.10)
    AND NOT status EQUAL expected_status)
  message(FATAL_ERROR "exit status ${status}, expected ${expected_status}\n${stderr_text}")
endif()

file(GLOB_RECURSE after LIST_DIRECTORIES false RELATIVE ${run_dir} ${run_dir}/*)
set(outputs ${after})
list(REMOVE_ITEM outputs ${inputs})

set(update "$ENV{XSD2CWMP_UPDATE}")
if(update STREQUAL "1" AND LIBXML2_VERSION VERSION_GREATER_EQUAL 2.10)
  # Past libxml2 2.9 only standard output and error are written, where they differ from 2.9's;
  # the rest is compared as always.
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" minor ${LIBXML2_VERSION})
  foreach(stream stdout stderr)
    set(expected_${stream} ${expected_dir}/${stream}.libxml2-${minor})
    file(REMOVE ${expected_${stream}})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${stream}
      ${expected_dir}/${stream} RESULT_VARIABLE differ)
    if(differ)
      execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${WORK_DIR}/${stream} ${expected_${stream}})
      message(STATUS "updated ${expected_${stream}}")
    else()
      set(expected_${stream} ${expected_dir}/${stream})
    endif()
  endforeach()
  set(update "")
endif()
if(update STREQUAL "1")
  # The standard output and error of later libxml2 versions stay.
  file(GLOB kept_stderr ${expected_dir}/stdout.libxml2-* ${expected_dir}/stderr.libxml2-*)
  file(REMOVE_RECURSE ${WORK_DIR}/kept)
  if(kept_stderr)
    file(COPY ${kept_stderr} DESTINATION ${WORK_DIR}/kept)
  endif()
  file(REMOVE_RECURSE ${expected_dir})
  file(MAKE_DIRECTORY ${expected_dir})
  if(kept_stderr)
    file(GLOB kept_stderr ${WORK_DIR}/kept/*)
    file(COPY ${kept_stderr} DESTINATION ${expected_dir})
  endif()
  file(COPY ${stdout_file} ${stderr_file} DESTINATION ${expected_dir})
  if(NOT status EQUAL 0)
    file(WRITE ${expected_dir}/status "${status}\n")
  endif()
  foreach(f IN LISTS outputs)
    get_filename_component(sub ${f} DIRECTORY)
    file(COPY ${run_dir}/${f} DESTINATION ${expected_dir}/${sub})
  endforeach()
  foreach(f IN LISTS inputs)  # inputs the run rewrote, such as outputs of an earlier run
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${run_dir}/${f} ${CASE_DIR}/${f}
      RESULT_VARIABLE changed)
    if(changed)
      get_filename_component(sub ${f} DIRECTORY)
      file(COPY ${run_dir}/${f} DESTINATION ${expected_dir}/${sub})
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

check_same(${stdout_file} ${expected_stdout} "stdout")
if(EXISTS ${expected_dir}/stderr)
  check_same(${stderr_file} ${expected_stderr} "stderr")
else()
  string(APPEND failures
    "expected/stderr is missing: every case compares standard error (an empty file for none)\n")
endif()
file(GLOB_RECURSE expected_files LIST_DIRECTORIES false RELATIVE ${expected_dir} ${expected_dir}/*)
list(REMOVE_ITEM expected_files stdout stderr status)
list(FILTER expected_files EXCLUDE REGEX "^std(out|err)\\.libxml2-")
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

# Every data model the case expects must be valid against the output schema; one written with
# --standard instead against the published CWMP schemas, and it must load in the report tool.
# (The model of a run in a folder below, with -C, is that folder's.)
set(models ${expected_files})
list(FILTER models INCLUDE REGEX "(^|/)CWMP_DataModel\\.xml$")
set(has_model -1)
set(model "")
if(models)
  list(GET models 0 model)
  set(has_model 0)
endif()
list(FIND args --standard standard)
set(skip_reason "")
if(NOT has_model EQUAL -1 AND NOT standard EQUAL -1)
  include(${CMAKE_CURRENT_LIST_DIR}/check_standard.cmake)
  standard_tools_missing(skip_reason)
  if(NOT skip_reason)
    check_standard_model(${run_dir}/${model} ${WORK_DIR}/CWMP_DataModel.html problems)
    string(APPEND failures "${problems}")
    # report-shows: paragraphs, one a line, that the rendered report must hold as they are
    # written, whole: nothing the report tool adds may run into them, but for the links it makes
    # of their references (a citation is a link to the bibliography) and the emphasis of the
    # units it shows.
    if(NOT problems AND EXISTS ${CASE_DIR}/report-shows)
      file(READ ${WORK_DIR}/CWMP_DataModel.html page)
      string(REGEX REPLACE "<a [^>]*>|</a>|</?em>" "" page "${page}")
      # Read line by line, not as a list: a line may end in a backslash or hold a ";".
      file(READ ${CASE_DIR}/report-shows shown_texts)
      while(NOT shown_texts STREQUAL "")
        string(FIND "${shown_texts}" "\n" end)
        if(end EQUAL -1)
          set(text "${shown_texts}")
          set(shown_texts "")
        else()
          string(SUBSTRING "${shown_texts}" 0 ${end} text)
          math(EXPR end "${end} + 1")
          string(SUBSTRING "${shown_texts}" ${end} -1 shown_texts)
        endif()
        if(text STREQUAL "")
          continue()
        endif()
        string(REPLACE "&" "&amp;" html_text "${text}")
        string(REPLACE "<" "&lt;" html_text "${html_text}")
        string(REPLACE ">" "&gt;" html_text "${html_text}")
        string(REPLACE "\"" "&quot;" html_text "${html_text}")
        string(FIND "${page}" "<p>${html_text}</p>" at)
        if(at EQUAL -1)
          string(APPEND failures "the report does not show: ${text}\n")
        endif()
      endwhile()
    endif()
    # report-links: URLs, one a line, that the rendered report must make links of, whole; a URL
    # followed by a space and a text must be a link showing that text.
    if(NOT problems AND EXISTS ${CASE_DIR}/report-links)
      file(READ ${WORK_DIR}/CWMP_DataModel.html page)
      file(STRINGS ${CASE_DIR}/report-links urls)
      foreach(line IN LISTS urls)
        string(FIND "${line}" " " space)
        if(space EQUAL -1)
          set(url "${line}")
          set(shown "${line}")
        else()
          string(SUBSTRING "${line}" 0 ${space} url)
          math(EXPR space "${space} + 1")
          string(SUBSTRING "${line}" ${space} -1 shown)
        endif()
        string(REPLACE "&" "&amp;" html_url "${url}")
        string(REPLACE "&" "&amp;" html_shown "${shown}")
        string(FIND "${page}" "<a href=\"${html_url}\">${html_shown}</a>" at)
        if(at EQUAL -1)
          string(APPEND failures "the report does not link: ${line}\n")
        endif()
      endforeach()
    endif()
  endif()
elseif(XMLLINT AND EXISTS ${OUTPUT_SCHEMA} AND NOT has_model EQUAL -1)
  execute_process(COMMAND ${XMLLINT} --noout --schema ${OUTPUT_SCHEMA} ${run_dir}/${model}
    RESULT_VARIABLE invalid ERROR_VARIABLE lint_text)
  # Where the report of --check says that the model holds names the schema refuses, it must not
  # validate; every other model must.
  if(stderr_text MATCHES "(^|\n)check: invalid-name: [^\n]*does not validate")
    if(NOT invalid)
      string(APPEND failures "${model} is valid against the output schema, but the report says "
        "it is not\n")
    endif()
  elseif(invalid)
    string(APPEND failures "${model} is not valid against the output schema:\n${lint_text}\n")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
if(skip_reason)
  skip_test("outputs as expected, but not checked in CWMP tooling: ${skip_reason}")
endif()
