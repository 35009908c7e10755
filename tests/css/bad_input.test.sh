#!/usr/bin/env bash
# Hostile and broken sheets through the whole path (parse, minify, print), strict and with error
# recovery: each must end with a clear error or the recovery below, never a signal, and with
# recovery the valid rules around the bad part must come out. Prints one line per input (exit
# status, first warning or error, output, seconds); the 50 MB one-line sheet is timed.
set -euo pipefail
tool=${1:-${CSS_SHEET_PRINT:?the tool to test (set by CMake)}}
work=$(mktemp -d /tmp/css-bad-input-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
cases = {
    "nesting_600_blocks": "a{" * 600 + "b:c" + "}" * 600 + "z{color:red}",
    "nesting_600_parens_in_calc": "a{width:calc(" + "(" * 600 + "1px" + ")" * 600 + ")}z{color:red}",
    "nesting_600_is": ":is(" * 600 + "a" + ")" * 600 + "{color:red}z{color:red}",
    "unterminated_block": "z{color:red}a{color:red",
    "unterminated_string": "z{color:red}a{content:\"abc}b{color:red}",
    "unterminated_comment": "z{color:red}/* abc",
    "unterminated_url": "z{color:red}a{background:url(abc}b{color:red}",
    "calc_division_by_zero": "a{width:calc(1px / 0);height:calc(1 / 0 * 1px)}z{color:red}",
    "calc_unit_mismatch": "a{width:calc(1px + 1s)}z{color:red}",
    "calc_length_times_length": "a{width:calc(1px * 1px)}z{color:red}",
    "nul_bytes": "a\0b{color:red}c{content:\"x\0y\"}z{color:red}",
    "lone_surrogate_escapes": "a{content:\"\\d800\"}.\\dfff{color:red}z{color:red}",
    "invalid_selectors": "a::{color:red}z{color:blue}a[{color:red}y{color:blue}:not({x:y}",
    "unknown_at_rule": "@foo bar{baz}z{color:red}",
    "unknown_property": "z{foo-bar:1;color:red}",
    "bad_declaration": "z{width:1px;color:!;height:2px}",
}
for name, text in cases.items():
    with open(os.path.join(work, name + ".css"), "w", encoding="utf-8", errors="surrogatepass") as f:
        f.write(text)
# Lone surrogates as raw bytes (ill-formed UTF-8) in a string and a name.
with open(os.path.join(work, "lone_surrogate_bytes.css"), "wb") as f:
    f.write(b'a{content:"\xed\xa0\x80"}.b\xed\xbf\xbf{color:red}z{color:red}')
# 50 MB on one line.
rule = ".a-%d{color:red;margin:0 auto;background:url(x.png) no-repeat}"
parts, size, i = [], 0, 0
while size < 50 * 1024 * 1024:
    piece = rule % (i % 1000)
    parts.append(piece)
    size += len(piece)
    i += 1
with open(os.path.join(work, "one_line_50mb.css"), "w") as f:
    f.write("".join(parts))
PY

failures=0
check() { # name, mode, expected fragment of the output ("" for none)
  local name=$1 mode=$2 want=$3 flags=(--minify --warnings) status start end seconds out first
  [ "$mode" = recover ] && flags+=(--recover)
  start=$(date +%s.%N)
  set +e
  "$tool" "${flags[@]}" "$work/$name.css" > "$work/out" 2> "$work/err"
  status=$?
  set -e
  end=$(date +%s.%N)
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  out=$(head -c 80 "$work/out" | tr '\n' ' ')
  first=$( (grep -v '^css_sheet_print: ' "$work/err" || true) | head -n 1 | cut -c1-70)
  [ -n "$first" ] || first=$(head -n 1 "$work/err" | cut -c1-70)
  printf '%-28s %-7s exit %-3s %6ss  %-70s  %s\n' "$name" "$mode" "$status" "$seconds" "${first:--}" "${out:--}"
  if [ "$status" -gt 1 ]; then
    echo "FAIL $name ($mode): exit status $status" >&2
    failures=$((failures + 1))
  elif [ -n "$want" ] && ! grep -qF -- "$want" "$work/out"; then
    echo "FAIL $name ($mode): the output lacks $want" >&2
    failures=$((failures + 1))
  fi
}

for file in "$work"/*.css; do
  name=$(basename "$file" .css)
  want="z{color:red}"
  case $name in
    one_line_50mb) check "$name" recover ".a-999,.a-0,"; continue ;;
    unterminated_block) want="z,a{color:red}" ;;
    nesting_600_blocks|nesting_600_parens_in_calc|nesting_600_is|unterminated_comment|unterminated_string) ;;
    invalid_selectors) want="z{color:#00f}" ;;
    unknown_property) want="z{foo-bar:1;color:red}" ;;
    bad_declaration) want="z{width:1px;height:2px}" ;;
  esac
  check "$name" strict ""
  check "$name" recover "$want"
done
[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "bad input: every sheet ended with an error or its recovery"
