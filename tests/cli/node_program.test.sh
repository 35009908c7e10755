# The program started under the name "node" runs a script file or the --eval/--print text with the
# run options; the words after the script or the text are its arguments. `-v`/`--version` before
# them answer with the Node version scripts see in `process.version`.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p bin sub
ln -s "$KIV" bin/node
node="$work/bin/node"
printf 'console.log(JSON.stringify(process.argv.slice(2)), typeof DEBUG_FLAG === "undefined" ? "-" : DEBUG_FLAG)\n' > args.js
printf 'console.log(__filename === process.argv[2] + "/sub/where.js", process.argv[1] === __filename)\n' > sub/where.js
printf 'process.stdout.write("pre ")\n' > pre.js

while IFS='|' read -r name code want_out want_err args; do
  out=$(cd "$work" && eval "\"\$node\" $args" 2>"$work/$name.err" </dev/null)
  status=$?
  if [ "$status" -ne "$code" ] || [ "$out" != "$want_out" ] || { [ -n "$want_err" ] && ! grep -qF -- "$want_err" "$work/$name.err"; }; then
    printf '%s: exit %s (want %s)\n--- stdout:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$name" "$status" "$code" "$out" "$want_out" "$(cat "$work/$name.err")"
    failures=$((failures + 1))
  fi
done <<'EOF_CASES'
plain|0|["a","b"] -||args.js a b
script_flags_are_arguments|0|["--flag","run"] -||./args.js --flag run
absolute|0|[] -||"$work/args.js"
joined_and_normalised|0|true true||sub/../sub/where.js "$work"
define|0|[] 7||--define DEBUG_FLAG:7 args.js
preload|0|pre [] -||--preload ./pre.js args.js
eval|0|1 x||-e 'console.log(process.argv.length - 1, process.argv[1])' x
print|0|3||-p '1 + 2'
eval_run_word|0|["run","a"]||-e 'console.log(JSON.stringify(process.argv.slice(1)))' run a
empty_eval|0|||-e ''
empty_print|0|undefined||-p ''
missing_file|1||Module not found|missing.js
no_script|1||Missing script to execute. Kiv's provided 'node' cli wrapper does not support a repl.|
version|0|v24.3.0||--version
version_short|0|v24.3.0||-v
version_before_script|0|v24.3.0||--version args.js
version_is_a_script_argument|0|["--version"] -||args.js --version
EOF_CASES

exit $((failures > 0))
