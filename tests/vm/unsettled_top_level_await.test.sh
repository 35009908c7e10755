# An entry whose top-level await can never settle ends with a warning and exit code 13 as soon as
# nothing is left that could settle it, instead of waiting for ever; an await that live work settles
# still completes. The waiting must block, not spin: each run's user CPU time stays small.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=5

printf 'console.log("a");\nawait new Promise(() => {});\nconsole.log("b");\n' > never.mjs
printf 'await new Promise(r => setTimeout(() => { console.log("t"); r(); }, 50));\nconsole.log("done");\n' > timer.mjs
printf 'await new Promise(r => setTimeout(r, 50).unref());\nconsole.log("unreached");\n' > unref.mjs
printf 'await import(import.meta.url);\nconsole.log("unreached");\n' > self.mjs
printf 'process.exitCode = 3;\nawait new Promise(() => {});\n' > own_code.mjs
printf 'process.exitCode = 0;\nawait new Promise(() => {});\n' > own_zero.mjs
printf 'process.on("beforeExit", () => console.log("before"));\nprocess.on("exit", () => console.log("exit", process.exitCode));\nawait new Promise(() => {});\n' > events.mjs
printf 'await import("./hangs.mjs");\n' > imports.mjs
printf 'await new Promise<void>(() => {});\n' > never.ts
cp never.mjs hangs.mjs

# name | exit code | stdout | stderr must contain | entry
while IFS='|' read -r name code out err entry; do
  check_run "$name" "$code" "$(printf '%b' "$out")" "$err" "$entry"
done <<'EOF'
never|13|a|Warning: Detected unsettled top-level await at file://|never.mjs
timer|0|t\ndone||timer.mjs
unref|13||Detected unsettled top-level await|unref.mjs
self|13||Detected unsettled top-level await|self.mjs
own_code|3||Detected unsettled top-level await|own_code.mjs
own_zero|0||Detected unsettled top-level await|own_zero.mjs
events|13|before\nexit 13|Detected unsettled top-level await|events.mjs
imports|13|a|Detected unsettled top-level await|imports.mjs
ts|13||Detected unsettled top-level await|never.ts
EOF

# --no-warnings and NODE_NO_WARNINGS=1 keep the warning off standard error; the code stays 13.
for silence in "$KIV --no-warnings" "env NODE_NO_WARNINGS=1 $KIV"; do
  err=$($silence never.mjs 2>&1 >/dev/null </dev/null)
  status=$?
  [ "$status" = 13 ] && [ -z "$err" ] || { printf '%s: exit %s, stderr:\n%s\n' "$silence" "$status" "$err"; failures=$((failures + 1)); }
done

# No busy wait: a 300 ms timer awaited and a never-settling await both cost well under a second of CPU.
printf 'await new Promise(r => setTimeout(r, 300));\n' > slow.mjs
for entry in slow.mjs never.mjs; do
  /usr/bin/time -o "$work/cpu" -f '%U' timeout 5 "$KIV" run "$entry" >/dev/null 2>&1 </dev/null
  cpu=$(tail -1 "$work/cpu")
  if ! awk -v t="$cpu" 'BEGIN { exit !(t != "" && t + 0 < 0.25) }'; then
    echo "$entry: user CPU ${cpu}s (want < 0.25s)"
    failures=$((failures + 1))
  fi
done

exit $((failures > 0))
