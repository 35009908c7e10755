# Imports the transpiler adds (the automatic JSX runtime, runtime helpers) go after the directive
# prologue, which would otherwise stop being one; with one part per statement (tree shaking) too.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > order.js <<'EOF2'
const rows = [
  ['"use client"; export const A = () => <div/>;', "tsx"],
  ["'use client'\n'use strict'\nexport const A = () => <div/>;", "tsx"],
  ['"use client"; class Q {} export const A = () => <p/>; export default Q', "tsx"],
  ['"use client";', "tsx"],
  ['export const A = () => <div/>; "no directive after code";', "tsx"],
];
for (const treeShaking of [false, true]) {
  const t = new Kiv.Transpiler({ loader: "tsx", treeShaking });
  for (const [code] of rows) {
    const lines = t.transformSync(code).split("\n").filter(l => l.trim() !== "");
    console.log(treeShaking, lines.slice(0, 3).map(l => l.slice(0, 16)).join(" | "));
  }
}
EOF2
want='false "use client"; | import { jsxDEV  | export const A =
false "use client"; | import { jsxDEV  | export const A =
false "use client"; | import { jsxDEV  | class Q {
false "use client";
false import { jsxDEV  | export const A =
true "use client"; | import { jsxDEV  | export const A =
true "use client"; | import { jsxDEV  | export const A =
true "use client"; | import { jsxDEV  | class Q {
true "use client";
true import { jsxDEV  | export const A ='
check_kiv order 0 "$want" "" order.js

exit $((failures > 0))
