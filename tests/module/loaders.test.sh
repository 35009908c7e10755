# The loaders of one file: data files (JSON by import attribute, JSON with comments, TOML, YAML,
# JSON5), text, file paths, tsconfig JSX and decorator settings, CommonJS detection, and errors that
# point at the file as written. `kiv run` on small fixtures; exit code, standard output exactly and a
# piece of standard error.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# Data files: the default export is the value, top-level keys are named exports.
mkdir data
cat > data/values.json <<'EOF'
{ "name": "kiv", "list": [1, 2, { "deep": true }], "default": "ignored-as-named" }
EOF
cp data/values.json data/values.notjson
cat > data/config.toml <<'EOF'
title = "cfg"
[server]
port = 8080
hosts = ["a", "b"]
EOF
cat > data/config.yaml <<'EOF'
name: yam
items:
  - one
  - two: 2
ratio: .inf
EOF
cat > data/config.json5 <<'EOF'
// comments, unquoted keys, trailing commas
{ answer: 42, hex: 0x10, text: 'single', nan: NaN, }
EOF
cat > data/settings.jsonc <<'EOF'
{
  // a comment
  "theme": "dark", /* another */
  "size": 3,
}
EOF
printf 'line one\nline "two"\n' > data/note.txt
: > data/empty.toml
cat > data.ts <<'EOF'
import values, { name, list } from "./data/values.json";
import toml, { server } from "./data/config.toml";
import yaml from "./data/config.yaml";
import json5 from "./data/config.json5";
import jsonc, { theme } from "./data/settings.jsonc";
import note from "./data/note.txt";
import raw from "./data/values.json?raw";
import empty from "./data/empty.toml";
console.log(name, list[2].deep, values.default);
console.log(toml.title, server.port, server.hosts.join("+"));
console.log(yaml.name, yaml.items[1].two, yaml.ratio);
console.log(json5.answer, json5.hex, json5.text, Number.isNaN(json5.nan));
console.log(jsonc.size, theme);
console.log(JSON.stringify(note), raw.startsWith("{ \"name\""));
console.log(JSON.stringify(empty));
EOF
check_run data 0 'kiv true ignored-as-named
cfg 8080 a+b
yam 2 Infinity
42 16 single true
3 dark
"line one\nline \"two\"\n" true
{}' "" data.ts

# The type attribute chooses the loader: JSON from a file of another name.
cat > attribute.ts <<'EOF'
import byAttribute from "./data/values.notjson" with { type: "json" };
console.log(byAttribute.name, byAttribute.list.length);
EOF
check_run json_attribute 0 "kiv 3" "" attribute.ts

# A file of no known kind imported by path gives its path.
printf 'bytes' > data/blob.bin
cat > asset.ts <<'EOF'
import where from "./data/blob.bin";
console.log(where.startsWith("/") && where.endsWith("/data/blob.bin"));
EOF
check_run asset 0 "true" "" asset.ts

# Bad data: the build message names the file, line and column; exit code 1.
printf 'title = "x"\nport = = 1\n' > bad.toml
cat > bad_data.ts <<'EOF'
import bad from "./bad.toml";
console.log(bad);
EOF
check_run bad_toml 1 "" "bad.toml:2:8" bad_data.ts
check_run bad_toml_text 1 "" "error: Unexpected =" bad_data.ts

# tsconfig.json JSX settings apply to the files of its folder: the classic runtime with its factory.
mkdir jsxapp
cat > jsxapp/tsconfig.json <<'EOF'
{
  // JSON with comments, as TypeScript reads it
  "compilerOptions": { "jsx": "react", "jsxFactory": "h", "jsxFragmentFactory": "Frag", }
}
EOF
cat > jsxapp/view.tsx <<'EOF'
const Frag = "frag";
function h(tag: any, props: any, ...children: any[]): string {
  return (tag === Frag ? "" : tag) + "[" + children.join(",") + "]";
}
console.log(<div><>{"a"}</><span /></div>);
EOF
check_run tsconfig_jsx 0 "div[[a],span[]]" "" jsxapp/view.tsx

# Decorators: tsconfig's experimentalDecorators gives the legacy form (target, key, descriptor).
mkdir legacy
cat > legacy/tsconfig.json <<'EOF'
{ "compilerOptions": { "experimentalDecorators": true } }
EOF
cat > legacy/deco.ts <<'EOF'
const seen: string[] = [];
function log(target: any, key: string, descriptor: PropertyDescriptor) {
  seen.push(typeof target + ":" + key + ":" + typeof descriptor.value);
}
class A { @log greet() { return "hi"; } }
console.log(seen.join(), new A().greet());
EOF
check_run decorators_legacy 0 "object:greet:function hi" "" legacy/deco.ts

# Without it, standard decorators: (value, context).
mkdir standard
cat > standard/deco.ts <<'EOF'
const seen: string[] = [];
function log(value: any, context: ClassMethodDecoratorContext) {
  seen.push(typeof value + ":" + context.kind + ":" + String(context.name));
}
class A { @log greet() { return "hi"; } }
console.log(seen.join(), new A().greet());
EOF
check_run decorators_standard 0 "function:method:greet hi" "" standard/deco.ts

# A thrown error in an imported TypeScript data consumer points at the authored line and column.
cat > shapes.ts <<'EOF'
import cfg from "./data/config.toml";
type Port = number;
const port: Port = cfg.server.port;
if (port > 80) {
    throw new RangeError("port " + port);
}
EOF
check_run thrown_ts 1 "" "shapes.ts:5:11" shapes.ts

# A CommonJS TypeScript file (its package is typed "commonjs") runs in the CommonJS wrapper; its thrown
# error still points at the authored line and column.
mkdir cjsapp
echo '{ "name": "cjsapp", "type": "commonjs" }' > cjsapp/package.json
cat > cjsapp/lib.ts <<'EOF'
type Add = (a: number, b: number) => number;
const add: Add = (a, b) => a + b;
module.exports = { add, where: __filename.endsWith("lib.ts") };
EOF
cat > cjsapp/main.ts <<'EOF'
const lib = require("./lib.ts");
interface Shown { sum: number }
const shown: Shown = { sum: lib.add(2, 3) };
console.log(shown.sum, lib.where, typeof module, typeof exports);
    throw new Error("from commonjs");
EOF
check_run commonjs_ts 1 "5 true object object" "cjsapp/main.ts:5:11" cjsapp/main.ts

# A syntax error in a module is a build message at its line and column; exit code 1.
cat > broken.tsx <<'EOF'
const ok = 1;
const view = <div>{ok</div>;
EOF
check_run syntax_tsx 1 "" "broken.tsx:2:23" broken.tsx

# Import `type` attributes: any extension takes the loader the type names; a type no loader has
# keeps the extension's loader. import() takes the loader a type names too.
mkdir typed
printf 'export const x = 1;\n' > typed/plain.js
printf '# Title\n' > typed/notes.md
printf 'answer = 42\n' > typed/settings.cfg
printf 'a: 1\nb: [x, y]\n' > typed/conf.txt
printf '{ // comment\n  a: 1,\n}\n' > typed/conf.cfg
printf 'export default 7;\nexport const y = 2;\n' > typed/lib.js
printf '{"k": 3}\n' > typed/data.json
cat > typed_static.mjs <<'EOF'
import js from "./typed/plain.js" with { type: "text" };
import md from "./typed/notes.md" with { type: "text" };
import toml from "./typed/settings.cfg" with { type: "toml" };
import yaml from "./typed/conf.txt" with { type: "yaml" };
import json5 from "./typed/conf.cfg" with { type: "json5" };
import jsonc from "./typed/conf.cfg" with { type: "jsonc" };
console.log(JSON.stringify([js, md, toml.answer, yaml, json5, jsonc]));
EOF
check_run typed_static 0 '["export const x = 1;\n","# Title\n",42,{"a":1,"b":["x","y"]},{"a":1},{"a":1}]' "" typed_static.mjs
cat > typed_unknown.ts <<'EOF'
import lib, { y } from "./typed/lib.js" with { type: "weird" };
import data from "./typed/data.json" with { type: "weird" };
console.log(JSON.stringify([lib, y, data]));
EOF
check_run typed_unknown 0 '[7,2,{"k":3}]' "" typed_unknown.ts
cat > typed_dynamic.mjs <<'EOF'
const text = await import("./typed/plain.js", { with: { type: "text" } });
const toml = await import("./typed/settings.cfg", { with: { type: "toml" } });
console.log(JSON.stringify([text.default, toml.default.answer]));
EOF
check_run typed_dynamic 0 '["export const x = 1;\n",42]' "" typed_dynamic.mjs

exit $((failures > 0))
