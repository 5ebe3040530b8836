#!/usr/bin/env bash
# The start-up code: WinMain gets the module, no previous instance, the
# arguments after the program's name (quoted as Windows quotes them) and
# SW_SHOWDEFAULT; its result is the exit status, of which Linux keeps 8 bits.
set -u
probe=$1
out=$("$probe" one "two words" 'say "hi"')
status=$?
expected='instance_ok=1 previous=(nil) show=10 args=[one "two words" "say \"hi\""]'
[ "$status" = 0 ] || { echo "FAIL: status $status"; exit 1; }
echo "$out" | grep -qxF "$expected" || { echo "FAIL: got '$out', expected '$expected'"; exit 1; }
echo "$out" | grep -q '^full=\[.*start_probe one "two words"' || { echo "FAIL: full line '$out'"; exit 1; }
out=$("$probe")
echo "$out" | grep -qF 'args=[]' || { echo "FAIL: no arguments gave '$out'"; exit 1; }
"$probe" please fail >/dev/null
status=$?
[ "$status" = 5 ] || { echo "FAIL: E_FAIL gave status $status, expected 5"; exit 1; }
echo "start-up code checks passed"
