# Worker preloads: `new Worker(entry, { preload })` evaluates the preload modules in order on the
# worker's thread before its entry; a preload that names no file throws from the constructor and no
# thread starts; a preload that throws ends the worker through its error event without running
# the entry. Each row: a parent script run in a folder holding the fixtures below, its exit code and
# its exact standard output.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > pre.ts <<'EOF'
(globalThis as any).seen = ["first:" + typeof postMessage];
EOF
cat > pre2.js <<'EOF'
(globalThis.seen ??= []).push("second");
EOF
cat > bad.js <<'EOF'
throw new Error("preload failed");
EOF
cat > worker.js <<'EOF'
postMessage((globalThis.seen ?? []).join(",") || "none");
EOF

# row <name> <exit code> <stdout> <parent script>
row() {
  local name=$1 code=$2 want_out=$3 parent=$4
  printf '%s\n' "$parent" > "$name.mjs"
  local out status
  out=$(timeout 20 "$KIV" run "$name.mjs" 2>"$name.err" </dev/null)
  status=$?
  if [ "$status" -ne "$code" ] || [ "$out" != "$want_out" ]; then
    printf '%s: exit %s (want %s)\n--- stdout:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' \
      "$name" "$status" "$code" "$out" "$want_out" "$(cat "$name.err")"
    failures=$((failures + 1))
  fi
}

run_worker='const run = (options) => new Promise((done) => {
  const w = new Worker("./worker.js", options);
  w.onmessage = (e) => { console.log(e.data); w.terminate(); };
  w.onerror = (e) => console.log("error event:", String(e.message).includes("preload failed"));
  w.addEventListener("close", done);
});'

row in_order 0 "first:function,second" "$run_worker
await run({ preload: [\"./pre.ts\", \"./pre2.js\"] });"

row one_string 0 "second" "$run_worker
await run({ preload: \"./pre2.js\" });"

row none_given 0 "none" "$run_worker
await run({ preload: [] });"

row missing 0 "threw: Error resolving Worker entry point: Cannot find module \"./missing.js\"" "try {
  new Worker(\"./worker.js\", { preload: [\"./pre2.js\", \"./missing.js\"] });
} catch (e) { console.log(\"threw:\", e.message); }"

row throwing 0 "error event: true" "$run_worker
await run({ preload: \"./bad.js\" });"

row not_a_list 0 "TypeError" "try { new Worker(\"./worker.js\", { preload: 5 }); } catch (e) { console.log(e.name); }"

if [ "$failures" -ne 0 ]; then
  echo "$failures worker preload check(s) failed"
  exit 1
fi
echo "worker preload checks passed"
