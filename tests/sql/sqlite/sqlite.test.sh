#!/usr/bin/env bash
# kiv:sqlite: its behaviour through `kiv test` (database.test.ts), the choice of another SQLite
# library before the first database (one process per case), and the rows of the same statements
# beside Deno's node:sqlite when scripts/setup installed Deno.
set -uo pipefail
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$KIV" test "$KIV_TEST_DIR/database.test.ts" > "$work/test.out" 2>&1 || { cat "$work/test.out"; fail "database.test.ts"; }

library=""
for candidate in /usr/lib/x86_64-linux-gnu/libsqlite3.so.0 /usr/lib/aarch64-linux-gnu/libsqlite3.so.0 /usr/lib/libsqlite3.so.0; do
  [ -f "$candidate" ] && library=$candidate && break
done
check_library() {
  local kind=$1 path=$2 expected=$3 actual
  actual=$("$KIV" "$KIV_TEST_DIR/custom_library.js" "$kind" "$path" 2>&1)
  [ "$actual" = "$expected" ] || fail "custom library, $kind $path: expected [$expected], got [$actual]"
}
if [ -n "$library" ]; then
  check_library first "$library" $'true\n3\nthrows SQLite already loaded'
else
  echo "no system libsqlite3.so.0: the loaded-library case is skipped"
fi
check_library after-open /nowhere/libsqlite3.so 'throws SQLite already loaded'
missing='throws /nowhere/libsqlite3.so: cannot open shared object file: No such file or directory'
check_library refused /nowhere/libsqlite3.so "$missing"$'\n'"$missing"
libm=$(ldd "$KIV" | sed -n 's/.*libm\.so\.6 => \([^ ]*\).*/\1/p')
[ -n "$libm" ] && check_library refused "$libm" $'throws SQLite library has no function sqlite3_open_v2\nthrows SQLite library has no function sqlite3_open_v2'

# A loadable extension built here, with and without its entry point named.
if command -v cc >/dev/null && cc -shared -fPIC -o "$work/libtwice.so" "$KIV_TEST_DIR/twice_extension.c" 2> "$work/cc.err"; then
  actual=$("$KIV" "$KIV_TEST_DIR/extension.js" "$work/libtwice.so" 2>&1)
  [ "$actual" = $'42\n8' ] || fail "extension: expected [42 8], got [$actual]"
else
  echo "no C compiler or SQLite headers: the extension case is skipped"
fi

# Value rows at the widths where their storage changes, once arrays left their plain layout, and
# for query shapes whose rows SQLite produces in different places.
"$KIV" "$KIV_TEST_DIR/value_rows.js" > value_rows.txt 2>&1 || fail "value_rows.js: $(cat value_rows.txt)"
diff "$KIV_TEST_DIR/value_rows.out" value_rows.txt || fail "value rows differ from value_rows.out"
"$KIV" "$KIV_TEST_DIR/value_rows_queries.js" > value_rows_queries.txt 2>&1 || fail "value_rows_queries.js: $(cat value_rows_queries.txt)"
diff "$KIV_TEST_DIR/value_rows_queries.out" value_rows_queries.txt || fail "value rows of query shapes differ from value_rows_queries.out"

# SQLite is linked in: the executable needs no SQLite on the machine.
ldd "$KIV" | grep -q sqlite && fail "kiv links a shared SQLite"

deno=""
for installed in "${KIV_CACHE_DIR:-$HOME/.cache/kiv}"/npm-bench/deno@2/node_modules/@deno/*/deno; do
  [ -x "$installed" ] && deno=$installed && break
done
if [ -n "$deno" ]; then
  "$KIV" "$KIV_TEST_DIR/differential.mjs" > kiv.txt 2>&1 || fail "differential under kiv: $(cat kiv.txt)"
  DENO_NO_UPDATE_CHECK=1 DENO_DIR="$work/deno" "$deno" run --allow-all "$KIV_TEST_DIR/differential.mjs" > deno.txt 2>&1 ||
    fail "differential under Deno: $(cat deno.txt)"
  [ "$(wc -l < kiv.txt)" -ge 9 ] || fail "differential printed too few rows"
  diff kiv.txt deno.txt > diff.txt || { cat diff.txt; fail "rows differ from node:sqlite's"; }
else
  echo "no Deno (scripts/setup installs it): the differential rows are skipped"
fi
exit $((failures > 0))
