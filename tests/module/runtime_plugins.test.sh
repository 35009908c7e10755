# Runtime plugins through `kiv run`: Kiv.plugin with onResolve/onLoad (filters, namespaces, promises),
# builder.module virtual modules, the loader values of load results, and the errors of bad plugin
# results and registrations with their exact texts.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# "virtual:hello" reaches the resolve callbacks of the namespace "virtual" with the path "hello"; the
# answer names the namespace "gen", whose load callback answers with TypeScript text, transpiled with
# the "ts" loader.
cat > namespaced.mjs <<'EOF'
Kiv.plugin({
  setup(build) {
    build.onResolve({ filter: /.*/, namespace: "virtual" }, args => ({ path: args.path, namespace: "gen" }));
    build.onLoad({ filter: /.*/, namespace: "gen" }, args => ({
      contents: `export const who: string = ${JSON.stringify(args.path)}; export default 40 + 2;`,
      loader: "ts",
    }));
  },
});
const m = await import("virtual:hello");
console.log(m.who, m.default);
EOF
check_run namespaced 0 "hello 42" "" namespaced.mjs

# builder.module: a virtual module from a function, imported by its id; re-registering replaces it.
cat > virtual.mjs <<'EOF'
Kiv.plugin({
  setup(builder) {
    builder.module("my-virtual", () => ({ exports: { a: 1, default: "d" }, loader: "object" }));
  },
});
const first = await import("my-virtual");
console.log(first.a, first.default);
Kiv.plugin({ setup(builder) { builder.module("my-virtual", () => ({ contents: "export const a = 2;", loader: "js" })); } });
const second = await import("my-virtual");
console.log(second.a, "default" in second);
EOF
check_run virtual 0 "1 d
2 false" "" virtual.mjs

# onLoad answering with a promise makes the import wait; "object" exports, JSON text, TOML and bytes
# read as Latin-1.
cat > values.mjs <<'EOF'
Kiv.plugin({
  setup(build) {
    build.onResolve({ filter: /.*/, namespace: "v" }, args => ({ path: args.path, namespace: "v" }));
    build.onLoad({ filter: /^later$/, namespace: "v" }, () => new Promise(resolve => setTimeout(() => resolve({ contents: "export default 'waited'" }), 5)));
    build.onLoad({ filter: /^obj$/, namespace: "v" }, () => ({ loader: "object", exports: { a: 1, "b-c": 2 } }));
    build.onLoad({ filter: /^data$/, namespace: "v" }, () => ({ loader: "json", contents: '{"x": [1, 2]}' }));
    build.onLoad({ filter: /^conf$/, namespace: "v" }, () => ({ loader: "toml", contents: 'name = "kiv"' }));
    build.onLoad({ filter: /^bytes$/, namespace: "v" }, () => ({ contents: new Uint8Array([0x65, 0x78, 0x70, 0x6f, 0x72, 0x74, 0x20, 0x64, 0x65, 0x66, 0x61, 0x75, 0x6c, 0x74, 0x20, 0x22, 0xc3, 0xa9, 0x22]) }));
  },
});
console.log((await import("v:later")).default);
const obj = await import("v:obj");
console.log(obj.a, obj["b-c"], "default" in obj);
console.log(JSON.stringify((await import("v:data")).default));
console.log((await import("v:conf")).default.name);
const text = (await import("v:bytes")).default;
console.log(text.length, text.charCodeAt(0).toString(16), text.charCodeAt(1).toString(16));
EOF
check_run values 0 "waited
1 2 false
{\"x\":[1,2]}
kiv
2 c3 a9" "" values.mjs

# Bad answers and registrations: the texts scripts see.
cat > errors.mjs <<'EOF'
const show = async (what, fn) => {
  try { await fn(); console.log(what, "no error"); } catch (e) { console.log(what, e.constructor.name, e.message); }
};
Kiv.plugin({
  setup(build) {
    build.onResolve({ filter: /.*/, namespace: "bad" }, args => ({ path: args.path, namespace: "bad" }));
    build.onLoad({ filter: /^css$/, namespace: "bad" }, () => ({ contents: "", loader: "css" }));
    build.onLoad({ filter: /^number$/, namespace: "bad" }, () => 5);
    build.onLoad({ filter: /^nocontents$/, namespace: "bad" }, () => ({ contents: 5 }));
    build.onLoad({ filter: /^exports$/, namespace: "bad" }, () => ({ loader: "object", exports: 5 }));
    build.onLoad({ filter: /^rejects$/, namespace: "bad" }, () => Promise.reject(new Error("from the plugin")));
    build.module("returns-number", () => 5);
  },
});
await show("css", () => import("bad:css"));
await show("number", () => import("bad:number"));
await show("contents", () => import("bad:nocontents"));
await show("exports", () => import("bad:exports"));
await show("rejects", () => import("bad:rejects"));
await show("virtual", () => import("returns-number"));
await show("no-args", () => Kiv.plugin());
await show("not-object", () => Kiv.plugin(1));
await show("no-setup", () => Kiv.plugin({}));
await show("target", () => Kiv.plugin({ target: undefined, setup() {} }));
await show("filter", () => Kiv.plugin({ setup(b) { b.onLoad({ filter: "x" }, () => {}); } }));
await show("namespace", () => Kiv.plugin({ setup(b) { b.onLoad({ filter: /x/, namespace: "" }, () => {}); } }));
await show("callback", () => Kiv.plugin({ setup(b) { b.onResolve({ filter: /x/ }, 1); } }));
await show("count", () => Kiv.plugin({ setup(b) { b.onResolve({ filter: /x/ }); } }));
await show("builtin", () => Kiv.plugin({ setup(b) { b.module("node:fs", () => ({})); } }));
await show("dot", () => Kiv.plugin({ setup(b) { b.module("./x", () => ({})); } }));
await show("blank", () => Kiv.plugin({ setup(b) { b.module("", () => ({})); } }));
EOF
check_run errors 0 'css TypeError Expected loader to be one of "js", "jsx", "object", "ts", "tsx", "toml", "yaml", "json", or "md"
number TypeError onLoad() expects an object returned
contents TypeError Expected "contents" to be a string or an ArrayBufferView
exports TypeError "object" loader must return an "exports" object
rejects Error from the plugin
virtual TypeError virtual module expects an object returned
no-args TypeError plugin needs at least one argument (an object)
not-object TypeError plugin needs an object as first argument
no-setup TypeError plugin needs a setup() function
target TypeError plugin target must be one of '"'"'node'"'"', '"'"'kiv'"'"' or '"'"'browser'"'"'
filter Error onLoad() expects first argument to be an object with a filter RegExp
namespace Error namespace can only contain letters, numbers, dashes, or underscores
callback Error onResolve() expects second argument to be a function
count Error onResolve() requires at least 2 arguments
builtin Error module() cannot be used to override builtin module "node:fs"
dot Error virtual module cannot start with "."
blank Error virtual module cannot be blank' "" errors.mjs

# Kiv.plugin's own result, the first matching load callback deciding, resolve callbacks passing on
# with undefined, and clearAll.
cat > order.mjs <<'EOF'
console.log(Kiv.plugin({ setup() {} }), Kiv.plugin({ async setup() {} }) instanceof Promise);
Kiv.plugin({
  setup(build) {
    build.onResolve({ filter: /^a/, namespace: "o" }, () => undefined);
    build.onResolve({ filter: /b$/, namespace: "o" }, args => ({ path: args.path, namespace: "o" }));
    build.onLoad({ filter: /a/, namespace: "o" }, () => ({ contents: "export default 'first'" }));
    build.onLoad({ filter: /ab/, namespace: "o" }, () => ({ contents: "export default 'second'" }));
  },
});
console.log((await import("o:ab")).default);
Kiv.plugin.clearAll();
try { await import("o:other"); console.log("resolved"); } catch (e) { console.log("cleared", e.code, e.message); }
EOF
check_run order 0 "undefined true
first
cleared ERR_UNSUPPORTED_ESM_URL_SCHEME Only URLs with a scheme in: file, data, and node are supported by the default ESM loader. Received protocol 'o:'" "" order.mjs

# Load callbacks without a namespace see real files by their path (after resolution), and an answer
# without a loader takes the loader of the file's extension (text for .txt, JavaScript for an unknown
# one); the virtual module table answers import.meta.resolveSync and require as well.
mkdir -p files && printf 'not script' > files/note.txt && echo 'export default "real file"' > files/answer.mjs && printf 'not script' > files/code.unknownext
cat > files.mjs <<'EOF'
Kiv.plugin({
  setup(build) {
    build.onLoad({ filter: /files\/note|files\/code/ }, args => ({ contents: "export default " + JSON.stringify(args.path.slice(args.path.lastIndexOf("/") + 1)) }));
    build.module("virtual-cjs", () => ({ loader: "object", exports: { answer: 42 } }));
    build.module("virtual-esm", () => ({ loader: "object", exports: { __esModule: true, default: "the default" } }));
  },
});
console.log((await import("./files/note.txt")).default);
Kiv.plugin({ setup(b) { b.onResolve({ filter: /.*/, namespace: "real" }, args => ({ path: import.meta.dir + "/files/" + args.path + ".mjs" })); } });
console.log((await import("real:answer")).default);
console.log((await import("./files/code.unknownext")).default);
console.log(import.meta.resolveSync("virtual-cjs"));
console.log(import.meta.require("virtual-cjs").answer);
console.log(import.meta.require("virtual-esm"));
EOF
check_run files 0 "export default \"note.txt\"
real file
code.unknownext
virtual-cjs
42
the default" "" files.mjs

# What resolve callbacks answer: checked paths and namespaces, a pending promise refused, a rejected
# one taken as the answer (here: an object naming a module), a throw passed on.
cat > resolve.mjs <<'EOF'
const show = async (what, fn) => {
  try { const m = await fn(); console.log(what, m.default); } catch (e) { console.log(what, e.constructor.name, e.message); }
};
Kiv.plugin({
  setup(build) {
    build.onResolve({ filter: /^number$/, namespace: "r" }, () => ({ path: 1 }));
    build.onResolve({ filter: /^empty$/, namespace: "r" }, () => ({ path: "" }));
    build.onResolve({ filter: /^dot$/, namespace: "r" }, () => ({ path: "." }));
    build.onResolve({ filter: /^space$/, namespace: "r" }, () => ({ path: "x", namespace: null }));
    build.onResolve({ filter: /^pending$/, namespace: "r" }, () => new Promise(() => {}));
    build.onResolve({ filter: /^rejected$/, namespace: "r" }, () => Promise.reject({ path: "answer", namespace: "r2" }));
    build.onResolve({ filter: /^throws$/, namespace: "r" }, () => { throw new RangeError("resolve failed"); });
    build.onLoad({ filter: /.*/, namespace: "r2" }, args => ({ contents: "export default " + JSON.stringify(args.path) }));
  },
});
for (const name of ["number", "empty", "dot", "space", "pending", "rejected", "throws"])
  await show(name, () => import("r:" + name));
Kiv.plugin({ setup(b) { b.onResolve({ filter: /.*/, namespace: "somewhere" }, args => ({ path: "/resolved/" + args.path + "|" + Object.keys(args) })); } });
console.log(Kiv.resolveSync("somewhere:thing", import.meta.dir), Kiv.resolveSync("r:rejected", import.meta.dir));
EOF
check_run resolve 0 'number Error Expected "path" to be a string in onResolve plugin
empty Error Expected "path" to be a non-empty string in onResolve plugin
dot Error "path" is invalid in onResolve plugin
space Error Expected "namespace" to be a string
pending TypeError onResolve() doesn'"'"'t support pending promises yet
rejected answer
throws RangeError resolve failed
/resolved/thing|path,importer r2:answer' "" resolve.mjs

exit $((failures > 0))
