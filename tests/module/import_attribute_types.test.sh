# Import attributes with a `type` the engine has no kind of its own for ("text", "toml"...) reach
# the module loader, which loads the file with that loader whatever its extension.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20

printf 'answer = 42\n' > settings.cfg
printf 'answer = 42\n' > data.toml

cat > as_toml.mjs <<'EOF2'
import settings from "./settings.cfg" with { type: "toml" };
console.log(settings.answer);
EOF2
check_run as_toml 0 "42" "" as_toml.mjs

cat > as_text.ts <<'EOF2'
import raw from "./data.toml" with { type: "text" };
console.log(JSON.stringify(raw));
EOF2
check_run as_text 0 '"answer = 42\n"' "" as_text.ts

# import()'s options as node 20 reads them: the attributes under `with` or the older `assert`, and
# a key other than `type` refused with node's error whatever the module (a file, JSON, a built-in).
printf 'export default 1;\n' > plain.mjs
printf '{"a":1}\n' > data.json
cat > dynamic_options.mjs <<'EOF2'
const cases = [
  ["./data.json", { with: { type: "json" } }],
  ["./data.json", { assert: { type: "json" } }],
  ["./data.json", { with: { type: "json", mode: "x" } }],
  ["./plain.mjs", { with: { mode: "x" } }],
  ["node:path", { assert: { mode: "y" } }],
  ["./plain.mjs", { with: { type: 1 } }],
  ["./plain.mjs", 1],
  ["./plain.mjs", { with: 1 }],
];
for (const [specifier, options] of cases) {
  try {
    const loaded = await import(specifier, options);
    console.log("ok", typeof loaded.default);
  } catch (e) {
    console.log(e.name, e.code, e.message);
  }
}
EOF2
check_run dynamic_options 0 'ok object
ok object
TypeError ERR_IMPORT_ATTRIBUTE_UNSUPPORTED Import attribute "mode" with value "x" is not supported
TypeError ERR_IMPORT_ATTRIBUTE_UNSUPPORTED Import attribute "mode" with value "x" is not supported
TypeError ERR_IMPORT_ATTRIBUTE_UNSUPPORTED Import attribute "mode" with value "y" is not supported
TypeError undefined Import attribute value must be a string
TypeError undefined The second argument to import() must be an object
TypeError undefined The '"'"'with'"'"' option of import() must be an object' "" dynamic_options.mjs

# `type: "json"` gives the JSON module node and the Web give: its default export only; without the
# attribute the runtime also names the top-level keys.
printf '{"a":1,"b":2}\n' > keys.json
cat > json_exports.mjs <<'EOF2'
const typed = await import("./keys.json", { with: { type: "json" } });
console.log(Object.keys(typed).join(","), typed.default.b);
EOF2
cat > json_plain.mjs <<'EOF2'
import * as plain from "./keys.json";
console.log(Object.keys(plain).join(","));
EOF2
check_run json_typed 0 "default 2" "" json_exports.mjs
check_run json_plain 0 "a,b,default" "" json_plain.mjs
echo 'import { a } from "./keys.json" with { type: "json" };' > json_named.mjs
check_run json_named 1 "" "The requested module './keys.json' does not provide an export named 'a'" json_named.mjs

# The registry keeps a module per path and type: an import with a `type` that loads the file
# otherwise (or "json", whose module has its default export only) is a module of its own, in either
# order and from static imports too; the same type again is the same module. The key's type mark
# shows nowhere (import.meta, the module's own imports).
printf 'export default 1;\nexport const url = import.meta.url;\n' > keyed.js
printf 'export default 2;\n' > keyed_late.js
printf 'import two from "./keyed_late.js";\nexport default two + 1;\nexport const url = import.meta.url;\n' > keyed_code.txt
cat > keyed_static.mjs <<'EOF2'
import text from "./keyed.js" with { type: "text" };
import * as code from "./keyed_plain.mjs";
export { text, code };
EOF2
printf 'export * from "./keyed.js";\nexport { default } from "./keyed.js";\n' > keyed_plain.mjs
cat > keyed.mjs <<'EOF2'
const status = (p) => p.then((m) => typeof m.default, (e) => e.name);
const { text, code } = await import("./keyed_static.mjs");
const again = await import("./keyed.js", { with: { type: "text" } });
console.log(typeof text, code.default, again.default === text, (await import("./keyed.js")).url === code.url);
console.log(code.url.endsWith("/keyed.js"));
// Both orders, started together.
console.log((await Promise.all([status(import("./keyed_late.js", { with: { type: "json" } })), status(import("./keyed_late.js"))])).join());
const typedFirst = await import("./keys.json", { with: { type: "json" } });
const plainAfter = await import("./keys.json");
console.log(Object.keys(typedFirst).join(), Object.keys(plainAfter).join());
const asCode = await import("./keyed_code.txt", { with: { type: "js" } });
console.log(asCode.default, asCode.url.endsWith("/keyed_code.txt"), typeof (await import("./keyed_code.txt", { with: { type: "text" } })).default);
EOF2
check_run keyed_by_type 0 'string 1 true true
true
SyntaxError,number
default a,b,default
3 true string' "" keyed.mjs

# A JSON module and require share the parsed file, whichever comes first, with the type or without.
printf '{"one": 1}\n' > shared_a.json
printf '{"one": 1}\n' > shared_b.json
printf 'const t = require("./shared_a.json"); t.one = "changed by require"; module.exports = t;\n' > shared_first.cjs
printf 'module.exports = require("./shared_b.json");\n' > shared_later.cjs
cat > shared_json.mjs <<'EOF2'
import { createRequire } from "node:module";
import later from "./shared_b.json" with { type: "json" };
const require = createRequire(import.meta.url);
const first = require("./shared_first.cjs");
const typed = (await import("./shared_a.json", { with: { type: "json" } })).default;
console.log(typed.one, typed === first, require("./shared_later.cjs") === later);
EOF2
check_run json_shared_with_require 0 "changed by require true true" "" shared_json.mjs

# A query the importer writes that looks like the loader's type mark is only a query: the file loads
# by its path (and by its `type` attribute, when given), its URL keeps the query as written.
printf 'export default 1;\nexport const url = import.meta.url;\n' > query.js
cat > user_query.mjs <<'EOF2'
import fromStatic, { url as staticURL } from "./query.js?kiv-import-type=json";
const cases = [
  ["./query.js?kiv-import-type=text", undefined],
  ["./query.js?kiv-import-type=text", { with: { type: "text" } }],
  ["./query.js?kiv-import-type=json", undefined],
  ["./query.js?kiv-import-type=", undefined],
  ["data:text/javascript,export default 1;//?kiv-import-type=json", undefined],
];
console.log(typeof fromStatic, staticURL.slice(staticURL.lastIndexOf("/")));
for (const [specifier, options] of cases) {
  const m = await import(specifier, options);
  console.log(typeof m.default, m.url === undefined ? "-" : m.url.slice(m.url.lastIndexOf("/")));
}
EOF2
check_run user_query_like_mark 0 'number /query.js?kiv-import-type=json
number /query.js?kiv-import-type=text
string -
number /query.js?kiv-import-type=json
number /query.js?kiv-import-type=
number -' "" user_query.mjs
[ "$failures" -eq 0 ]
