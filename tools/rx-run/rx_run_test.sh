#!/bin/sh
# Drives rx-run as other programs do: subject on standard input, one line
# per match, errors on standard error with exit status 1.
set -u
rx=$1
fail=0

check() {  # description, expected output, actual output
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    fail=1
  fi
}

check "groups" "$(printf '0 2 0 1 -1 0\n3 2 -1 0 3 1')" "$(printf 'ab xb' | "$rx" '(a)?(x)?b')"
check "modifiers" "$(printf '0 1\n1 1\n2 1')" "$(printf 'AaA' | "$rx" 'a+' 'i-g')"
check "empty matches move on" "$(printf '0 0\n1 0')" "$(printf 'aa' | "$rx" 'a*?')"
check "no match" "" "$(printf 'abc' | "$rx" 'z')"
err=$(printf 'abc' | "$rx" '(a' 2>&1 >/dev/null); status=$?
check "compile error text" "TRegex(comp): ParseReg Unmatched () (pos 2)" "$err"
check "compile error status" "1" "$status"
err=$(printf 'abc' | "$rx" 'a' 'q' 2>&1 >/dev/null); status=$?
check "bad modifier status" "1" "$status"
exit $fail
