#!/usr/bin/env bash
# The executable is stripped and its debug information sits beside it in kiv.debug: the
# executable names that file (.gnu_debuglink), both carry the same build id, and a debugger that
# is given only the executable finds functions, source lines and the frames of a crash.
set -uo pipefail
case "$KIV" in /*) ;; *) KIV=$PWD/$KIV ;; esac
command -v readelf >/dev/null || { echo "readelf is missing; nothing checked"; exit 0; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
sections() { readelf -S -W "$1" 2>/dev/null; }
build_id() { readelf -n "$1" 2>/dev/null | sed -n 's/.*Build ID: *//p'; }

if ! sections "$KIV" | grep '\.gnu_debuglink' >/dev/null; then
  sections "$KIV" | grep '\.debug_info' >/dev/null || fail "kiv has neither debug information nor a debug file"
  echo "kiv keeps its debug information inside (KIV_SPLIT_DEBUG_INFO is off); nothing more checked"
  exit $((failures > 0))
fi
debug=$KIV.debug
sections "$KIV" | grep -E '\.debug_|\.symtab' >/dev/null && fail "kiv still carries debug sections or a symbol table"
[ "$(readelf --string-dump=.gnu_debuglink "$KIV" 2>/dev/null | sed -n 's/^ *\[ *0\] *//p')" = "kiv.debug" ] \
  || fail "the debug link does not name kiv.debug"
[ -f "$debug" ] || { fail "$debug is missing"; exit 1; }
sections "$debug" | grep '\.debug_info' >/dev/null || fail "kiv.debug has no debug information"
sections "$debug" | grep '\.symtab' >/dev/null || fail "kiv.debug has no symbol table"
id=$(build_id "$KIV")
[ -n "$id" ] || fail "kiv has no build id (the transpiler cache keys on it)"
[ "$id" = "$(build_id "$debug")" ] || fail "the build ids differ: $id and $(build_id "$debug")"

# A crash report's link carries the trace as offsets into the executable; they resolve to our
# functions and source lines through the debug file.
if command -v addr2line >/dev/null && command -v python3 >/dev/null; then
  report=$(cd "$scratch" && env -u KIV_CRASH_REPORT_URL KIV_ENABLE_CRASH_REPORTING=0 \
    "$KIV" internal-for-testing crash_handler.segfault 2>&1 >/dev/null | sed -n 's|^ https://[^ ]*/L_2|L_2|p')
  offsets=$(python3 - "$report" <<'PY'
import sys
alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
text = sys.argv[1][len("L_2") + 7:]
values, value, shift, at = [], 0, 0, 0
while at < len(text):
    char = text[at]
    at += 1
    if char == "_":
        values.append(None)
        continue
    digit = alphabet.index(char)
    value |= (digit & 31) << shift
    shift += 5
    if digit & 32:
        continue
    values.append(-(value >> 1) if value & 1 else value >> 1)
    value, shift = 0, 0
    if len(values) > 2 and values[-1] == 0:
        break
print(" ".join(hex(v) for v in values[2:-1] if v))
PY
)
  [ -n "$offsets" ] || fail "no trace in the crash report's link: $report"
  # shellcheck disable=SC2086
  names=$(addr2line -f -C -e "$debug" $offsets 2>&1)
  grep -q 'kiv::program_main' <<<"$names" || fail "the crash report's trace does not resolve: $offsets -> $names"
  grep -qE 'src/cli/cli\.cpp:[0-9]+' <<<"$names" || fail "the crash report's trace has no source lines: $names"
fi

if command -v gdb >/dev/null; then
  # Only the executable is named: the debugger follows the link.
  line=$(gdb -batch -nx -ex 'info line kiv::program_main' "$KIV" 2>&1)
  grep -qE 'Line [0-9]+ of ".*src/startup/program_main\.cpp"' <<<"$line" || fail "gdb finds no source line: $line"
  # A crash stops in the debugger (before the crash handler) with named frames and source lines.
  trace=$(cd "$scratch" && KIV_ENABLE_CRASH_REPORTING=0 timeout 120 gdb -batch -nx -ex run -ex bt \
    --args "$KIV" internal-for-testing crash_handler.segfault 2>&1)
  if grep -q 'SIGSEGV' <<<"$trace"; then
    grep -qE '^#[0-9]+ .* in kiv::.* at .*src/.*\.cpp:[0-9]+' <<<"$trace" || fail "the crash's frames have no names or lines: $trace"
  else
    echo "gdb could not run kiv here (no ptrace?); the crash trace is not checked"
  fi
else
  echo "gdb is missing; the debugger checks are skipped"
fi
exit $((failures > 0))
