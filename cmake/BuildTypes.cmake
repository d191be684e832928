# Warnings in one place, and a sanitizer switch (address + undefined behaviour).
option(XSD2CWMP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(XSD2CWMP_CLANG_TIDY "Run clang-tidy while compiling" OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

if(XSD2CWMP_SANITIZE)
  set(xsd2cwmp_san_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${xsd2cwmp_san_flags})
  add_link_options(${xsd2cwmp_san_flags})
endif()

# The fuzz targets need the whole library instrumented for coverage and the sanitizers.
if(XSD2CWMP_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# A plain build leaves the memory of a finished run to the operating system; under the
# sanitizers and in the fuzz targets every block is released, so that leak checks keep their
# meaning.
if(XSD2CWMP_SANITIZE OR XSD2CWMP_FUZZ)
  add_compile_definitions(XSD2CWMP_FREE_AT_EXIT)
endif()

if(XSD2CWMP_CLANG_TIDY)
  find_program(CLANG_TIDY_EXE NAMES clang-tidy REQUIRED)
  set(CMAKE_CXX_CLANG_TIDY ${CLANG_TIDY_EXE})
endif()

# The hardening Debian expects of a packaged binary: fortified libc calls in optimised builds, a
# read-only GOT. The sanitizer builds check more and go without.
function(xsd2cwmp_hardening target)
  if(XSD2CWMP_SANITIZE OR XSD2CWMP_FUZZ)
    return()
  endif()
  target_compile_definitions(${target} PRIVATE
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
endfunction()

function(xsd2cwmp_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wformat=2 -Wshadow)
endfunction()
