# check_standard_model(MODEL HTML RESULT): checks a data model written with --standard the way a
# CWMP engineer would: xmllint against the published DM and DMR schemas (local copies, --nonet),
# then the Broadband Forum's report tool, which must load it without an ERROR or WARNING line and
# render HTML. RESULT is set to the empty string when all is well, else to what went wrong.
# Needs XMLLINT, CWMP_DIR (the published schemas and the report tool) and PYTHON (an interpreter
# with lxml and mdurl: Debian's /usr/bin/python3 with python3-lxml and python3-mdurl), which
# standard_tools_missing checks.

function(check_standard_model model html result)
  set(problems "")
  set(schema ${CWMP_DIR}/schemas/dm-1-9+dmr-1-0.xsd)
  execute_process(COMMAND ${XMLLINT} --noout --nonet --schema ${schema} ${model}
    RESULT_VARIABLE invalid ERROR_VARIABLE lint_text)
  if(invalid)
    string(APPEND problems "${model} is not valid against the published schema:\n${lint_text}\n")
  endif()

  file(REMOVE ${html})
  set(tool ${CWMP_DIR}/tools/bbfreport)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${tool}:${CWMP_DIR}/tools/vendor"
      ${PYTHON} ${tool}/bin/report.py -C -I ${CWMP_DIR}/schemas ${model} -o ${html}
    RESULT_VARIABLE errors OUTPUT_VARIABLE report_out ERROR_VARIABLE report_err)
  set(report_text "${report_out}${report_err}")
  if(NOT errors EQUAL 0 OR report_text MATCHES "(^|\n)(ERROR|WARNING)")
    string(APPEND problems "the report tool does not load ${model} cleanly (status ${errors}):\n"
      "${report_text}\n")
  elseif(NOT EXISTS ${html})
    string(APPEND problems "the report tool rendered no HTML for ${model}:\n${report_text}\n")
  else()
    file(READ ${html} page LIMIT 4096)
    if(NOT page MATCHES "<html")
      string(APPEND problems "the report tool's output for ${model} is no HTML page\n")
    endif()
  endif()
  set(${result} "${problems}" PARENT_SCOPE)
endfunction()

# Whether the published schemas and the report tool are there; the reason when not.
function(standard_tools_missing reason)
  if(NOT EXISTS ${CWMP_DIR}/schemas/dm-1-9+dmr-1-0.xsd OR
     NOT EXISTS ${CWMP_DIR}/tools/bbfreport/bin/report.py)
    set(${reason} "the published CWMP schemas and report tool are not in ${CWMP_DIR}" PARENT_SCOPE)
  elseif(NOT XMLLINT)
    set(${reason} "xmllint not found (Debian package libxml2-utils)" PARENT_SCOPE)
  else()
    # Asked at every run: the interpreter's modules can come and go after configuring.
    execute_process(COMMAND ${PYTHON} -c "import lxml, mdurl"
      RESULT_VARIABLE no_modules OUTPUT_QUIET ERROR_VARIABLE python_text)
    if(no_modules)
      string(STRIP "${python_text}" python_text)
      string(REGEX REPLACE ".*\n" "" python_text "${python_text}")
      string(CONCAT text "${PYTHON} cannot import lxml and mdurl, which the report tool needs "
        "(Debian packages python3-lxml and python3-mdurl): ${python_text}")
      set(${reason} "${text}" PARENT_SCOPE)
    else()
      set(${reason} "" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# skip_test(REASON): ends the test as skipped, with REASON; under CI (the environment variable CI
# is "true") as failed instead, so that CI cannot pass by leaving a check out.
function(skip_test reason)
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "CI=true, and this test cannot run: ${reason}")
  endif()
  message(STATUS "skipped: ${reason}")
endfunction()

# corpus_runs_in_both_formats(ARG...): runs BIN with the ARGs on a copy of CORPUS_DIR with RULES,
# once in the default format (WORK_DIR/plain) and once with --standard (WORK_DIR/standard), and
# sets `failures` to what differs between the two in standard output and the element list. A
# macro, so that a missing input or tool ends the calling script, as skipped.
macro(corpus_runs_in_both_formats)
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
    set(args ${ARGN})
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
  foreach(pair "plain.stdout;standard.stdout"
      "plain/Translation_element_list.txt;standard/Translation_element_list.txt")
    list(GET pair 0 a)
    list(GET pair 1 b)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${a} ${WORK_DIR}/${b}
      RESULT_VARIABLE differ)
    if(differ)
      string(APPEND failures "${b} differs from ${a}\n")
    endif()
  endforeach()
endmacro()
