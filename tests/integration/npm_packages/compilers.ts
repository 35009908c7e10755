// terser and @babel/core: minify with compress, mangle and source maps; transform modern syntax down
// with preset-env and a plugin of our own, through the sync and async APIs and from an AST.
import { minify } from "terser";
import * as babel from "@babel/core";

const source = `
export class Counter {
  #count = 0;
  static created = 0;
  constructor(start = 0) { this.#count = start; Counter.created++; }
  get value() { return this.#count; }
  increment(by = 1) { this.#count += by; return this; }
}
export const total = (...xs) => xs.reduce((a, b) => a + b, 0);
export async function* pages(n) { for (let i = 0; i < n; i++) yield await Promise.resolve({ page: i, items: [...Array(i).keys()] }); }
const unused = 42;
if (false) { console.log("dead"); }
export const opt = (o) => o?.a?.b ?? "none";
`;

const minified = await minify(source, {
  module: true,
  compress: { passes: 2, unsafe_arrows: true },
  mangle: { properties: false },
  sourceMap: { filename: "out.js", url: "out.js.map" },
  format: { comments: false },
});
console.log("terser:", minified.code);
const map = JSON.parse(minified.map as string);
console.log("terser map:", map.version, map.sources.length, map.names.slice(0, 8).join(","), (map.mappings as string).length > 20);
const keepNames = await minify({ "a.js": "function longName(argument){return argument*2}", "b.js": "console.log(longName(21))" }, { toplevel: true, keep_fnames: true });
console.log("terser files:", keepNames.code);
try {
  await minify("function (", {});
} catch (e) {
  console.log("terser error:", (e as Error).name, (e as Error).message, (e as any).line, (e as any).col);
}

const renameIdentifiers: babel.PluginObj = {
  name: "rename",
  visitor: {
    Identifier(path) {
      if (path.node.name === "total") path.node.name = "sum";
    },
    StringLiteral(path) {
      if (path.node.value === "none") path.replaceWith(babel.types.stringLiteral("NONE"));
    },
  },
};
const options: babel.TransformOptions = {
  babelrc: false,
  configFile: false,
  filename: "counter.js",
  presets: [["@babel/preset-env", { targets: { ie: "11" }, modules: "commonjs", loose: true }]],
  plugins: [renameIdentifiers],
  compact: false,
  sourceMaps: true,
};
const transformed = babel.transformSync(source, options)!;
console.log("babel lines:", transformed.code!.split("\n").length, "map sources:", transformed.map!.sources.join(","));
const code = transformed.code!;
for (const marker of ["_classPrivateFieldLooseBase", "regenerator", "exports.sum", "\"NONE\"", "var Counter", "_asyncIterator", "=>", "#count", "?."])
  console.log("babel has", JSON.stringify(marker), code.includes(marker));

const asyncResult = await babel.transformAsync("const { a, ...rest } = obj; label: for (const x of y) break label;", {
  babelrc: false, configFile: false, presets: [["@babel/preset-env", { targets: "chrome 40" }]],
});
console.log("babel async:\n" + asyncResult!.code);

const ast = babel.parseSync("let x = 1 + 2 * 3; x **= 2;", { babelrc: false, configFile: false, filename: "x.js" })!;
const fromAst = babel.transformFromAstSync(ast, undefined, { babelrc: false, configFile: false, plugins: [renameIdentifiers], code: true, ast: true })!;
console.log("babel from ast:", fromAst.code, fromAst.ast!.program.body.length);
try {
  babel.transformSync("let let = ;", { babelrc: false, configFile: false, filename: "bad.js" });
} catch (e) {
  console.log("babel error:", (e as any).code, (e as Error).message.split("\n")[0]);
}
