# ShadowRealm, offered with --experimental-shadow-realm only: evaluate() runs in a global of its
# own (no runtime globals, its own Error.prepareStackTrace, stacks in the runtime's form, a console
# that writes where the thread's does); importValue() loads files through the runtime's loader,
# resolved from the importing file, with module state apart from the main realm's and shared
# between imports of one realm; built-in modules are refused with node's texts; errors cross the
# boundary as TypeErrors; realms nest.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

check 0 'undefined' -e 'console.log(typeof ShadowRealm)'

mkdir -p "$work/mods"
printf 'let count = 0;\nexport const next = () => count++;\nexport const where = () => import.meta.url;\n' >"$work/mods/counter.mjs"
printf 'export { next } from "./counter.mjs";\n' >"$work/mods/again.mjs"

cat >"$work/realm.mjs" <<'JS'
const realm = new ShadowRealm();
console.log(realm.evaluate("typeof process + ' ' + typeof require + ' ' + typeof Kiv"));
console.log(realm.evaluate("[1, 2].map((x) => x * 2).join()"));
Error.prepareStackTrace = () => "outer";
console.log(realm.evaluate("Error.prepareStackTrace = () => 'inner'; new Error('x').stack"));
Error.prepareStackTrace = undefined;
console.log(realm.evaluate("Error.prepareStackTrace = undefined; function named() { return new Error('x').stack.split('\\n')[1].trim().split(' ')[1]; } named()"));
realm.evaluate("console.log('from the realm', [1])");
const next = await realm.importValue("./mods/counter.mjs", "next");
const nextAgain = await realm.importValue("./mods/again.mjs", "next");
console.log(next(), nextAgain(), next());
const mine = await import("./mods/counter.mjs");
console.log("main realm", mine.next());
const where = await realm.importValue("./mods/counter.mjs", "where");
console.log(where().endsWith("/mods/counter.mjs"), where().startsWith("file://"));
for (const [specifier, name] of [["node:fs", "readFileSync"], ["fs", "readFileSync"], ["./mods/none.mjs", "x"], ["./mods/counter.mjs", "missing"]]) {
  try {
    await realm.importValue(specifier, name);
    console.log(specifier, "loaded");
  } catch (e) {
    console.log(specifier, e.constructor.name, /No such built-in module: node:fs|Cannot find package 'fs'|Cannot find module|exist/.test(e.message));
  }
}
try { realm.evaluate("throw new RangeError('bad')"); } catch (e) { console.log(e.constructor.name, e.message); }
console.log(realm.evaluate("new ShadowRealm().evaluate('6 * 7')"));
JS
check_kiv realm 0 'undefined undefined undefined
2,4
inner
named
from the realm [ 1 ]
0 1 2
main realm 0
true true
node:fs TypeError true
fs TypeError true
./mods/none.mjs TypeError true
./mods/counter.mjs TypeError true
TypeError bad
42' '' --experimental-shadow-realm "$work/realm.mjs"

exit $((failures > 0))
