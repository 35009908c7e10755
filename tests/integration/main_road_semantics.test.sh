# What a program means survives the transpiler: reads that only throw (a binding in its dead zone,
# `this` before `super()`) stay even when their value is unused, assignments to constants and
# imports run and throw their TypeError, and a CommonJS module's `this` is its exports object, also
# as eval sees it and after `exports` is reassigned. node prints the same.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

cat > sem.cjs <<'EOF'
const t = (name, f) => { try { console.log(name + " " + f()); } catch (e) { console.log(name + " " + e.constructor.name); } };
t("dead zone read", () => { { x; let x; } return "no error"; });
t("dead zone typeof", () => { { typeof y; let y; } return "no error"; });
t("dead zone class", () => { { void K; class K {} } return "no error"; });
t("dead zone in a closure", () => { const read = () => { z; }; read(); let z; return "no error"; });
t("this before super", () => { class A {} class B extends A { constructor() { this; super(); } } new B(); return "no error"; });
t("constant assigned", () => { const c = 1; c = 2; });
t("constant destructured", () => { const c = 1; [c] = [2]; });
t("constant for-of", () => { for (const v of [1]) v++; });
t("eval this", () => eval("this") === module.exports && this === module.exports);
EOF
agree commonjs 0 "dead zone read ReferenceError
dead zone typeof ReferenceError
dead zone class ReferenceError
dead zone in a closure ReferenceError
this before super ReferenceError
constant assigned TypeError
constant destructured TypeError
constant for-of TypeError
eval this true" "" sem.cjs

# A CommonJS body's `this` stays the first exports object when `exports` is given another value.
cat > reassigned.cjs <<'EOF'
const first = module.exports;
exports = 5;
console.log(this === first, typeof this, eval("this") === first);
EOF
agree commonjs_exports_reassigned 0 "true object true" "" reassigned.cjs

cat > lib.mjs <<'EOF'
export let x = 1;
export default 0;
EOF
cat > sem.mjs <<'EOF'
import { x } from "./lib.mjs";
import * as ns from "./lib.mjs";
const t = (name, f) => { try { console.log(name + " " + f()); } catch (e) { console.log(name + " " + e.constructor.name); } };
t("import assigned", () => { x = 2; });
t("namespace member assigned", () => { ns["x"] = 2; });
t("dead zone at the top", () => later);
const later = 1;
EOF
agree module 0 "import assigned TypeError
namespace member assigned TypeError
dead zone at the top ReferenceError" "" sem.mjs

exit $((failures > 0))
