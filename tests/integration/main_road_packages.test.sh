# Packages in node_modules as a program uses them: "exports" conditions (import versus require,
# nested conditions), subpath exports and patterns, a null target, package "imports", "main" without
# an extension, a scoped ES module package, blocked deep imports and tsconfig.json "paths".
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

mkdir -p node_modules/dual/esm node_modules/dual/cjs node_modules/dual/feat node_modules/dual/private \
  node_modules/legacy/lib node_modules/@scope/tool/dist
cat > node_modules/dual/package.json <<'EOF'
{
  "name": "dual",
  "exports": {
    ".": { "types": "./index.d.ts", "import": "./esm/index.mjs", "require": "./cjs/index.cjs" },
    "./feature": { "node": { "import": "./feat/node.mjs", "default": "./feat/node.cjs" }, "default": "./feat/other.js" },
    "./parts/*": "./feat/*.js",
    "./parts/secret": null,
    "./package.json": "./package.json"
  },
  "imports": { "#shared": { "require": "./cjs/shared.cjs", "import": "./esm/shared.mjs" } }
}
EOF
echo 'import shared from "#shared"; export const form = "esm"; export const via = shared; export default "dual-esm";' > node_modules/dual/esm/index.mjs
echo 'export default "shared-esm";' > node_modules/dual/esm/shared.mjs
echo 'exports.form = "cjs"; exports.same = require("#shared");' > node_modules/dual/cjs/index.cjs
echo 'module.exports = "shared";' > node_modules/dual/cjs/shared.cjs
echo 'export const feature = "node-import";' > node_modules/dual/feat/node.mjs
echo 'exports.feature = "node-require";' > node_modules/dual/feat/node.cjs
echo 'exports.feature = "other";' > node_modules/dual/feat/other.js
echo 'exports.part = "alpha";' > node_modules/dual/feat/alpha.js
echo 'exports.part = "secret";' > node_modules/dual/feat/secret.js
echo 'module.exports = "private";' > node_modules/dual/private/x.js
echo '{ "name": "legacy", "version": "1.2.3", "main": "lib/main" }' > node_modules/legacy/package.json
echo 'exports.name = "legacy"; exports.helper = require("./helper").h;' > node_modules/legacy/lib/main.js
echo 'exports.h = "helped";' > node_modules/legacy/lib/helper.js
echo '{ "name": "@scope/tool", "type": "module", "main": "./dist/index.js" }' > node_modules/@scope/tool/package.json
echo 'export const tool = "scoped"; export const inside = import.meta.url.includes("/node_modules/@scope/tool/dist/");' > node_modules/@scope/tool/dist/index.js

cat > main.ts <<'EOF'
import { createRequire } from "node:module";
import dual, { form, via } from "dual";
import { feature } from "dual/feature";
import legacy from "legacy";
import { tool, inside } from "@scope/tool";
import pkgJson from "dual/package.json" with { type: "json" };
const require = createRequire(import.meta.url);
console.log("import", dual, form, via, feature);
console.log("require", require("dual").form, require("dual").same, require("dual/feature").feature);
console.log("pattern", require("dual/parts/alpha").part, (await import("dual/parts/alpha")).part);
console.log("main", legacy.name, legacy.helper, require("legacy/lib/helper").h, require("legacy/package.json").version);
console.log("scoped", tool, inside, pkgJson.name);
EOF
agree conditions 0 "import dual-esm esm shared-esm node-import
require cjs shared node-require
pattern alpha alpha
main legacy helped helped 1.2.3
scoped scoped true dual" "" main.ts

# Paths the "exports" map does not list, or lists as null, are refused with node's
# ERR_PACKAGE_PATH_NOT_EXPORTED, whether the file exists or not.
cat > blocked.mjs <<'EOF'
import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
for (const spec of ["dual/private/x.js", "dual/parts/secret", "dual/esm/index.mjs", "dual/nothing"]) {
  const viaImport = await import(spec).then(() => "loaded", (e) => e.code);
  let viaRequire;
  try { require(spec); viaRequire = "loaded"; } catch (e) { viaRequire = e.code; }
  console.log(spec, viaImport, viaRequire);
}
EOF
check_run blocked 0 "dual/private/x.js ERR_PACKAGE_PATH_NOT_EXPORTED ERR_PACKAGE_PATH_NOT_EXPORTED
dual/parts/secret ERR_PACKAGE_PATH_NOT_EXPORTED ERR_PACKAGE_PATH_NOT_EXPORTED
dual/esm/index.mjs ERR_PACKAGE_PATH_NOT_EXPORTED ERR_PACKAGE_PATH_NOT_EXPORTED
dual/nothing ERR_PACKAGE_PATH_NOT_EXPORTED ERR_PACKAGE_PATH_NOT_EXPORTED" "" blocked.mjs
echo 'import x from "dual/private/x.js"; console.log(x);' > blocked-static.ts
check_run blocked_static 1 "" "Package subpath './private/x.js' is not defined by \"exports\" in $work/node_modules/dual/package.json imported from $work/blocked-static.ts" blocked-static.ts

# tsconfig.json "paths": a wildcard, an exact name, a fallback list whose first target is missing;
# found from a file in a sub-folder too, and packages still found beside them.
mkdir -p src/util sub
cat > tsconfig.json <<'EOF'
{
  "compilerOptions": {
    "baseUrl": ".",
    "paths": {
      "@app/*": ["src/*"],
      "~utils": ["src/util/index.ts"],
      "fallback/*": ["missing/*", "src/util/*"]
    }
  }
}
EOF
echo 'export const conf: string = "app-config";' > src/config.ts
echo 'export const util: string = "utils"; export { other } from "./other";' > src/util/index.ts
echo 'export const other: string = "other";' > src/util/other.ts
cat > paths.ts <<'EOF'
import { conf } from "@app/config";
import { util } from "~utils";
import { other } from "fallback/other";
import { form } from "dual";
console.log(conf, util, other, form);
EOF
check_run tsconfig_paths 0 "app-config utils other esm" "" paths.ts
echo 'import { conf } from "@app/config"; console.log("from sub", conf);' > sub/deeper.ts
check_run tsconfig_paths_sub_folder 0 "from sub app-config" "" sub/deeper.ts
echo 'import "@app/absent";' > absent.ts
check_run tsconfig_paths_missing 1 "" "Cannot find module '@app/absent'" absent.ts

# A tsconfig.json that extends another (comments, trailing commas): "paths" and "baseUrl" of the
# base, relative to the base's folder, and JSX names of both, for a file in a sub-folder.
mkdir -p extends/configs extends/app/src/lib extends/app/nested
cat > extends/configs/base.json <<'EOF'
{
  // comments and trailing commas, as tsc accepts them
  "compilerOptions": {
    "baseUrl": "../app",
    "paths": { "@lib/*": ["src/lib/*"], },
    "jsx": "react",
    "jsxFactory": "h",
  },
}
EOF
echo '{ "extends": "../configs/base.json", "compilerOptions": { "jsxFragmentFactory": "F" } }' > extends/app/tsconfig.json
echo 'export const lib: string = "from lib";' > extends/app/src/lib/util.ts
cat > extends/app/nested/view.tsx <<'EOF'
import { lib } from "@lib/util";
const F = "frag";
function h(tag: any, _p: any, ...c: any[]): string { return `${tag}(${c.join(",")})`; }
console.log(lib, <b>{lib}</b>, <>{1}</>);
EOF
check_run tsconfig_extends 0 "from lib b(from lib) frag(1)" "" extends/app/nested/view.tsx

# The program's own package: its name reaches its "exports" (self-reference), "#" names its "imports".
mkdir -p self/src
echo '{ "name": "my-app", "type": "module", "exports": { ".": "./src/index.js", "./util": "./src/util.js" }, "imports": { "#cfg": "./src/config.js" } }' > self/package.json
echo 'export const util = "self util";' > self/src/util.js
echo 'export const cfg = "cfg";' > self/src/config.js
echo 'export const main = "self main";' > self/src/index.js
echo 'import { util } from "my-app/util"; import { main } from "my-app"; import { cfg } from "#cfg"; console.log(util, main, cfg);' > self/src/app.js
agree self_reference 0 "self util self main cfg" "" self/src/app.js

# A package linked into two node_modules folders is one module, found at its real path (as node);
# --preserve-symlinks keeps the link paths, so it loads twice.
mkdir -p linked/packages/shared linked/app/node_modules linked/app2/node_modules
echo '{ "name": "shared", "main": "index.js" }' > linked/packages/shared/package.json
echo 'globalThis.loads = (globalThis.loads || 0) + 1; exports.where = __filename;' > linked/packages/shared/index.js
ln -s ../../packages/shared linked/app/node_modules/shared
ln -s ../../packages/shared linked/app2/node_modules/shared
echo 'exports.viaApp2 = require("shared");' > linked/app2/index.js
cat > linked/app/main.cjs <<'EOF'
const a = require("shared");
const b = require("../app2");
console.log(a.where.includes("/packages/shared/"), a === b.viaApp2, globalThis.loads);
EOF
agree symlinked_package 0 "true true 1" "" linked/app/main.cjs
check_kiv preserve_symlinks 0 "false false 2" "" --preserve-symlinks linked/app/main.cjs

# The runtime's own condition comes before "default"; --conditions adds the user's, ahead of it.
mkdir -p node_modules/cond
echo '{ "name": "cond", "exports": { "custom": "./custom.js", "kiv": "./kiv.js", "default": "./default.js" } }' > node_modules/cond/package.json
for name in custom kiv default; do echo "module.exports = \"$name\";" > "node_modules/cond/$name.js"; done
# (Not named cond.ts: with "baseUrl" a bare "cond" finds ./cond.ts before node_modules, as in tsc.)
echo 'import c from "cond"; console.log(c, require("cond"));' > conditions.ts
check_kiv condition_runtime 0 "kiv kiv" "" conditions.ts
check_kiv condition_custom 0 "custom custom" "" --conditions=custom conditions.ts
check_kiv condition_custom_run 0 "custom custom" "" --conditions custom run conditions.ts

exit $((failures > 0))
