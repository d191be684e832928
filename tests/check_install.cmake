# Installs BUILD_DIR into a fresh PREFIX and checks that the published CWMP schemas are installed
# and that MODEL, a data model written with --standard, validates against them with no network.
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/check_standard.cmake)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE failed OUTPUT_VARIABLE install_text ERROR_VARIABLE install_text)
if(failed)
  message(FATAL_ERROR "cmake --install failed:\n${install_text}")
endif()
set(data ${PREFIX}/share/xsd2cwmp)
foreach(f cwmp-datamodel-1-9.xsd cwmp-datamodel-report-1-0.xsd dm-1-9+dmr-1-0.xsd)
  if(NOT EXISTS ${data}/${f})
    message(FATAL_ERROR "${f} is not installed in ${data}")
  endif()
endforeach()
if(NOT XMLLINT)
  skip_test("xmllint not found (Debian package libxml2-utils)")
  return()
endif()
execute_process(COMMAND ${XMLLINT} --noout --nonet --schema ${data}/dm-1-9+dmr-1-0.xsd ${MODEL}
  RESULT_VARIABLE invalid ERROR_VARIABLE lint_text)
if(invalid)
  message(FATAL_ERROR "${MODEL} is not valid against the installed schemas:\n${lint_text}")
endif()
