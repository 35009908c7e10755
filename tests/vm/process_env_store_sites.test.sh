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

exit $((failures > 0))
