# import() of blob: URLs: the Blob's bytes are the module, its File name's extension or its MIME type
# picks the loader (TypeScript when neither says), and a revoked URL is not found.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > blob_import.mjs <<'JS'
const url = (parts, options) => URL.createObjectURL(options?.name ? new File(parts, options.name, options) : new Blob(parts, options));
const cases = [
  ["untyped is TypeScript", ["export const n: number = 1 + 1;"], undefined, (m) => m.n],
  ["application/javascript", ["export default 'js'"], { type: "application/javascript" }, (m) => m.default],
  ["text/javascript", ["export const v = 7;"], { type: "text/javascript; charset=utf-8" }, (m) => m.v],
  ["application/json", ['{"a": [1, 2]}'], { type: "application/json" }, (m) => m.default.a],
  ["text/plain is text", ["plain words"], { type: "text/plain" }, (m) => m.default],
  ["File name picks the loader", ['{"from": "name"}'], { name: "data.json" }, (m) => m.default.from],
];
for (const [name, parts, options, pick] of cases) {
  try {
    console.log(name, JSON.stringify(pick(await import(url(parts, options)))));
  } catch (e) {
    console.log(name, "failed", e.message);
  }
}
// A module that imports another Blob's module by its URL.
const inner = url(["export const inner = 'deep';"], { type: "application/javascript" });
const outer = await import(url([`export { inner } from "${inner}";`], { type: "application/javascript" }));
console.log("nested", outer.inner);
const revoked = url(["export default 1"]);
URL.revokeObjectURL(revoked);
await import(revoked).catch((e) => console.log("revoked", e.code));
await import(url(["export default ("])).catch(() => console.log("syntax error rejects"));
JS
want=$(cat <<'EOF2'
untyped is TypeScript 2
application/javascript "js"
text/javascript 7
application/json [1,2]
text/plain is text "plain words"
File name picks the loader "name"
nested deep
revoked ERR_MODULE_NOT_FOUND
syntax error rejects
EOF2
)
check_run blob_import 0 "$want" "" blob_import.mjs

exit $((failures > 0))
