# How macros are loaded: a generated entry module imports the macro module and registers the named
# function with `Kiv.registerMacro`; a name the module does not export fails the load; macros of
# "kiv" are read from the global `Kiv`; files loaded for a macro see the environment variables
# named KIV_... as fixed values.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# Kiv.registerMacro checks its arguments.
cat > register.js <<'EOF2'
const f = () => 1;
for (const args of [[], [1], ["1", f], [0, f], [2 ** 32 - 1, f], [-1, f], [7, 5], [7, {}]]) {
  try {
    Kiv.registerMacro(...args);
    console.log("ok");
  } catch (e) {
    console.log(e.message);
  }
}
console.log(Kiv.registerMacro(7, f), Kiv.registerMacro(7.9, () => 2), Object.keys(Kiv).includes("registerMacro"));
EOF2
check_run register 0 'Internal error registering macros: invalid args
Internal error registering macros: invalid args
Internal error registering macros: invalid args
Internal error registering macros: invalid id
Internal error registering macros: invalid id
Internal error registering macros: invalid id
Macro must be a function
Macro must be a function
undefined undefined false' "" register.js

cat > m.ts <<'EOF2'
export function str(s: string) { return s.toUpperCase() + "!"; }
export const notAFunction = 5;
EOF2

# A name the macro module does not export, or exports as something else, fails with the entry
# module's error; the file does not run.
cat > unexported.ts <<'EOF2'
import { nothing } from "./m.ts" with { type: "macro" };
console.log(nothing());
EOF2
check_run unexported 1 "" "Macro 'nothing' not found in '$work/m.ts'" unexported.ts
cat > not_function.ts <<'EOF2'
import { notAFunction } from "./m.ts" with { type: "macro" };
console.log(notAFunction());
EOF2
check_run not_function 1 "" "Macro must be a function" not_function.ts

# A file name with a quote works as any other.
cp m.ts "it's.ts"
cat > quoted.ts <<'EOF2'
import { str } from "./it's.ts" with { type: "macro" };
console.log(str("quoted"));
EOF2
check_run quoted 0 "QUOTED!" "" quoted.ts

# CommonJS macro modules: named exports and a function as module.exports (the default import).
printf 'exports.add = (a, b) => a + b;\n' > c.cjs
printf 'module.exports = function () { return "cjs default"; };\n' > d.cjs
cat > cjs.ts <<'EOF2'
import { add } from "./c.cjs" with { type: "macro" };
import d from "./d.cjs" with { type: "macro" };
console.log(add(2, 3), d());
EOF2
check_run cjs 0 "5 cjs default" "" cjs.ts

# A macro module that waits at its top level.
cat > tla_macro.ts <<'EOF2'
const ready = await new Promise((resolve) => setTimeout(() => resolve("after await"), 1));
export function later() { return ready; }
EOF2
cat > tla.ts <<'EOF2'
import { later } from "./tla_macro.ts" with { type: "macro" };
console.log(later());
EOF2
check_run tla 0 "after await" "" tla.ts

# Macros of "kiv" are the members of the global Kiv.
cat > from_kiv.ts <<'EOF2'
import { which } from "kiv" with { type: "macro" };
const found = which("sh");
console.log(typeof found, found === Kiv.which("sh"));
EOF2
check_run from_kiv 0 "string true" "" from_kiv.ts

# Files loaded for a macro have process.env.KIV_... fixed to the values at load time, and
# NODE_ENV/KIV_ENV ("development" when unset); other variables are read when the code runs.
cat > env_macro.ts <<'EOF2'
export function env() {
  process.env.KIV_MACRO_LEVEL = "changed";
  process.env.OTHER_LEVEL = "changed";
  return [process.env.KIV_MACRO_LEVEL, process.env.OTHER_LEVEL, process.env.NODE_ENV, process.env.KIV_ENV];
}
EOF2
cat > env.ts <<'EOF2'
import { env } from "./env_macro.ts" with { type: "macro" };
console.log(JSON.stringify(env()), process.env.KIV_MACRO_LEVEL);
EOF2
KIV_MACRO_LEVEL=three check_run env 0 '["three","changed","development","development"] changed' "" env.ts
KIV_ENV=production KIV_MACRO_LEVEL=three check_run env_production 0 '["three","changed","production","production"] changed' "" env.ts

# Files loaded for a macro resolve packages with the "macro" export condition; the program does not.
mkdir -p node_modules/cond
cat > node_modules/cond/package.json <<'EOF2'
{ "name": "cond", "exports": { "macro": "./for-macro.js", "default": "./plain.js" } }
EOF2
echo 'export const which = "macro condition";' > node_modules/cond/for-macro.js
echo 'export const which = "default condition";' > node_modules/cond/plain.js
cat > cond_macro.ts <<'EOF2'
import { which } from "cond";
export function picked() { return which; }
EOF2
cat > cond.ts <<'EOF2'
import { picked } from "./cond_macro.ts" with { type: "macro" };
import { which } from "cond";
console.log(picked(), "|", which);
EOF2
check_run condition 0 "macro condition | default condition" "" cond.ts

exit $((failures > 0))
