// The `app` configuration of a framework application: the record the reader makes, and the
// message of each rule it checks, in reading order.
const { frameworkAppOptions: read } = require("kiv:internal-for-testing");
const cwd = process.cwd();
// The built-in React integration's module texts are shown by their first line.
const show = value => console.log(JSON.stringify(value, (key, item) =>
  (item === cwd ? "<cwd>" : typeof item === "function" ? "<function>" : item === undefined ? "<unset>" :
    key === "code" && item.length > 200 ? item.slice(0, item.indexOf("\n")) + " ..." : item), 1));
function attempt(app) {
  try {
    return read(app);
  } catch (error) {
    console.log(`${error.name}: ${error.message}`);
  }
}
const type = extra => ({ root: "pages", serverEntryPoint: "./server.tsx", style: "nextjs-pages", ...extra });
const framework = extra => ({ framework: { fileSystemRouterTypes: [type()], ...extra } });

show(read("react"));
console.log(read("react").framework.fileSystemRouterTypes[0].root, read({ framework: "react", root: "/srv/app" }).root);
show(read({
  root: 42,
  bundlerOptions: { client: { sourcemap: "linked", minify: true }, server: { minify: { syntax: 1, identifiers: null } }, ssr: null },
  framework: {
    fileSystemRouterTypes: [
      type({ clientEntryPoint: "./client.tsx", prefix: "/docs", extensions: ["tsx", ".mdx"], ignoreDirs: ["dist"], ignoreUnderscores: 1, layouts: true }),
      type({ style: "nextjs-app-ui", extensions: "*" }),
      type({ style: () => [] }),
    ],
    builtInModules: [{ import: "a", path: "./a.js", code: "ignored" }, { import: "b", code: "export default 1" }, { import: "b", code: "y" }],
    serverComponents: { separateSSRGraph: false, serverRuntimeImportSource: "rsc/server" },
    reactFastRefresh: { importSource: null },
    plugins: [{ name: "p", setup() {} }],
  },
  plugins: [{ name: "q", setup() {} }],
}));
show(read({ ...framework({ reactFastRefresh: true, serverComponents: false }), bundlerOptions: { client: { minify: false } } }).framework);
// A production build minifies each side unless its options turn a setting off.
for (const minify of [false, { whitespace: false }, { identifiers: 0, syntax: true }, undefined])
  console.log(JSON.stringify(read({ framework: "react", bundlerOptions: { server: { minify } } }).productionBuild.server.minify));
// Warnings go to standard error and never stop the reading.
console.log(read({ framework: "react-server-components" }).framework.isBuiltInReact);
console.log(read(framework({ serverEntryPoint: "./old.tsx", clientEntryPoint: undefined })).framework.fileSystemRouterTypes[0].serverEntryPoint);
console.log(read({ ...framework({ plugins: [{ setup() {} }] }), plugins: [{ setup() {} }] }).plugins.length);

// Every rule, in the order the reader meets it.
const cases = [
  undefined, 42, "vue", {},
  { bundlerOptions: { client: { sourcemap: "maybe" } }, framework: "react" },
  { framework: null }, { framework: 1 }, { framework: "vue" }, { framework: Symbol("x") },
  framework({ reactFastRefresh: {} }), framework({ reactFastRefresh: "yes" }),
  framework({ serverComponents: 1 }), framework({ serverComponents: {} }), framework({ serverComponents: { separateSSRGraph: "no" } }),
  framework({ serverComponents: { separateSSRGraph: true } }),
  framework({ builtInModules: {} }), framework({ builtInModules: [{ import: "a", path: "p" }, { import: "b", code: "c" }, 1] }),
  framework({ builtInModules: [{ path: "p" }] }), framework({ builtInModules: [{ import: "x" }] }),
  { framework: { fileSystemRouterTypes: [] } }, { framework: {} }, { framework: { fileSystemRouterTypes: "pages" } },
  { framework: { fileSystemRouterTypes: Array.from({ length: 257 }, () => type()) } },
  { framework: { fileSystemRouterTypes: [type(), { serverEntryPoint: "s", style: "nextjs-pages" }] } },
  { framework: { fileSystemRouterTypes: [{ root: "r", style: "nextjs-pages" }] } },
  { framework: { fileSystemRouterTypes: [{ root: "r", serverEntryPoint: "s" }] } },
  { framework: { fileSystemRouterTypes: [type({ style: "nextjs-app" })] } },
  { framework: { fileSystemRouterTypes: [type({ extensions: ["*"] })] } },
  { framework: { fileSystemRouterTypes: [type({ extensions: [""] })] } },
  { framework: { fileSystemRouterTypes: [type({ extensions: ".tsx" })] } },
  { framework: { fileSystemRouterTypes: [type({ ignoreDirs: "*" })] } },
  framework({ plugins: [1] }), framework({ plugins: [{}] }), { ...framework(), plugins: {} },
];
for (const app of cases)
  attempt(app);
console.log(read({ framework: { fileSystemRouterTypes: Array.from({ length: 256 }, () => type()) } }).framework.fileSystemRouterTypes.length);
// A getter that throws ends the reading with its own error.
attempt({ get framework() { throw new TypeError("from a getter"); } });
