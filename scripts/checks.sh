# SPDX-License-Identifier: MIT
# The tally of the check scripts, sourced by them:
#   result STATUS NAME [WHY]   counts a check (STATUS 0: passed) and prints
#                              PASS NAME, or FAIL NAME: WHY
#   tally [LABEL]              prints "LABEL: N passed, M failed" and
#                              returns 0 only when nothing failed
passed=0
failed=0
result() {
  if [ "$1" = 0 ]; then
    passed=$((passed + 1)); echo "PASS $2"
  else
    failed=$((failed + 1)); echo "FAIL $2${3:+: $3}"
  fi
}
tally() {
  echo "${1:+$1: }${passed} passed, ${failed} failed"
  [ "$failed" = 0 ]
}
