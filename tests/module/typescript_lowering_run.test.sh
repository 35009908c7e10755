# TypeScript forms the transpiler folds or lowers, run through the loader: enum members initialised
# from constant expressions keep the automatic numbering, namespace member chains read the right
# values, and `using` declarations in for-of heads and switch cases dispose their resources in order.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > enums.ts <<'EOF'
enum Flags { None = 0, A = 1 << 0, B = 1 << 1, AB = A | B, Next }
enum S { P = "p", Q = `${P}q`, R = P + "r" }
const enum C { K = 4, L = K * 2 }
enum D { A = C.L + 1, B }
namespace NS { export enum E { X = 1 << 4 } export namespace In { export enum F { Y = "y" } } }
console.log(Flags.A, Flags.B, Flags.AB, Flags.Next, Flags[3], Flags[4]);
console.log(S.Q, S.R, D.A, D.B, D[10], NS.E.X, NS.In.F.Y);
const K = 2;
enum G { A = K, B, C = `k${K}` }
console.log(G.A, G.B, G.C);
EOF
check_run enums 0 "1 2 3 4 AB Next
pq pr 9 10 B 16 y
2 3 k2" "" enums.ts

cat > using.ts <<'EOF'
const log: string[] = [];
class R {
  constructor(public n: number) {}
  [Symbol.dispose]() { log.push("dispose " + this.n); }
}
for (using r of [new R(1), new R(2)]) log.push("use " + r.n);
function pick(k: number) {
  switch (k) {
    case 1: log.push("one"); break;
    case 2:
      using x = new R(20);
      log.push("two " + x.n);
      break;
  }
}
pick(2);
pick(1);
try {
  for (using r of [new R(3)]) throw new Error("thrown " + r.n);
} catch (e) {
  log.push((e as Error).message);
}
class A {
  constructor(public n: number) {}
  async [Symbol.asyncDispose]() { log.push("async dispose " + this.n); }
}
async function run() {
  for (await using a of [new A(4)]) log.push("use " + a.n);
}
await run();
console.log(log.join(", "));
EOF
check_run using 0 "use 1, dispose 1, use 2, dispose 2, two 20, dispose 20, one, dispose 3, thrown 3, use 4, async dispose 4" "" using.ts

cat > loops.mjs <<'EOF'
const log = [];
const res = (n) => ({ n, [Symbol.dispose]() { log.push("d" + n); } });
for (using a = res(1), b = res(2); log.length < 2; ) log.push("body" + a.n + b.n);
outer: for (using c = res(3); ; ) {
  for (;;) {
    if (log.length > 6) break outer;
    log.push("i");
    continue outer;
  }
}
label: { using d = res(4); log.push("in"); }
console.log(log.join(","));
EOF
check_run loops 0 "body12,body12,d2,d1,i,i,i,d3,in,d4" "" loops.mjs

# module.require is the file's require: relative to the file, with the same cache.
mkdir -p lib
echo 'exports.n = 7;' > lib/b.js
echo 'const b = module.require("./b"); module.exports = b.n + (module.require("./b") === b ? 1 : 0);' > lib/a.js
echo 'console.log(require("./lib/a"));' > main.cjs
check_run module_require 0 "8" "" main.cjs
# A file whose only CommonJS feature is module.require is still CommonJS.
echo 'exports.v = "dep";' > dep.cjs
echo 'console.log(module.require("./dep.cjs").v);' > only_module_require.js
check_run only_module_require 0 "dep" "" only_module_require.js

# A CommonJS file with JSX on the automatic runtime takes the runtime's functions through require.
mkdir -p node_modules/react
echo 'exports.jsxDEV = (type, props) => type + ":" + JSON.stringify(props); exports.jsx = exports.jsxDEV;' > node_modules/react/jsx-dev-runtime.js
cp node_modules/react/jsx-dev-runtime.js node_modules/react/jsx-runtime.js
echo 'console.log(typeof module, <b n={1} />);' > cjs_jsx.jsx
check_run cjs_jsx 0 'object b:{"n":1}' "" cjs_jsx.jsx

exit $((failures > 0))
