# kiv:test's named exports: every own string key of the test-runner object when the module is
# first imported, hidden keys too, getters read with the object as `this`, a key whose getter throws
# left out without failing the import, and "default" the live object itself.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat >exports.mjs <<'JS'
const runner = Kiv.jest("/probe.test.js");
Object.defineProperty(runner, "hiddenExport", { value: 7, enumerable: false });
Object.defineProperty(runner, "throwing", { get() { throw new Error("boom"); }, enumerable: true, configurable: true });
Object.defineProperty(runner, "seesRunner", { get() { return this === runner; }, enumerable: true, configurable: true });
runner[Symbol("keyed")] = 1;
const ns = await import("kiv:test");
console.log(ns.hiddenExport, "throwing" in ns, ns.seesRunner, ns.default === runner, ns.describe === runner.describe,
  Object.keys(ns).filter((key) => typeof key !== "string").length);
JS
check_kiv exports 0 "7 false true true true 0" "" exports.mjs

exit $((failures > 0))
