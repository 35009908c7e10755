# With -e/-p every word after the evaluated text is an argument of it, "run" included: the words
# reach process.argv as they stand, and a word "run" is not taken for the command (also when
# `--eval=CODE` stands before it); a "run" in front of the option is the command.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

printf 'process.stdout.write("pre ");\n' > pre.js
show='console.log(JSON.stringify(process.argv.slice(1)))'
value='JSON.stringify(process.argv.slice(1))'
while IFS='|' read -r name want_out args; do
  # shellcheck disable=SC2086
  set -- $args
  words=()
  for word in "$@"; do
    case $word in
      SHOW) words+=("$show") ;;
      VALUE) words+=("$value") ;;
      *=SHOW) words+=("${word%SHOW}$show") ;;
      *=VALUE) words+=("${word%VALUE}$value") ;;
      *) words+=("$word") ;;
    esac
  done
  check_kiv "$name" 0 "$want_out" "" "${words[@]}"
done <<'EOF_CASES'
eval_run_word|["run","x"]|-e SHOW run x
eval_run_only|["run"]|-e SHOW run
eval_long_run|["run","a","b"]|--eval SHOW run a b
eval_joined_run|["run","a","b"]|--eval=SHOW run a b
print_joined_run|["run","a"]|--print=VALUE run a
run_then_eval|["a","b"]|run --eval=SHOW a b
print_run_word|["run","x"]|-p VALUE run x
print_run_only|["run"]|--print VALUE run
eval_dash_dash|["run","x"]|-e SHOW -- run x
eval_plain|["x"]|-e SHOW x
EOF_CASES

# Code given with -e/-p takes the runtime options of a file run.
while IFS='|' read -r name want_out args; do
  # shellcheck disable=SC2086
  check_kiv "eval_option_$name" 0 "$want_out" "" $args
done <<'EOF_CASES'
expose_gc|function|--expose-gc -e console.log(typeof(gc))
no_gc|undefined|-e console.log(typeof(gc))
run_expose_gc|function|run --expose-gc -e console.log(typeof(gc))
preload|pre main|--preload ./pre.js -e console.log("main")
EOF_CASES

# Every global of -e code can be read (a module not built yet has no global; its getter threw).
check_kiv eval_globals_readable 0 "read" "" -e 'for (const k of Object.getOwnPropertyNames(globalThis)) globalThis[k]; console.log("read")'

# The module of evaluated text is node's: id "[eval]" ("[stdin]" read from standard input, "[worker
# eval]" as a worker's source), no main module and no parent, its file name and search paths in the
# working directory; a file it requires has it as parent and no main module either.
probe='console.log(module.id, typeof require.main, module.parent, module.filename === process.cwd() + "/" + module.id, module.paths[0] === process.cwd() + "/node_modules")'
printf 'console.log(module.id === __filename, typeof require.main, module.parent.id)\n' > child.js
module_cases() {
  local host=$1
  "$host" -e "$probe"
  "$host" -p 'module.id + " " + typeof require.main'
  printf '%s\n' "$probe" | "$host" -
  "$host" -e "new (require('worker_threads').Worker)(process.argv[1], { eval: true })" "$probe"
  "$host" -e 'require("./child.js")'
}
want_modules='[eval] undefined undefined true true
[eval] undefined
[stdin] undefined undefined true true
[worker eval] undefined undefined true true
true undefined [eval]'
got=$(module_cases "$KIV" 2>&1 </dev/null)
if [ "$got" != "$want_modules" ]; then
  printf 'eval modules:\n--- got:\n%s\n--- wanted:\n%s\n' "$got" "$want_modules"; failures=$((failures + 1))
fi
if command -v node >/dev/null && [ "$(module_cases node 2>&1 </dev/null)" != "$want_modules" ]; then
  echo "eval modules: node's output is no longer the table's"; failures=$((failures + 1))
fi

# A "use strict" that opens the evaluated text makes it strict, as a file's would; one after other
# code is a plain string.
strict_probe='"use strict"; console.log((function () { return this; })() === undefined)'
strict_cases() {
  local host=$1
  "$host" -e "$strict_probe"
  "$host" -p "'use strict'; (function () { return this; })() === undefined"
  printf '%s\n' "$strict_probe" | "$host" -
  "$host" -e 'new (require("worker_threads").Worker)(process.argv[1], { eval: true })' "$strict_probe"
  "$host" -e '"use strict"; try { undeclaredName = 1; } catch (e) { console.log(e.name); }'
  "$host" -e 'void 0; "use strict"; console.log((function () { return this; })() === globalThis)'
}
want_strict='true
true
true
true
ReferenceError
true'
got=$(strict_cases "$KIV" 2>&1 </dev/null)
if [ "$got" != "$want_strict" ]; then
  printf 'strict eval:\n--- got:\n%s\n--- wanted:\n%s\n' "$got" "$want_strict"; failures=$((failures + 1))
fi
if command -v node >/dev/null && [ "$(strict_cases node 2>&1 </dev/null)" != "$want_strict" ]; then
  echo "strict eval: node's output is no longer the table's"; failures=$((failures + 1))
fi

# A working directory removed under the process still lets code and absolute files run (node does
# too); process.cwd() then throws ENOENT.
mkdir gone && printf 'console.log("file ran")\n' > ran.js
out=$(cd gone && rmdir "$work/gone" && "$KIV" -e 'try { process.cwd(); } catch (e) { console.log(e.code); }' 2>&1; "$KIV" "$work/ran.js" 2>&1)
if [ "$out" != "ENOENT
file ran" ]; then
  printf 'removed working directory:\n%s\n' "$out"
  failures=$((failures + 1))
fi

exit $((failures > 0))
