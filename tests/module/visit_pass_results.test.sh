# Programs whose results depend on how the visit pass rewrites them, run by kiv and compared with the
# output node gives for the same files: block-level functions in sloppy code and the names of
# anonymous default exports and classes.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# A sloppy-mode block function is also a binding of the enclosing function once its block ran.
cat > blocks.cjs <<'JS'
{ function inBlock() { return "block"; } }
label: function labelled() { return "label"; }
console.log(typeof inBlock, inBlock(), typeof labelled);
function outer() {
  if (true) { function twice() { return 1; } function twice() { return 2; } }
  if (false) { function never() {} }
  return [twice(), typeof never].join();
}
console.log(outer());
let shadowed = "let";
{ function shadowed() {} }
console.log(shadowed);
function strict() { "use strict"; { function inner() {} } return typeof inner; }
console.log(strict());
function early() { const before = typeof later; { function later() {} } return before + "," + typeof later; }
console.log(early());
JS
check_run block_functions 0 "function block function
2,undefined
let
undefined
undefined,function" "" blocks.cjs

# check_three_ways <name> <lines each run prints>, the program on standard input: it runs as written,
# then transpiled with minified syntax and identifiers, then with everything minified, and each run
# must print the same lines.
check_three_ways() {
  {
    echo 'const source = `'
    cat
    cat <<'JS'
`;
(0, eval)(source);
for (const minify of [{ syntax: true, identifiers: true }, true])
  (0, eval)(new Kiv.Transpiler({ loader: "js", minify }).transformSync(source));
JS
  } > "$1.cjs"
  check_run "$1" 0 "$(printf '%s\n%s\n%s' "$2" "$2" "$2")" "" "$1.cjs"
}

# A parameter of the same name keeps a block function in its block, also when the Transpiler minifies
# identifiers (it gives block functions a var twin then).
check_three_ways parameter_names "number
number
number
number
function 1" <<'JS'
(function (x) { { function x() {} } console.log(typeof x); })(1);
(function (x) { if (true) { function x() {} } console.log(typeof x); })(1);
((x) => { { function x() {} } console.log(typeof x); })(1);
(function ({ x }) { { function x() {} } console.log(typeof x); })({ x: 1 });
(function (y) { { function x() {} } console.log(typeof x, y); })(1);
JS

# A block function named `arguments` replaces the arguments object, one named like a catch
# parameter is the function's binding after the catch block (the parameter keeps its value inside),
# and one inside `with` leaves the object's property alone; also with minified identifiers.
check_three_ways block_function_twins "function
number
function
function
2
undefined
function 1" <<'JS'
(function () { { function arguments() {} } console.log(typeof arguments); })();
(function () { try { throw 1; } catch (e) { { function e() {} } console.log(typeof e); } console.log(typeof e); })();
(function () { try { throw 1; } catch (e) { if (true) { function e() {} } } console.log(typeof e); })();
(function () { try { throw 1; } catch (e) { var e = 2; console.log(e); } console.log(typeof e); })();
(function () { var o = { f: 1 }; with (o) { { function f() {} } } console.log(typeof f, o.f); })();
JS

# A function declared in a switch case is ready in every case from the switch's entry on, in strict
# code too; in sloppy code the function's binding gets it only once its own case ran.
check_three_ways switch_functions "f
g undefined
g function
2" <<'JS'
(function (v) { "use strict"; let r; switch (v) { case 1: function f() { return "f"; } case 2: r = f(); } console.log(r); })(2);
(function (v) { let r; switch (v) { case 1: function g() { return "g"; } case 2: r = g(); } console.log(r, typeof g); })(2);
(function (v) { let r; switch (v) { case 1: function g() { return "g"; } case 2: r = g(); } console.log(r, typeof g); })(1);
(function (v) { switch (v) { case 1: function h() { return 1; } default: function h() { return 2; } } console.log(h()); })(1);
JS

# An anonymous default-exported function is named "default".
echo 'export default function () { return "called"; }' > default_function.mjs
echo 'export default function* () { yield 1; yield 2; }' > default_generator.mjs
echo 'export default async function () { return 3; }' > default_async.mjs
echo 'export default function named() {}' > default_named.mjs
cat > names.mjs <<'JS'
import fn from "./default_function.mjs";
import gen from "./default_generator.mjs";
import run from "./default_async.mjs";
import named from "./default_named.mjs";
console.log(fn.name, fn(), gen.name, [...gen()].join(), run.name, named.name);
console.log(await run());
console.log(fn, gen);
JS
check_run default_names 0 "default called default 1,2 default named
3
[Function: default] [GeneratorFunction: default]" "" names.mjs

# Static code of an unnamed class sees the class as `this` and the class keeps its binding's name.
echo 'export default class { static y = this; static n = this.name; }' > default_class.mjs
cat > classes.mjs <<'JS'
import cls from "./default_class.mjs";
const F = class { static n = this.name; static self = this; static { this.block = this.name; } };
const o = { H: class { static n = this.name; } };
class Named { static n = this.name; static self = this; }
console.log(F.n, F.self === F, F.block, o.H.n, (class { static x = this; }).x.name === "");
console.log(cls.name, cls.y === cls, cls.n, Named.n, Named.self === Named);
JS
check_run class_names 0 "F true F H true
default true default Named true" "" classes.mjs

# A tag is no call that the hot-reload rewrite may drop: the call after it still runs.
cat > hot_tag.mjs <<'JS'
try { import.meta.hot.accept`x`; } catch (e) { console.log("threw", e.constructor.name); }
console.log("after");
JS
check_run hot_method_tag 0 "threw TypeError
after" "" hot_tag.mjs

exit $((failures > 0))
