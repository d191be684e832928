# The build types the project uses, in one place. CMAKE_BUILD_TYPE is one of:
#   RelWithDebInfo  optimised, with debug information and assertions off: the default, and the
#                   build of `make build`, `make test`, `make demo`, `make bench`, `make package`
#   Release         optimised, without debug information
#   Sanitize        AddressSanitizer and UndefinedBehaviorSanitizer, unoptimised with debug
#                   information, any finding fatal: `make sanitize-test`
#   Fuzz            the libFuzzer targets of fuzz/ (clang only), the whole library instrumented for
#                   coverage and the sanitizers, optimised with debug information: `make fuzz`
#   Debug           unoptimised, with debug information
# Options that go with any of them:
#   XSD2CWMP_WERROR      warnings are errors (CI builds with it)
#   XSD2CWMP_CLANG_TIDY  run clang-tidy, with the project's .clang-tidy, on every file compiled
option(XSD2CWMP_WERROR "Treat compiler warnings as errors" OFF)
option(XSD2CWMP_CLANG_TIDY "Run clang-tidy while compiling" OFF)

# C++17 for every target, and for the tools that read compile_commands.json (clang-tidy).
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

set(xsd2cwmp_build_types RelWithDebInfo Release Sanitize Fuzz Debug)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
set_property(CACHE CMAKE_BUILD_TYPE PROPERTY STRINGS ${xsd2cwmp_build_types})
if(CMAKE_BUILD_TYPE AND NOT CMAKE_BUILD_TYPE IN_LIST xsd2cwmp_build_types)
  message(FATAL_ERROR
    "CMAKE_BUILD_TYPE ${CMAKE_BUILD_TYPE} is not one of: ${xsd2cwmp_build_types}")
endif()

set(xsd2cwmp_san_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(XSD2CWMP_SANITIZE OFF)
set(XSD2CWMP_FUZZ OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Sanitize")
  set(XSD2CWMP_SANITIZE ON)
  set(CMAKE_CXX_FLAGS_SANITIZE "${CMAKE_CXX_FLAGS_DEBUG}")
  add_compile_options(${xsd2cwmp_san_flags})
  add_link_options(${xsd2cwmp_san_flags})
elseif(CMAKE_BUILD_TYPE STREQUAL "Fuzz")
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The Fuzz build needs clang: configure with CXX=clang++")
  endif()
  set(XSD2CWMP_FUZZ ON)
  set(CMAKE_CXX_FLAGS_FUZZ "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(XSD2CWMP_CLANG_TIDY)
  find_program(CLANG_TIDY_EXE NAMES clang-tidy-14 clang-tidy REQUIRED)
  # The checks are those of .clang-tidy; its findings are reported as warnings (errors too with
  # XSD2CWMP_WERROR).
  set(CMAKE_CXX_CLANG_TIDY ${CLANG_TIDY_EXE} --quiet)
  if(XSD2CWMP_WERROR)
    list(APPEND CMAKE_CXX_CLANG_TIDY --warnings-as-errors=*)
  endif()
endif()

# The hardening Debian expects of a packaged binary: fortified libc calls in optimised builds, a
# read-only GOT. The sanitizer builds check more and go without.
function(xsd2cwmp_hardening target)
  if(XSD2CWMP_SANITIZE OR XSD2CWMP_FUZZ)
    return()
  endif()
  target_compile_definitions(${target} PRIVATE
    $<$<CONFIG:Release,RelWithDebInfo>:_FORTIFY_SOURCE=2>)
  target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
endfunction()

function(xsd2cwmp_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wformat=2 -Wshadow)
  if(XSD2CWMP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
