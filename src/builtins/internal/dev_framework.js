// The development server's half for framework applications (Kiv.serve's `app`): the router types
// with their entries resolved, the routers that scan their folders, and a route bundle per route
// that renders its page on the server and hydrates it in the browser with a client script of the
// shared module store, so that a page's modules update in place like those of HTML pages.
var pathModule = require("node:path");
var { RouteBundle, outputsByRole, buildFailure, blocked, hex32, clientPrefix, assetPrefix } = require("internal:dev_server").shared;

var $Map = Map;
var $Response = Response;
var $Error = Error;

// A route of a framework application: its page and layouts rendered on the server by the router
// type's server entry, and a client script made of its client entry, page and layouts, which
// hydrates what the server rendered. `file` is the route's client entry, a file only the module
// store has.
class FrameworkRouteBundle extends RouteBundle {
  constructor(index, app, typeIndex, route) {
    var type = app.types[typeIndex];
    super(index, pathModule.join(app.root, "kiv-framework-react", "route-" + index + ".tsx"), app.dev);
    this.app = app;
    this.type = type;
    this.page = route.page;
    this.layouts = [];
    for (var at = route; at !== null; at = at.parent) {
      if (at.layout !== null)
        this.layouts.push(at.layout);
    }
    this.serverFile = pathModule.join(app.root, "kiv-framework-react", "server-route-" + index + ".tsx");
    this.server = null;
    this.serverStale = true;
    this.serverBuilding = null;
    this.serverInputs = [];
    var modules = app.dev.modules;
    modules.virtualFiles.set(this.file, this.entryText());
    modules.virtualFiles.set(this.serverFile, this.serverEntryText());
  }

  // The client entry: the router type's client entry given the route's modules.
  entryText() {
    var text = "import { hydrate } from " + JSON.stringify(this.type.clientEntryPoint) + ";\n";
    text += "import * as pageModule from " + JSON.stringify(this.page) + ";\n";
    var names = [];
    for (var i = 0; i < this.layouts.length; i++) {
      text += "import * as layout" + i + " from " + JSON.stringify(this.layouts[i]) + ";\n";
      names.push("layout" + i);
    }
    return text + "hydrate({ pageModule, layouts: [" + names.join(", ") + "] });\n";
  }

  // The server side's view of the route: the router type's server entry with the page and layouts.
  serverEntryText() {
    var text = "import * as entry from " + JSON.stringify(this.type.serverEntryPoint) + ";\n";
    text += "import * as pageModule from " + JSON.stringify(this.page) + ";\n";
    var names = [];
    for (var i = 0; i < this.layouts.length; i++) {
      text += "import * as layout" + i + " from " + JSON.stringify(this.layouts[i]) + ";\n";
      names.push("layout" + i);
    }
    return text + "export default { entry, pageModule, layouts: [" + names.join(", ") + "] };\n";
  }

  loaded() {
    return this.shell !== null;
  }

  scriptPath() {
    return clientPrefix + "route-" + hex32(this.index) + hex32(this.generation) + ".js";
  }

  virtualFileOptions() {
    var files = { __proto__: null };
    for (var [path, text] of this.dev.modules.virtualFiles)
      files[path] = text;
    return files;
  }

  build() {
    if (this.building !== null)
      return this.building.then(() => this.build());
    var self = this;
    this.building = (async function () {
      var previous = { shell: self.shell, sheets: self.sheets.map(s => s.text), failed: self.error !== null };
      var result;
      try {
        result = await Kiv.build({ entrypoints: [self.file], files: self.virtualFileOptions(), target: "browser", publicPath: assetPrefix,
          metafile: true, throw: false, define: { "process.env.NODE_ENV": "\"development\"" } });
      } catch (error) {
        result = { success: false, logs: [error], outputs: [] };
      }
      var failure = !result.success ? result.logs.map(log => self.dev.modules.describe(log)).join("\n") : null;
      if (failure === null) {
        var roles = outputsByRole(result);
        var sheets = [];
        for (var s = 0; s < roles.sheets.length; s++)
          sheets.push({ id: self.sheetId(s), text: await roles.sheets[s].text() });
        var assets = new $Map();
        for (var o = 0; o < roles.others.length; o++)
          assets.set(pathModule.basename(roles.others[o].path), roles.others[o]);
        var synced = await self.dev.modules.syncPage(self, result.metafile, true);
        failure = synced.error;
      }
      if (failure === null) {
        self.serverStale = true;
        failure = await self.buildServer();
      }
      if (failure !== null) {
        self.error = failure;
        self.shell = null;
        self.watch(self.inputs.length > 0 ? self.inputs : [self.page].concat(self.layouts));
        return { previous, failed: true };
      }
      self.error = null;
      self.sheets = sheets;
      self.assets = assets;
      self.clientScript = null;
      // What a loaded page depends on besides its modules: a new list of sheets reloads it.
      self.shell = self.scriptPath() + " " + sheets.map(sheet => sheet.id).join(" ");
      self.inputs = synced.inputs;
      self.watch(Array.from(new Set(synced.inputs.concat(self.serverInputs))));
      return { previous, failed: false, changedModules: synced.changed };
    })();
    this.building.then(function () { self.building = null; }, function () { self.building = null; });
    return this.building;
  }

  // Builds the route's server side when one of its files changed since, and evaluates it in this
  // process's global object. Returns the failure's text, or null.
  buildServer() {
    if (!this.serverStale)
      return Promise.resolve(null);
    if (this.serverBuilding !== null)
      return this.serverBuilding;
    var self = this;
    this.serverBuilding = (async function () {
      self.serverStale = false;
      var result;
      try {
        result = await Kiv.build({ entrypoints: [self.serverFile], files: self.virtualFileOptions(), target: "kiv", format: "cjs",
          packages: "external", metafile: true, throw: false });
      } catch (error) {
        result = { success: false, logs: [error], outputs: [] };
      }
      if (!result.success) {
        self.serverStale = true;
        return result.logs.map(log => self.dev.modules.describe(log)).join("\n");
      }
      var code = "";
      for (var o = 0; o < result.outputs.length; o++) {
        if (result.outputs[o].path.endsWith(".js")) {
          code = await result.outputs[o].text();
          break;
        }
      }
      var inputs = [];
      for (var key in result.metafile.inputs) {
        var path = pathModule.resolve(key);
        if (!self.dev.modules.virtualFiles.has(path))
          inputs.push(path);
      }
      try {
        self.server = self.app.evaluate(code).default;
      } catch (error) {
        self.serverStale = true;
        return "Evaluating the server code of " + self.dev.modules.keyOf(self.page) + " failed: " + (error && error.stack ? error.stack : String(error));
      }
      self.serverInputs = inputs;
      return null;
    })();
    this.serverBuilding.then(function () { self.serverBuilding = null; }, function () { self.serverBuilding = null; });
    return this.serverBuilding;
  }
}

var frameworkModuleDirectory = "kiv-framework-react";

// A framework application (Kiv.serve's `app`): its router types with their entries resolved, the
// routers that scan their directories, and one route bundle per route that was asked for.
class FrameworkApp {
  constructor(dev, described) {
    this.dev = dev;
    this.root = described.root;
    this.framework = described.framework;
    this.bundles = new $Map();
    var modules = dev.modules;
    var failures = [];
    var self = this;
    var builtIns = new $Map();
    var builtInList = this.framework.builtInModules;
    for (var b = 0; b < builtInList.length; b++)
      builtIns.set(builtInList[b].import, builtInList[b]);
    // A built-in module given as code becomes a file of the module store under its specifier, one
    // given as a path is that path, anything else is resolved from the project.
    function resolveString(specifier, purpose) {
      var builtIn = builtIns.get(specifier);
      if (builtIn !== undefined) {
        if (typeof builtIn.path === "string")
          return pathModule.resolve(self.root, builtIn.path);
        var path = pathModule.join(self.root, frameworkModuleDirectory, specifier.startsWith(frameworkModuleDirectory + "/") ? specifier.slice(frameworkModuleDirectory.length + 1) : specifier);
        modules.virtualFiles.set(path, builtIn.code);
        return path;
      }
      try {
        return Kiv.resolveSync(specifier, self.root);
      } catch {
        failures.push("Failed to resolve '" + specifier + "' for framework (" + purpose + ")");
        return null;
      }
    }
    var refresh = this.framework.reactFastRefresh;
    if (refresh !== null) {
      var refreshBuiltIn = builtIns.get(refresh.importSource);
      if (refreshBuiltIn !== undefined && typeof refreshBuiltIn.code === "string")
        modules.ownRefresh = true;
      else
        resolveString(refresh.importSource, "react refresh runtime");
    }
    if (this.framework.serverComponents !== null)
      failures.push("Server components are not available in the development server ('serverComponents' of the framework)");
    if (this.framework.isBuiltInReact) {
      resolveString("react", "React integration");
      resolveString("react-dom", "React integration");
    }
    var routerNatives = @lazy(framework_router_internals);
    this.createRouter = routerNatives.createRouter;
    this.matchRoute = routerNatives.match;
    this.types = [];
    var types = this.framework.fileSystemRouterTypes;
    for (var t = 0; t < types.length; t++) {
      var type = types[t];
      if (typeof type.style === "function") {
        failures.push("A framework router type whose 'style' is a function cannot be served yet ('" + type.root + "')");
        continue;
      }
      var clientEntryPoint = type.clientEntryPoint !== null ? resolveString(type.clientEntryPoint, "client side entrypoint") : null;
      var serverEntryPoint = resolveString(type.serverEntryPoint, "server side entrypoint");
      this.types.push({
        root: pathModule.resolve(this.root, type.root), style: type.style, prefix: type.prefix, clientEntryPoint, serverEntryPoint,
        extensions: type.extensions, ignoreDirs: type.ignoreDirs, ignoreUnderscores: type.ignoreUnderscores, layouts: type.layouts, router: null,
      });
    }
    for (var c = 0; c < this.types.length; c++) {
      if (this.types[c].clientEntryPoint === null)
        failures.push("A framework router type without a client entry point cannot be served yet ('" + this.types[c].root + "')");
    }
    if (failures.length > 0) {
      if (this.framework.isBuiltInReact)
        failures.push("Install the built in react integration with \"kiv i react react-dom\"");
      throw new $Error(failures.join("\n"));
    }
    for (var r = 0; r < this.types.length; r++)
      this.scan(r);
    this.require = require("node:module").createRequire(pathModule.join(this.root, "package.json"));
  }

  scan(typeIndex) {
    var type = this.types[typeIndex];
    type.router = this.createRouter({ root: type.root, style: type.style, extensions: type.extensions, ignoreDirs: type.ignoreDirs,
      ignoreUnderscores: type.ignoreUnderscores, layouts: type.layouts });
  }

  // The router type and route of a URL path: the first type whose prefix it is under and whose
  // router has a page for it.
  match(pathname) {
    for (var t = 0; t < this.types.length; t++) {
      var prefix = this.types[t].prefix;
      var rest = pathname;
      if (prefix !== "/" && prefix !== "") {
        var bare = prefix.endsWith("/") ? prefix.slice(0, -1) : prefix;
        if (pathname !== bare && !pathname.startsWith(bare + "/"))
          continue;
        rest = pathname.slice(bare.length) || "/";
      }
      var found = this.matchRoute(this.types[t].router, rest);
      if (found !== null && found.route.page !== null)
        return { typeIndex: t, params: found.params, route: found.route };
    }
    return null;
  }

  bundleOf(found) {
    var bundle = this.bundles.get(found.route.page);
    if (bundle === undefined) {
      bundle = new FrameworkRouteBundle(this.dev.routes.length, this, found.typeIndex, found.route);
      this.dev.routes.push(bundle);
      this.bundles.set(found.route.page, bundle);
    }
    return bundle;
  }

  routeIndexOf(pathname) {
    var found = this.match(pathname);
    if (found === null)
      return -1;
    var bundle = this.bundles.get(found.route.page);
    return bundle === undefined ? -1 : bundle.index;
  }

  // Server code is evaluated in this process's global object, under the URL every patch of the
  // framework's server code has, with the project's packages required from its root.
  evaluate(code) {
    var wrapper = vmModule().runInThisContext("(function (module, exports, require) {" + code + "\n})", { filename: "tandor://server.patch.js" });
    var module = { exports: {} };
    wrapper.@call(@undefined, module, module.exports, this.require);
    return module.exports;
  }

  async serve(request, server, fallback) {
    var dev = this.dev;
    dev.server = server;
    var pathname = new URL(request.url).pathname;
    var found = this.match(pathname);
    if (found === null) {
      // A page added since the last scan.
      for (var t = 0; t < this.types.length; t++)
        this.scan(t);
      found = this.match(pathname);
    }
    if (found === null) {
      if (fallback !== null)
        return fallback.@call(server, request, server);
      return new $Response("404 Not Found", { status: 404 });
    }
    if (!dev.hostAllowed(request, server))
      return blocked();
    var bundle = this.bundleOf(found);
    if (!bundle.loaded())
      await bundle.ready();
    if (!bundle.loaded())
      return buildFailure(bundle, bundle.error);
    if (bundle.moduleError !== null)
      return buildFailure(bundle, bundle.moduleError);
    var failure = await bundle.buildServer();
    if (failure !== null)
      return buildFailure(bundle, failure);
    var routeModules = bundle.server;
    var meta = {
      pageModule: routeModules.pageModule,
      layouts: routeModules.layouts,
      params: found.params,
      styles: bundle.sheets.map(sheet => assetPrefix + sheet.id + ".css"),
      modules: [bundle.scriptPath()],
      modulepreload: [],
    };
    return routeModules.entry.render(request, meta);
  }
}

var vmBinding = null;
function vmModule() {
  if (vmBinding === null)
    vmBinding = require("node:vm");
  return vmBinding;
}

function createApp(dev, described) {
  return new FrameworkApp(dev, described);
}

export default { createApp }
