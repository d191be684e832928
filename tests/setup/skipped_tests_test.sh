#!/usr/bin/env bash
# The skip summary of tools/skipped-tests against a CTest log made here: the reasons of GoogleTest
# and CMake script tests, grouped and counted; passed and failed tests left out.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() {  # expect LABEL ACTUAL EXPECTED
  if [[ $2 != "$3" ]]; then
    printf 'FAIL %s\n  got:      %q\n  expected: %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# block N NAME RESULT OUTPUT: one test's block as CTest writes it into LastTest.log; RESULT is
# passed, failed or skipped.
block() {
  printf '%s/9 Testing: %s\n%s/9 Test: %s\n' "$1" "$2" "$1" "$2"
  printf 'Command: "/b/tests/unit_tests" "--gtest_filter=%s"\nDirectory: /b/tests\n' "$2"
  printf '"%s" start time: Jan 01 00:00 UTC\nOutput:\n%s\n' "$2" "$(printf -- '-%.0s' {1..58})"
  printf '%s\n<end of output>\nTest time =   0.01 sec\n%s\n' "$4" "$(printf -- '-%.0s' {1..58})"
  case $3 in
    passed) echo "Test Passed." ;;
    failed) echo "Test Failed." ;;
    skipped) printf 'Test Pass Reason:\nSkip regular expression found in output. Regex=[x]\n' ;;
  esac
  printf '"%s" end time: Jan 01 00:00 UTC\n\n' "$2"
}
gtest_skip() {  # gtest_skip NAME MESSAGE-LINES...: a GoogleTest test's output when it skips
  local name=$1
  shift
  printf '[ RUN      ] %s\n/s/tests/a_test.cpp:12: Skipped\n' "$name"
  printf '%s\n' "$@"
  printf '\n[  SKIPPED ] %s (0 ms)\n[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n' "$name"
  printf '[  SKIPPED ] %s\n' "$name"
}

mkdir -p "$work/b/Testing/Temporary"
{
  echo "Start testing: Jan 01 00:00 UTC"
  block 1 A.Corpus skipped "$(gtest_skip A.Corpus "the corpus is not in /c")"
  block 2 A.Passes passed "[ RUN      ] A.Passes
[       OK ] A.Passes (0 ms)"
  block 3 case.standard skipped "-- skipped: the corpus is not in /c"
  block 4 A.Root skipped "$(gtest_skip A.Root "needs root: giving files" "to another user" \
    "Google Test trace:" "/s/tests/a_test.cpp:10: a case")"
  block 5 A.Fails failed "/s/tests/a_test.cpp:3: Failure
-- skipped: not a skip"
  block 6 A.Silent skipped "$(gtest_skip A.Silent)"
  block 7 A.Corpus2 skipped "$(gtest_skip A.Corpus2 "the corpus is not in /c")"
  echo "End testing: Jan 01 00:00 UTC"
} >"$work/b/Testing/Temporary/LastTest.log"

# One line, the most frequent reason first; a message of two lines is one reason, without the
# trace of SCOPED_TRACE after it.
expect "summary" "$("$script" "$work/b")" \
  "5 skipped: the corpus is not in /c (3); needs root: giving files to another user (1); no reason given (1)"

# The list: name, reason, directory and program of each skipped test, in the log's order.
tab=$'\t'
expect "list" "$("$script" --list "$work/b" | cut -f 1,2,3,4 | head -n 2)" \
  "A.Corpus${tab}the corpus is not in /c${tab}/b/tests${tab}/b/tests/unit_tests"$'\n'"case.standard${tab}the corpus is not in /c${tab}/b/tests${tab}/b/tests/unit_tests"
expect "list: count" "$("$script" --list "$work/b" | wc -l)" 5

# One test's output alone.
expect "reason" "$(gtest_skip A.Root "needs root: giving files" | "$script" --reason)" \
  "needs root: giving files"

# Nothing skipped.
{
  block 1 A.Passes passed "[       OK ] A.Passes (0 ms)"
} >"$work/b/Testing/Temporary/LastTest.log"
expect "none" "$("$script" "$work/b")" "0 skipped"

# No results at all.
"$script" "$work/none" 2>/dev/null
expect "no log: status" "$?" 1

((failures == 0)) && echo "all skip summaries passed"
exit $((failures > 0))
