#!/usr/bin/env bash
# An uncaught error prints its source line with a caret, its message and its frames, and the run
# exits with code 1.
. "$KIV_TEST_DIR/../cli/check_lib.sh"

expect_contains() {
  local out=$1 want=$2
  if [[ "$out" != *"$want"* ]]; then
    printf -- '--- output lacks:\n%s\n--- got:\n%s\n' "$want" "$out"
    failures=$((failures + 1))
  fi
}

printf 'function fail() {\n  throw new Error("boom");\n}\nfail();\n' > thrower.js
out=$("$KIV" thrower.js 2>&1 </dev/null)
status=$?
if [ "$status" -ne 1 ]; then
  printf 'kiv thrower.js: exit %s (want 1)\n%s\n' "$status" "$out"
  failures=$((failures + 1))
fi
expect_contains "$out" '1 | function fail() {
2 |   throw new Error("boom");
            ^
error: boom
      at fail ('
expect_contains "$out" "thrower.js:2:9)"

# A thrown TypeError is headed by its class name; GitHub annotations follow under GitHub Actions.
printf 'null.x;\n' > typed.js
out=$(env -u CLAUDECODE -u REPL_ID AGENT=0 GITHUB_ACTIONS=1 GITHUB_WORKSPACE="$work" "$KIV" typed.js 2>&1 </dev/null)
expect_contains "$out" "1 | null.x;"
expect_contains "$out" "TypeError: "
expect_contains "$out" "::error file=typed.js,line=1,col="

# Without the source preview the frames stay, the source lines go.
out=$(KIV_DISABLE_SOURCE_CODE_PREVIEW=1 "$KIV" thrower.js 2>&1 </dev/null)
expect_contains "$out" 'error: boom
      at fail ('
if [[ "$out" == *"2 |"* ]]; then
  printf -- '--- preview shown although disabled:\n%s\n' "$out"
  failures=$((failures + 1))
fi

# Code given on the command line or on standard input is no file: its lines come from the held text.
code='let n: number = 1;
throw new Error("held");'
for how in eval stdin; do
  if [ "$how" = eval ]; then out=$("$KIV" -e "$code" 2>&1 </dev/null); else out=$(printf '%s' "$code" | "$KIV" - 2>&1); fi
  expect_contains "$out" '1 | let n: number = 1;
2 | throw new Error("held");
          ^
error: held'
done

# A worker's error printed by an --eval parent is not shown with the parent's lines.
out=$(timeout 20 "$KIV" -e 'new (require("worker_threads").Worker)("let w = 1;\nthrow new Error(\"in worker\")", { eval: true })' 2>&1 </dev/null)
expect_contains "$out" 'error: in worker'
if [[ "$out" == *'1 | new'* ]]; then
  printf -- '--- the parent'"'"'s line shown for a worker'"'"'s error:\n%s\n' "$out"
  failures=$((failures + 1))
fi

# console.trace prints the current frames in the same layout.
printf 'function where() { console.trace("here"); }\nwhere();\n' > trace.js
out=$("$KIV" trace.js 2>&1 </dev/null)
expect_contains "$out" "      at where ("
expect_contains "$out" "trace.js:1:28)
      at "

# Module#_compile's text shares its first line with the loader's head: its frame and caret count
# columns from the body, and the head is not shown.
printf 'const m = new (require("module"))("/tmp/compiled.js");\nm._compile("throw new Error(\\"compiled\\")", "/tmp/compiled.js");\n' > compiles.js
out=$("$KIV" compiles.js 2>&1 </dev/null)
expect_contains "$out" '1 | throw new Error("compiled")
          ^
error: compiled'
expect_contains "$out" "compiled.js:1:7)"

exit $((failures > 0))
