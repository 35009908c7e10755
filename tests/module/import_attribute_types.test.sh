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

[ "$failures" -eq 0 ]
