# Runtime options of `kiv run` seen from the program: process.execArgv lists those before the entry
# (not the word "run"), --title sets process.title (by default the program's name as invoked, as
# node's), --smol (or
# kivfig.toml's smol key) gives the main VM the engine's small heap (it collects while a program that
# keeps 200,000 objects allocates them; the large heap has not collected yet at that point), and a
# program read from standard input runs as "[stdin]" with "-" as its first argument; kivfig.toml's
# run.silent holds unless the command line says otherwise.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

echo 'console.log(process.title)' > title.js
echo 'console.log(JSON.stringify([process.execArgv, process.argv.slice(2)]))' > exec_argv.js
cat > heap.js <<'EOF'
const jsc = require("kiv:jsc");
const kept = [];
for (let i = 0; i < 200000; i++) kept.push({ i });
console.log("collected", jsc.heapSize() > 0, kept.length);
EOF

check_kiv title_default 0 "$KIV" "" title.js
# name | expected output | options and entry
while IFS='|' read -r name want args; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086
  check_kiv "$name" 0 "$want" "" $args
done <<'TABLE'
title|my-service|--title=my-service title.js
title_run|my-service|run --title my-service title.js
smol|collected true 200000|--smol heap.js
exec_argv_none|[[],["a"]]|exec_argv.js a
exec_argv|[["--smol","--title=t"],["a","--smol"]]|--smol --title=t exec_argv.js a --smol
exec_argv_run|[["--smol"],["x"]]|run --smol exec_argv.js x
exec_argv_rest|[["--smol"],["y"]]|--smol -- exec_argv.js y
exec_argv_eval|[["--smol","-e","console.log(JSON.stringify([process.execArgv,process.argv.slice(1)]))"],["a","b"]]|--smol -e console.log(JSON.stringify([process.execArgv,process.argv.slice(1)])) a b
exec_argv_eval_rest|[3,["c"]]|--smol -p JSON.stringify([process.execArgv.length,process.argv.slice(1)]) -- c
TABLE

# kivfig.toml's smol key does the same when the flag is absent.
mkdir kivfig_smol
cp heap.js kivfig_smol/
echo 'smol = true' > kivfig_smol/kivfig.toml
cd kivfig_smol
check_kiv smol_kivfig 0 "collected true 200000" "" heap.js
check_kiv smol_kivfig_run 0 "collected true 200000" "" run heap.js
cd "$work"

# kivfig.toml's run.silent hides the script lines when --silent is not given.
mkdir scripts
echo '{ "scripts": { "greet": "echo hi" } }' > scripts/package.json
printf '[run]\nsilent = true\n' > scripts/kivfig.toml
cd scripts
check_kiv silent_kivfig 0 "hi" "" run greet
if grep -qF '$ echo' "$work/silent_kivfig.err"; then
  echo "silent_kivfig: the script line was printed"
  failures=$((failures + 1))
fi
rm kivfig.toml
check_kiv silent_flag 0 "hi" "" run --silent greet
check_kiv not_silent 0 "hi" "$ echo hi" run greet
cd "$work"

# from_stdin <name> <exit code> <exact stdout> <text stderr must contain, or ""> <program> <arguments...>
from_stdin() {
  local name=$1 code=$2 want=$3 want_err=$4 program=$5
  shift 5
  local out status
  out=$(printf '%s\n' "$program" | timeout "$check_timeout" "$KIV" "$@" 2>"$work/$name.err")
  status=$?
  if [ "$status" -ne "$code" ] || [ "$out" != "$want" ] || { [ -n "$want_err" ] && ! grep -qF -- "$want_err" "$work/$name.err"; }; then
    printf '%s: exit %s (want %s)\n--- stdout:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$name" "$status" "$code" "$out" "$want" "$(cat "$work/$name.err")"
    failures=$((failures + 1))
  fi
}
from_stdin stdin_typescript 0 'stdin 5 - function' '' \
  'const n: number = 5; console.log("stdin", n, process.argv.slice(1).join(), typeof require)' -
from_stdin stdin_arguments 0 '-,a,b' '' 'console.log(process.argv.slice(1).join())' run - a b
from_stdin stdin_module 0 'awaited 2' '' 'export const x = 1; console.log("awaited", await Promise.resolve(x + 1))' -
from_stdin stdin_throw 1 '' '[stdin]:1:7' 'throw new Error("from stdin")' -
from_stdin stdin_syntax 1 '' '[stdin]:1:9' 'let x = ;' -

# --check (node's) parses the file as its loader would and runs none of it: exit 0 when it parses,
# 1 with the syntax error reported as node reports it ("<file>:<line>", the line, a caret under the
# column, "SyntaxError: ...") when not. The file used to run. A missing file is named as require()
# names it; a module wrapper replaced by a preload is the one the file is checked in.
printf 'console.log("ran")\n' > check_good.js
printf 'const x: number = 1;\nconsole.log("ran")\n' > check_good.ts
printf 'let a = 1;\nvar foo bar;\n' > check_bad.js
printf '#!/usr/bin/env node\nvar foo bar;\n' > check_bad_shebang.js
printf 'if (true) {\n  return;\n}\n' > check_top_return.js
printf "require('module').wrapper = ['', ''];\n" > no_wrapper.js
check_kiv check_good 0 "" "" --check check_good.js
check_kiv check_good_ts 0 "" "" --check check_good.ts
check_kiv check_bad 1 "" "$PWD/check_bad.js:2
var foo bar;
        ^

SyntaxError: Expected \";\" but found \"bar\"" --check check_bad.js
check_kiv check_bad_shebang 1 "" "$PWD/check_bad_shebang.js:2
var foo bar;" --check check_bad_shebang.js
check_kiv check_missing 1 "" "Error: Cannot find module '$PWD/check_missing.js'" --check check_missing.js
check_kiv check_top_return 0 "" "" --check check_top_return.js
check_kiv check_unwrapped 1 "" "$PWD/check_top_return.js:2
  return;
  ^

SyntaxError: " -r ./no_wrapper.js --check check_top_return.js
# Text read from standard input is checked as "[stdin]" and never run (it used to run); --check
# with text to evaluate is refused with node's exit code 9.
from_stdin check_stdin_good 0 '' '' 'console.log("ran"); throw new Error("ran")' --check
from_stdin check_stdin_module 0 '' '' 'export var p = 5; console.log("ran"); throw new Error("ran")' --input-type=module --check
from_stdin check_stdin_bad 1 '' 'SyntaxError: Expected ";" but found "bar"' 'var foo bar;' --check
from_stdin check_stdin_bad_name 1 '' '[stdin]:1' 'var foo bar;' --check
check_kiv check_with_eval 9 "" ": either --check or --eval can be used, not both" --check -e 'console.log("ran")'

exit $((failures > 0))
