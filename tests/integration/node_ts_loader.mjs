// Node.js with a TypeScript loader, the reference the main-road tests compare kiv with: TypeScript
// and JSX files are transpiled one by one by the `typescript` package (TYPESCRIPT_PATH), and relative
// specifiers without an extension find the file or the folder's index as a TypeScript loader does.
// Used as `node --import <this file> entry.ts`.
import { register, createRequire } from "node:module";
import { existsSync, readFileSync, statSync } from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";
import { isMainThread } from "node:worker_threads";

// The hooks run on node's loader thread, which loads this same file again.
if (isMainThread) register(import.meta.url, import.meta.url);

const tryExtensions = [".ts", ".tsx", ".mts", ".js", ".jsx", ".mjs", ".cjs", ".json"];
const transpiled = /\.(ts|tsx|mts|cts|jsx)$/;
let ts;

function isFile(path) {
  try { return statSync(path).isFile(); } catch { return false; }
}

// The file a relative specifier names the way a TypeScript loader finds it.
function findFile(path) {
  if (isFile(path)) return path;
  for (const ext of tryExtensions) if (isFile(path + ext)) return path + ext;
  const js = path.match(/^(.*)\.(m|c)?js$/);
  if (js) for (const ext of [".ts", ".tsx"]) if (isFile(js[1] + ext)) return js[1] + ext;
  for (const ext of tryExtensions) if (isFile(path + "/index" + ext)) return path + "/index" + ext;
  return null;
}

export async function resolve(specifier, context, next) {
  if ((specifier.startsWith("./") || specifier.startsWith("../")) && context.parentURL?.startsWith("file:")) {
    const found = findFile(fileURLToPath(new URL(specifier, context.parentURL)));
    if (found) return { url: pathToFileURL(found).href, shortCircuit: true, format: formatOf(found) };
  }
  return next(specifier, context);
}

// The form a file has: .cts/.cjs are CommonJS, other TypeScript and JSX files are ES modules.
function formatOf(path) {
  if (/\.(cts|cjs)$/.test(path)) return "commonjs";
  if (path.endsWith(".json")) return "json";
  if (transpiled.test(path) || path.endsWith(".mjs")) return "module";
  return undefined;
}

export async function load(url, context, next) {
  if (!url.startsWith("file:") || !transpiled.test(url)) return next(url, context);
  ts ??= createRequire(import.meta.url)(process.env.TYPESCRIPT_PATH);
  const path = fileURLToPath(url);
  const commonjs = /\.cts$/.test(path);
  const out = ts.transpileModule(readFileSync(path, "utf8"), {
    fileName: path,
    compilerOptions: {
      target: ts.ScriptTarget.ES2022,
      module: commonjs ? ts.ModuleKind.CommonJS : ts.ModuleKind.ESNext,
      jsx: ts.JsxEmit.React,
      experimentalDecorators: process.env.TS_EXPERIMENTAL_DECORATORS === "1",
      useDefineForClassFields: process.env.TS_USE_DEFINE_FOR_CLASS_FIELDS !== "0",
      esModuleInterop: true,
    },
  });
  return { format: commonjs ? "commonjs" : "module", source: out.outputText, shortCircuit: true };
}
