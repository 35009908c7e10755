# require() of CommonJS modules transpiled for the first time: while a module runs, the files its
# literal require calls name are transpiled on the worker pool, and a require takes that record only
# when it is still valid. Every case must print exactly what a run with the worker pool switched off
# (KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER) prints, each with an empty transpiler cache: a file
# changed on disk after the look-ahead read it, a child that fails to parse or to resolve, a
# require that never runs, a require in a dead branch, a .json and a .mjs child. Each case runs as a
# required module, as the entry file itself and imported by an ES module (a CommonJS entry and a
# CommonJS module an import loads look ahead of their requires too).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# A CommonJS file of at least 4,096 bytes (the transpiler cache keeps only those): `body` then
# filler functions.
big_cjs() {
  local file=$1 body=$2
  {
    printf '%s\n' "$body"
    for i in $(seq 1 120); do
      echo "function filler$i(value) { return value * $i + 1; }"
    done
  } > "$file"
}

mkdir tree && cd tree || exit 1
# This entry only loads the case's file (its require is no literal), so that file is required.
echo 'require("./" + process.argv[2]);' > run.cjs
echo 'await import("./" + process.argv[2]);' > run.mjs
# A tree: root requires a and b, a requires c and d.
big_cjs root.cjs 'const a = require("./a.cjs"); const b = require("./b.cjs"); console.log("root", a + b);'
big_cjs a.cjs 'module.exports = require("./c.cjs") + require("./d.cjs");'
big_cjs b.cjs 'module.exports = 10;'
big_cjs c.cjs 'module.exports = 1;'
big_cjs d.cjs 'module.exports = 2;'
# The parent waits (polling flag.json) while the test rewrites its child after the look-ahead read
# it; the require then gets the new text.
big_cjs rewrite.cjs 'Kiv.sleepSync(200);
console.log("ready");
for (let i = 0; i < 1000; i++) {
  delete require.cache[__dirname + "/flag.json"];
  if (require("./flag.json").go) break;
  Kiv.sleepSync(10);
}
console.log(require("./written.cjs"));'
# A child that fails to parse, required: the error is the synchronous load'"'"'s.
big_cjs bad_parent.cjs 'try { require("./bad.cjs"); } catch (e) { console.log(String(e.message).split("\n")[0]); }'
printf 'module.exports = (;\n' > bad.cjs
# Specifiers that do not resolve, and requires that never run.
big_cjs missing.cjs 'try { require("./nowhere.cjs"); } catch (e) { console.log(e.code, e.message.split(" from ")[0]); }
if (process.env.NEVER_SET) require("./never.cjs");
if (false) require("./dead.cjs");
console.log("done");'
# Gives the look-ahead of never.cjs time to finish before the run ends (generous: a loaded machine).
big_cjs never_probe.cjs 'if (process.env.NEVER_SET) require("./never.cjs");
Kiv.sleepSync(3000);'
big_cjs never.cjs 'console.log("never ran"); module.exports = 1;'
printf 'module.exports = (;\n' > dead.cjs
# Other kinds of children.
big_cjs kinds.cjs 'console.log(require("./data.json").n, typeof require("./esm.mjs").f, require("./plain.js"));'
echo '{"n": 7}' > data.json
echo 'export function f() {}' > esm.mjs
big_cjs plain.js 'module.exports = "plain";'
# A CommonJS main with the .js extension (no package.json: its code decides).
big_cjs main.js 'console.log(require("./a.cjs"), require("./plain.js"));'
cd ..

# The file of a case is required by run.cjs ("required"), is the entry itself ("entry"), or is
# imported by run.mjs ("imported").
how=required
files_of() {
  case $how in
    entry) echo "$1" ;;
    imported) echo "run.mjs $1" ;;
    *) echo "run.cjs $1" ;;
  esac
}

# run_case <name> <file> <cache dir> [disable]: stdout and stderr together, then the exit code.
run_case() {
  local cache=$3
  local -a files
  read -r -a files <<<"$(files_of "$2")"
  rm -rf "$cache"
  if [ "${4:-}" = disable ]; then
    (cd tree && KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER=1 KIV_RUNTIME_TRANSPILER_CACHE_PATH="$cache" timeout 60 "$KIV" run "${files[@]}" 2>&1 </dev/null)
  else
    (cd tree && KIV_RUNTIME_TRANSPILER_CACHE_PATH="$cache" timeout 60 "$KIV" run "${files[@]}" 2>&1 </dev/null)
  fi
  echo "exit $?"
}

for how in required entry imported; do

# entry | output both runs must give (stdout and stderr, then the exit code)
cases=(
"root.cjs|root 13
exit 0"
"bad_parent.cjs|Unexpected ;
exit 0"
"missing.cjs|MODULE_NOT_FOUND Cannot find module './nowhere.cjs'
done
exit 0"
"kinds.cjs|7 function plain
exit 0"
"main.js|3 plain
exit 0"
)
for row in "${cases[@]}"; do
  entry=${row%%|*}
  want=${row#*|}
  plain=$(run_case "$entry" "$entry" "$work/cache-sync" disable)
  ahead=$(run_case "$entry" "$entry" "$work/cache-ahead")
  if [ "$ahead" != "$plain" ]; then
    printf '%s (%s): with look-ahead\n%s\n--- without:\n%s\n' "$entry" "$how" "$ahead" "$plain"
    failures=$((failures + 1))
  fi
  if [ "$plain" != "$want" ]; then
    printf '%s (%s): got\n%s\n--- wanted:\n%s\n' "$entry" "$how" "$plain" "$want"
    failures=$((failures + 1))
  fi
done

# A file changed on disk after the look-ahead read it: the require reads it again.
for mode in disable ahead; do
  printf 'module.exports = "old";\n' > tree/written.cjs
  echo '{"go": false}' > tree/flag.json
  rm -rf "$work/cache-$mode"
  read -r -a files <<<"$(files_of rewrite.cjs)"
  if [ "$mode" = disable ]; then
    (cd tree && KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER=1 KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/cache-$mode" timeout 60 "$KIV" run "${files[@]}" >"$work/rewrite.out" 2>&1 </dev/null &)
  else
    (cd tree && KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/cache-$mode" timeout 60 "$KIV" run "${files[@]}" >"$work/rewrite.out" 2>&1 </dev/null &)
  fi
  for _ in $(seq 1 300); do grep -q ready "$work/rewrite.out" 2>/dev/null && break; sleep 0.05; done
  # Renamed into place: the parent polls these files and must never read a half-written one.
  printf 'module.exports = "the new text";\n' > tree/written.cjs.tmp && mv tree/written.cjs.tmp tree/written.cjs
  echo '{"go": true}' > tree/flag.json.tmp && mv tree/flag.json.tmp tree/flag.json
  for _ in $(seq 1 300); do grep -q text "$work/rewrite.out" 2>/dev/null && break; sleep 0.05; done
  got=$(cat "$work/rewrite.out")
  if [ "$got" != $'ready\nthe new text' ]; then
    printf 'rewrite (%s, %s): got\n%s\n' "$mode" "$how" "$got"
    failures=$((failures + 1))
  fi
done

# The look-ahead did run: never.cjs was transpiled (and cached) although its require never ran;
# without the worker pool it is not.
count_entries() { find "$1" -type f 2>/dev/null | grep -c . ; }
run_case never never_probe.cjs "$work/cache-sync" disable >/dev/null
run_case never never_probe.cjs "$work/cache-ahead" >/dev/null
sync_entries=$(count_entries "$work/cache-sync")
ahead_entries=$(count_entries "$work/cache-ahead")
if [ "$ahead_entries" -ne $((sync_entries + 1)) ]; then
  printf 'cache entries (%s): %s with look-ahead, %s without (want one more: never.cjs)\n' "$how" "$ahead_entries" "$sync_entries"
  failures=$((failures + 1))
fi
done

exit $((failures > 0))
