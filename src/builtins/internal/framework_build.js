// `kiv build --app`: the production build of a framework application. It reads the app's
// configuration module, bundles every route for the browser (written to dist/) and for the server,
// loads the server bundle and has the framework render every route to static files.
var pathModule = require("node:path");
var fs = require("node:fs");
var { pathToFileURL } = require("node:url");

var $Error = Error;
var frameworkModuleDirectory = "kiv-framework-react";

var configExample = "\n\nExample:\n  export default {\n    app: {\n      framework: \"react\",\n    }\n  }\n\nLearn more at https://kiv.sh/docs/tandor/static-site-generation";

function isPathLike(text) {
  return text.startsWith("/") || text.startsWith("./") || text.startsWith("../") || text === "." || text === "..";
}

function relativeToCwd(cwd, path) {
  var relative = pathModule.relative(cwd, path);
  return relative.startsWith("..") ? path : relative;
}

// The generated client entry of a route: the router type's client entry given the route's modules.
function clientEntryText(clientEntryPoint, route) {
  var text = "import { hydrate } from " + JSON.stringify(clientEntryPoint) + ";\n";
  text += "import * as pageModule from " + JSON.stringify(route.page) + ";\n";
  var names = [];
  for (var i = 0; i < route.layouts.length; i++) {
    text += "import * as layout" + i + " from " + JSON.stringify(route.layouts[i]) + ";\n";
    names.push("layout" + i);
  }
  return text + "hydrate({ pageModule, layouts: [" + names.join(", ") + "] });\n";
}

function printLogs(logs) {
  for (var i = 0; i < logs.length; i++)
    console.error(String(logs[i]));
}

async function build(args) {
  var cwd = process.cwd();
  // The command line's entry points, then its switches.
  var configArgument = args.find(word => !word.startsWith("--"));
  var dumpServerFiles = args.includes("--debug-dump-server-files");
  var noMinify = args.includes("--debug-no-minify");
  console.error("Loading configuration");
  var specifier = configArgument !== undefined ? configArgument : "./kiv.app";
  if (!isPathLike(specifier))
    specifier = "./" + specifier;
  var configPath;
  try {
    configPath = Kiv.resolveSync(specifier, cwd);
  } catch (error) {
    var name = error !== null && typeof error === "object" && typeof error.name === "string" ? error.name : "error";
    if (configArgument !== undefined || (error?.code !== "ERR_MODULE_NOT_FOUND" && error?.code !== "MODULE_NOT_FOUND"))
      console.error(name + ": could not resolve application config file '" + specifier + "'");
    else
      console.error(name + ": 'kiv build --app' cannot find your application's config file\n\nThe default location for this is `kiv.app.ts`\n\nLearn more at https://kiv.sh/docs/tandor/configuration");
    process.exit(1);
  }
  var configModule = await import(configPath);
  var config = configModule.default;
  if (config === null || typeof config !== "object")
    throw new $Error("Your config file's default export must be an object." + configExample);
  if (!("app" in config))
    throw new $Error("Your config file's default export must contain an \"app\" property." + configExample);
  var options = @lazy(framework_app_options)(config.app);
  var framework = options.framework;
  var root = options.root;
  process.env.NODE_ENV = "production";

  // The framework's own modules: code entries become in-memory files of both builds.
  var files = { __proto__: null };
  var failures = [];
  var builtIns = new Map();
  for (var b = 0; b < framework.builtInModules.length; b++)
    builtIns.set(framework.builtInModules[b].import, framework.builtInModules[b]);
  function resolveString(specifier, purpose) {
    var builtIn = builtIns.get(specifier);
    if (builtIn !== undefined) {
      if (typeof builtIn.path === "string")
        return pathModule.resolve(root, builtIn.path);
      var inner = specifier.startsWith(frameworkModuleDirectory + "/") ? specifier.slice(frameworkModuleDirectory.length + 1) : specifier;
      var path = pathModule.join(root, frameworkModuleDirectory, inner);
      files[path] = builtIn.code;
      return path;
    }
    try {
      return Kiv.resolveSync(specifier, root);
    } catch {
      failures.push("Failed to resolve '" + specifier + "' for framework (" + purpose + ")");
      return null;
    }
  }
  if (framework.serverComponents !== null)
    failures.push("Server components cannot be built ('serverComponents' of the framework)");
  if (framework.isBuiltInReact) {
    resolveString("react", "React integration");
    resolveString("react-dom", "React integration");
  }
  var types = [];
  var routerTypes = framework.fileSystemRouterTypes;
  for (var t = 0; t < routerTypes.length; t++) {
    var type = routerTypes[t];
    var typeRoot = pathModule.resolve(root, type.root);
    if (!fs.existsSync(typeRoot) || !fs.statSync(typeRoot).isDirectory())
      continue;
    if (typeof type.style === "function")
      throw new $Error("TODO: customizable Style");
    types.push({
      index: types.length, root: typeRoot, style: type.style, prefix: type.prefix, extensions: type.extensions, ignoreDirs: type.ignoreDirs,
      ignoreUnderscores: type.ignoreUnderscores, layouts: type.layouts, serverEntryPoint: type.serverEntryPoint,
      server: resolveString(type.serverEntryPoint, "server side entrypoint"),
      client: type.clientEntryPoint !== null ? resolveString(type.clientEntryPoint, "client side entrypoint") : null,
    });
  }
  if (failures.length > 0) {
    console.error("error: Failed to resolve all imports required by the framework");
    if (framework.isBuiltInReact)
      failures.push("Install the built in react integration with \"kiv i react react-dom\"");
    console.error(failures.join("\n"));
    process.exit(1);
  }

  console.error("Bundling routes");
  var outBase = pathModule.join(cwd, "dist");
  var routers = @lazy(framework_router_internals);
  var routes = [];
  for (var r = 0; r < types.length; r++) {
    var router = routers.createRouter({ root: types[r].root, style: types[r].style, extensions: types[r].extensions, ignoreDirs: types[r].ignoreDirs,
      ignoreUnderscores: types[r].ignoreUnderscores, layouts: types[r].layouts });
    var list = routers.staticRoutes(router);
    for (var e = 0; e < list.length; e++) {
      list[e].typeIndex = r;
      routes.push(list[e]);
    }
  }
  if (routes.length === 0) {
    console.log("done");
    return;
  }
  // Each side is bundled as the framework sets it up (target, conditions, minify settings, source
  // maps, constants, naming). Without server components there is no separate SSR graph: the
  // server side renders. --debug-no-minify turns minifying off and names files after their sources.
  var debugNaming = { entry: "_kiv/[dir]/[name].[hash].[ext]", chunk: "_kiv/[dir]/[name].[hash].chunk.[ext]", asset: "_kiv/[dir]/[name].[hash].asset.[ext]" };
  function sideOptions(side, serverFolder) {
    var chosen = { target: side.target, conditions: side.conditions, minify: noMinify ? false : side.minify, define: side.define,
      naming: noMinify ? debugNaming : side.naming, jsx: { development: false } };
    if (side.sourcemap !== undefined)
      chosen.sourcemap = side.sourcemap;
    // Server files are kept apart from the browser's when they are dumped into dist/ beside them.
    if (serverFolder && dumpServerFiles)
      chosen.naming = { entry: "_kiv/server/" + chosen.naming.entry.slice(5), chunk: "_kiv/server/" + chosen.naming.chunk.slice(5), asset: "_kiv/server/" + chosen.naming.asset.slice(5) };
    return chosen;
  }
  var sides = options.productionBuild;

  // The browser side: one entry per route that has a client entry.
  var clientEntries = [];
  for (var c = 0; c < routes.length; c++) {
    var clientEntry = types[routes[c].typeIndex].client;
    if (clientEntry === null)
      continue;
    routes[c].clientFile = pathModule.join(root, frameworkModuleDirectory, "route-" + c + ".tsx");
    files[routes[c].clientFile] = clientEntryText(clientEntry, routes[c]);
    clientEntries.push(routes[c].clientFile);
  }
  var client = clientEntries.length === 0 ? { success: true, outputs: [], metafile: { outputs: {} }, logs: [] }
    // The browser's files are served from dist/ as they are written there.
    : await Kiv.build({ ...sideOptions(sides.client, false), entrypoints: clientEntries, files, root, splitting: true, publicPath: "/", metafile: true, throw: false });
  if (!client.success) {
    printLogs(client.logs);
    throw new $Error("Bundling the browser side of the routes failed");
  }
  // The server side: the router types' server entries, every page and layout.
  var serverEntries = new Set();
  for (var s = 0; s < types.length; s++)
    serverEntries.add(types[s].server);
  for (var p = 0; p < routes.length; p++) {
    serverEntries.add(routes[p].page);
    for (var q = 0; q < routes[p].layouts.length; q++)
      serverEntries.add(routes[p].layouts[q]);
  }
  var server = await Kiv.build({ ...sideOptions(sides.server, true), entrypoints: Array.from(serverEntries), files, root, format: "esm", splitting: true,
    metafile: true, throw: false });
  if (!server.success) {
    printLogs(server.logs);
    throw new $Error("Bundling the server side of the routes failed");
  }

  console.error("Rendering routes");
  fs.mkdirSync(outBase, { recursive: true, mode: 0o755 });
  // Browser files go to dist; server files are loaded from a folder of this build's own (dist too
  // with --debug-dump-server-files), removed once the routes are rendered.
  var serverBase = dumpServerFiles ? outBase : fs.mkdtempSync(pathModule.join(require("node:os").tmpdir(), "kiv-app-"));
  try {
    var writes = [];
    for (var o = 0; o < client.outputs.length; o++)
      writes.push(writeOutput(outBase, client.outputs[o]));
    for (var w = 0; w < server.outputs.length; w++)
      writes.push(writeOutput(serverBase, server.outputs[w]));
    var written = await Promise.allSettled(writes);
    var failedWrite = false;
    for (var x = 0; x < written.length; x++) {
      if (written[x].status === "rejected") {
        failedWrite = true;
        console.error(written[x].reason.message);
      }
    }
    if (failedWrite)
      throw new $Error("Some outputs could not be written");
    await renderRoutes(cwd, outBase, serverBase, types, routes, client.metafile, server.metafile, root);
  } finally {
    if (!dumpServerFiles)
      fs.rmSync(serverBase, { recursive: true, force: true });
  }
  console.log("done");
}

async function writeOutput(base, output) {
  var relative = output.path.replace(/^\.\//, "");
  var target = pathModule.join(base, relative);
  try {
    await Kiv.write(target, output);
  } catch (error) {
    throw new $Error((error?.name ?? "Error") + ": Failed to write " + relative + " to output directory");
  }
  return relative;
}

// From the metafile: the output of each entry source file (by absolute path), and its style sheet.
function entryOutputs(metafile, root) {
  var byEntry = new Map();
  for (var path in metafile.outputs) {
    var output = metafile.outputs[path];
    if (typeof output.entryPoint === "string")
      byEntry.set(pathModule.resolve(root, output.entryPoint), { path: path.replace(/^\.\//, ""), css: typeof output.cssBundle === "string" ? output.cssBundle.replace(/^\.\//, "") : null });
  }
  return byEntry;
}

async function renderRoutes(cwd, outBase, serverBase, types, routes, clientMetafile, serverMetafile, root) {
  var clientOutputs = entryOutputs(clientMetafile, root);
  var serverOutputs = entryOutputs(serverMetafile, root);
  function serverKey(file) {
    var output = serverOutputs.get(file);
    if (output === undefined)
      throw new $Error("Internal error: missing server output for " + file);
    return pathToFileURL(pathModule.join(serverBase, output.path)).href;
  }
  var renderStatic = [];
  var getParams = [];
  var clientEntryUrl = [];
  var hasDynamic = routes.some(route => route.params !== null);
  for (var t = 0; t < types.length; t++) {
    var entry = await import(serverKey(types[t].server));
    var shown = relativeToCwd(cwd, types[t].server);
    if (typeof entry.prerender !== "function") {
      console.error("error: Framework does not support static site generation");
      console.error("note: The file " + shown + " is missing the \"prerender\" export, which defines how to generate static files.");
      process.exit(1);
    }
    if (hasDynamic && typeof entry.getParams !== "function") {
      console.error("error: Framework does not support static site generation");
      console.error("note: The file " + shown + " is missing the \"getParams\" export, which defines how to generate static files.");
      process.exit(1);
    }
    renderStatic.push(entry.prerender);
    getParams.push(typeof entry.getParams === "function" ? entry.getParams : null);
    clientEntryUrl.push(null);
  }
  var allServerFiles = [];
  var positions = new Map();
  function position(file) {
    var at = positions.get(file);
    if (at === undefined) {
      at = allServerFiles.length;
      positions.set(file, at);
      allServerFiles.push(serverKey(file));
    }
    return at;
  }
  var patterns = [], filesOf = [], typeAndFlags = [], sourceRouteFiles = [], paramInformation = [], styles = [];
  for (var i = 0; i < routes.length; i++) {
    var route = routes[i];
    patterns.push(route.pattern);
    filesOf.push([route.page].concat(route.layouts).map(position));
    typeAndFlags.push(route.typeIndex);
    sourceRouteFiles.push(relativeToCwd(cwd, route.page));
    paramInformation.push(route.params);
    var client = route.clientFile !== undefined ? clientOutputs.get(route.clientFile) : undefined;
    // Each route's own client script: its page and layouts are part of it.
    route.clientUrl = client !== undefined ? "/" + client.path : null;
    styles.push(client !== undefined && client.css !== null ? ["/" + client.css] : []);
  }
  // Per route rather than per router type: a route's client script is made for its page.
  clientEntryUrl = routes.map(route => route.clientUrl);
  await renderStaticRoutes(outBase, allServerFiles, renderStatic, getParams, clientEntryUrl, patterns, filesOf, typeAndFlags, sourceRouteFiles, paramInformation, styles);
}

function isAsyncIterable(value) {
  return value !== null && typeof value === "object" && typeof value[Symbol.asyncIterator] === "function";
}

function isIterable(value) {
  return value !== null && typeof value === "object" && typeof value[Symbol.iterator] === "function";
}

// Renders every route with the framework's static render function and writes the files it gives.
async function renderStaticRoutes(outBase, allServerFiles, renderStatic, getParams, clientEntryUrl, patterns, files, typeAndFlags, sourceRouteFiles, paramInformation, styles) {
  var loaded = new Map();
  var routeModules = [];
  for (var i = 0; i < files.length; i++) {
    var missing = files[i].filter(n => !loaded.has(n));
    var modules = await Promise.all(missing.map(n => import(allServerFiles[n])));
    for (var m = 0; m < missing.length; m++)
      loaded.set(missing[m], modules[m]);
    routeModules.push(files[i].map(n => loaded.get(n)));
  }
  await Promise.all(routeModules.map(async (modules, i) => {
    var type = typeAndFlags[i] & 255;
    var noClient = (typeAndFlags[i] & 256) !== 0;
    var pageModule = modules[0];
    var layouts = modules.slice(1);
    var name = JSON.stringify(sourceRouteFiles[i]);
    async function generate(params) {
      if (params !== null) {
        for (var p of paramInformation[i]) {
          if (!(p in params))
            throw new $Error("Missing param " + p + " for route " + name);
        }
      }
      var url = clientEntryUrl[i];
      var result = await renderStatic[type]({ modules: url && !noClient ? [url] : [], modulepreload: [], styles: styles[i], layouts, pageModule, params });
      if (result === null || result === undefined)
        throw new $Error("Route " + name + " cannot be pre-rendered to a static page.");
      if (typeof result !== "object")
        throw new $Error("Rendering route " + name + " did not return an object, got " + Kiv.inspect(result) + ". This is a bug in the framework.");
      if (result.files === null || result.files === undefined)
        throw new $Error("Route " + name + " cannot be pre-rendered to a static page.");
      var fileName = params === null ? patterns[i] : patterns[i].replace(/:(\w+)/g, (_, key) => {
        var value = params[key];
        return Array.isArray(value) ? value.join("/") : String(value);
      });
      await Promise.all(Object.entries(result.files).map(([suffix, contents]) => Kiv.write(pathModule.join(outBase, fileName + suffix), contents)));
    }
    if (paramInformation[i] === null)
      return generate(null);
    var source = await getParams[type]({ pageModule, layouts });
    if (isAsyncIterable(source)) {
      for await (var value of source)
        await generate(value);
    } else if (isIterable(source)) {
      for (var each of source)
        await generate(each);
    } else {
      await Promise.all((source?.pages ?? []).map(generate));
    }
  }));
}

export default { build, renderStaticRoutes }
