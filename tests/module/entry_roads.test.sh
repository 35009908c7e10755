# A CommonJS entry, and an ES entry that imports and exports nothing, run without the engine's
# module loader; every other entry takes the loader's road. Both roads must look the same to the
# program: the entry's module identity, a later import of the entry, a server started from the
# default export, and how a failure of the body is reported.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# The CommonJS entry is the first module, the main module and process.mainModule.
printf '%s\n' 'console.log(module.id, require.main === module, process.mainModule === module, this === module.exports, typeof __filename)' > identity.js
check_run identity 0 ". true true true string" "" identity.js

# An ES entry without imports runs once: importing it again gives its evaluated namespace, and it
# runs in strict mode.
cat > self_import.js <<'EOF'
globalThis.runs = (globalThis.runs || 0) + 1;
console.log("run", globalThis.runs, (function () { return this; })() === undefined);
// The word would send the file the loader's road: the import comes from evaluated text.
(0, eval)("imp" + "ort(process.argv[1])").then(ns => console.log("again", globalThis.runs, Object.keys(ns).length));
EOF
check_run self_import 0 "run 1 true
again 1 0" "" self_import.js

# A failed evaluation is remembered: importing the entry again gives the same error.
cat > failed_import.js <<'EOF'
process.on("uncaughtException", error => {
  console.log("caught", error.message);
  (0, eval)("imp" + "ort(process.argv[1])").then(() => console.log("imported"), again => console.log("again", again === error));
});
throw new Error("first");
EOF
check_run failed_import 0 "caught first
again true" "" failed_import.js

# So does a CommonJS entry, whose exports the import sees.
printf '%s\n' 'exports.n = (globalThis.runs = (globalThis.runs || 0) + 1); import(__filename).then(ns => console.log("again", globalThis.runs, ns.n, ns.default === module.exports));' > self_import.cjs
check_run self_import_cjs 0 "again 1 1 true" "" self_import.cjs

# A default export that configures a server starts it, from either kind of entry (the start line
# comes first); one that is no configuration is left alone.
while IFS='|' read -r name file text want; do
  printf '%s\n' "$text" > "$file"
  out=$(timeout "$check_timeout" "$KIV" run "$file" 2>"$work/$name.err")
  if [ "$want" = served ]; then
    [[ $out =~ ^Started\ development\ server:\ http://[^:]+:[0-9]+$'\n'served$ ]] || want_failed=1
  else
    [ "$out" = "$want" ] || want_failed=1
  fi
  if [ -n "${want_failed:-}" ]; then
    printf '%s: stdout\n%s\n--- stderr:\n%s\n' "$name" "$out" "$(cat "$work/$name.err")"
    failures=$((failures + 1))
    unset want_failed
  fi
done <<'EOF_CASES'
cjs_server|server.cjs|module.exports = { port: 0, fetch() { return new Response("x"); } }; setTimeout(() => { console.log("served"); process.exit(0); }, 50);|served
cjs_esmodule_default|marked.cjs|Object.defineProperty(exports, "__esModule", { value: true }); exports.default = { port: 0, fetch() {} }; setTimeout(() => { console.log("served"); process.exit(0); }, 50);|served
cjs_not_config|plain.cjs|module.exports = { fetch: 1 }; console.log("plain");|plain
cjs_server_made|made.cjs|module.exports = { port: 0, fetch() {}, stop() {} }; console.log("left");|left
esm_server|server.mjs|export default { port: 0, fetch() { return new Response("x"); } }; setTimeout(() => { console.log("served"); process.exit(0); }, 50);|served
EOF_CASES

# A failure of the body, of either road, is reported once with its place, and the run fails.
while IFS='|' read -r name file text want_err; do
  printf '%s\n' "$text" > "$file"
  check_kiv "$name" 1 "" "$want_err" run "$file"
  if [ "$(grep -c "$want_err" "$work/$name.err")" != 1 ]; then
    printf '%s: the error is not printed exactly once\n--- stderr:\n%s\n' "$name" "$(cat "$work/$name.err")"
    failures=$((failures + 1))
  fi
done <<'EOF_CASES'
throws_esm|throws.js|throw new Error("plain boom");|error: plain boom
throws_cjs|throws_cjs.js|module.exports = 1; throw new Error("commonjs boom");|error: commonjs boom
undeclared_esm|strict.js|undeclared = 1;|ReferenceError: Can't find variable: undeclared
syntax_esm|syntax.js|let x = ;|error: Unexpected ;
EOF_CASES
grep -q "throws.js:1" "$work/throws_esm.err" || {
  printf 'throws_esm: no place in the report\n--- stderr:\n%s\n' "$(cat "$work/throws_esm.err")"
  failures=$((failures + 1))
}

# An entry with imports still loads through the loader, its file read once.
printf '%s\n' 'export const v = 2;' > dep.mjs
printf '%s\n' 'import { v } from "./dep.mjs"; console.log("v", v);' > with_import.js
check_run with_import 0 "v 2" "" with_import.js

exit $((failures > 0))
