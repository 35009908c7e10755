# process.env writes from a store site that has already run are still converted to strings and kept
# in the environment (a cached store used to skip both). Each row prints typeof and value after a
# loop of writes through one site.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > sites.js <<'JS'
const byName = (v) => { process.env.KIV_SITE_A = v; };
const byKey = (k, v) => { process.env[k] = v; };
const defined = (v) => { Object.defineProperty(process.env, "KIV_SITE_C", { value: v, writable: true, enumerable: true, configurable: true }); };
for (let i = 0; i < 200; i++) { byName(i); byKey("KIV_SITE_B", i % 2 === 0); defined(i * 2); }
for (const name of ["KIV_SITE_A", "KIV_SITE_B", "KIV_SITE_C"])
  console.log(name, typeof process.env[name], process.env[name]);
// A delete then a write from the hot site adds the variable back.
delete process.env.KIV_SITE_A;
byName(null);
console.log(typeof process.env.KIV_SITE_A, process.env.KIV_SITE_A, Object.keys(process.env).includes("KIV_SITE_A"));
JS
check_run sites 0 "KIV_SITE_A string 199
KIV_SITE_B string false
KIV_SITE_C string 398
string null true" "" sites.js

# Only plain variables can be defined, and symbol keys name none, as in node.
cat > descriptors.js <<'JS'
const env = process.env;
const attempt = (f) => { try { f(); return "ok"; } catch (e) { return `${e.name} ${e.code ?? ""}`.trim() + ": " + e.message; } };
console.log(attempt(() => Object.defineProperty(env, "KIV_D1", { value: "x" })));
console.log(attempt(() => Object.defineProperty(env, "KIV_D2", { get() { return "g"; } })));
console.log(attempt(() => Object.defineProperty(env, "KIV_D3", { enumerable: false })));
console.log(attempt(() => Object.defineProperty(env, "KIV_D4", {})), env.KIV_D1, env.KIV_D4);
const s = Symbol("s");
console.log(attempt(() => { env[s] = 1; }), env[s], s in env, delete env[s], attempt(() => { env.KIV_D5 = s; }));
JS
check_run descriptors 0 "TypeError ERR_INVALID_OBJECT_DEFINE_PROPERTY: 'process.env' only accepts a configurable, writable, and enumerable data descriptor
TypeError ERR_INVALID_OBJECT_DEFINE_PROPERTY: 'process.env' does not accept an accessor(getter/setter) descriptor
TypeError ERR_INVALID_OBJECT_DEFINE_PROPERTY: 'process.env' only accepts a configurable, writable, and enumerable data descriptor
ok undefined undefined
TypeError: Cannot convert a symbol to a string undefined false true TypeError: Cannot convert a symbol to a string" "" descriptors.js

exit $((failures > 0))
