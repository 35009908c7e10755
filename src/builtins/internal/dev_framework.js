// The development server's half for framework applications (Kiv.serve's `app`): the router types
// with their entries resolved, the routers that scan their folders, and a route bundle per route
// that renders its page on the server and hydrates it in the browser with a client script of the
// shared module store, so that a page's modules update in place like those of HTML pages.
var pathModule = require("node:path");
var { RouteBundle, outputsByRole, builtFiles, buildFailure, blocked, hex32, clientPrefix, assetPrefix, runtimeModules } = require("internal:dev_server").shared;

var undici = require("undici");
var responseParts = undici.Response.@undiciServerParts;
var frameworkSlot = responseParts.frameworkSlot;
var frameworkKindOf = responseParts.frameworkKindOf;
var frameworkElementOf = responseParts.frameworkElementOf;
var servedOf = responseParts.servedOf;
var isKivRequest = responseParts.isKivRequest;
var isRequest = responseParts.isRequest;

var $Map = Map;
var $Response = undici.Response;
var $Error = Error;
var $TypeError = TypeError;
var $Headers = undici.Headers;
var reflectOwnKeys = Reflect.ownKeys;
var objectDefineProperty = Object.defineProperty;
var objectGetOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;

// How many times one request may be handed on to another route by Response.render().
var renderHandOffLimit = 16;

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

  // A page or layout that exports more than components (getStaticProps, a constant the page reads)
  // gives the server's render something the browser's modules cannot update by themselves. The
  // exports are those of the last server build: the one the page was rendered with.
  serverRendersData() {
    if (this.server === null)
      return false;
    var modules = [this.server.pageModule].concat(this.server.layouts);
    for (var m = 0; m < modules.length; m++) {
      var names = reflectOwnKeys(modules[m]);
      for (var n = 0; n < names.length; n++) {
        var name = names[n];
        if (typeof name !== "string" || name === "default" || name === "__esModule")
          continue;
        if (!isComponentValue(modules[m][name]))
          return true;
      }
    }
    return false;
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
          metafile: true, throw: false, external: runtimeModules, define: { "process.env.NODE_ENV": "\"development\"" } });
      } catch (error) {
        result = { success: false, logs: [error], outputs: [] };
      }
      var failure = !result.success ? result.logs.map(log => self.dev.modules.describe(log)).join("\n") : null;
      if (failure === null) {
        var roles = outputsByRole(result);
        var { sheets, assets } = await builtFiles(self, roles);
        var synced = await self.dev.modules.syncPage(self, result.metafile, true);
        failure = synced.error;
      }
      if (failure === null) {
        self.serverStale = true;
        failure = await self.buildServer();
      }
      if (failure !== null) {
        self.error = failure;
        self.invalidate();
        self.shell = null;
        self.watch(self.inputs.length > 0 ? self.inputs : [self.page].concat(self.layouts));
        return { previous, failed: true };
      }
      self.error = null;
      self.sheets = sheets;
      self.assets = assets;
      self.invalidate();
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
          packages: "external", external: [serverDataModule], metafile: true, throw: false, sourcemap: "external" });
      } catch (error) {
        result = { success: false, logs: [error], outputs: [] };
      }
      if (!result.success) {
        self.serverStale = true;
        return result.logs.map(log => self.dev.modules.describe(log)).join("\n");
      }
      var code = "";
      var map = "";
      for (var o = 0; o < result.outputs.length; o++) {
        var output = result.outputs[o];
        if (output.path.endsWith(".js") && code === "") {
          code = await output.text();
          if (output.sourcemap)
            map = await output.sourcemap.text();
        }
      }
      var inputs = [];
      for (var key in result.metafile.inputs) {
        var path = pathModule.resolve(key);
        if (!self.dev.modules.virtualFiles.has(path))
          inputs.push(path);
      }
      try {
        self.server = self.app.evaluate(code, map).default;
      } catch (error) {
        self.serverStale = true;
        // A syntax error names its place in its message; its frames are this server's own.
        return "Evaluating the server code of " + self.dev.modules.keyOf(self.page) + " failed: " + (error && error.stack && error.name !== "SyntaxError" ? error.stack : String(error));
      }
      self.serverInputs = inputs;
      return null;
    })();
    this.serverBuilding.then(function () { self.serverBuilding = null; }, function () { self.serverBuilding = null; });
    return this.serverBuilding;
  }
}

// memo() and forwardRef() give objects.
function isComponentValue(value) {
  return typeof value === "function" && /^[A-Z]/.test(value.name) || typeof value === "object" && value !== null && "$$typeof" in value;
}

var frameworkModuleDirectory = "kiv-framework-react";
// The server side's data module, which this server provides to every route's server code.
var serverDataModule = "kiv:tandor/server";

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
    this.evaluateServerPatch = routerNatives.evaluateServerPatch;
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
    var projectRequire = require("node:module").createRequire(pathModule.join(this.root, "package.json"));
    // Without server components nothing is registered: the manifests stay empty.
    var serverData = { serverManifest: {}, ssrManifest: {}, actionManifest: null };
    this.require = function (specifier) {
      return specifier === serverDataModule ? serverData : projectRequire(specifier);
    };
    this.require.resolve = projectRequire.resolve;
    this.react = null;
    // The request store every framework render runs under: what Response.redirect,
    // Response.render and new Response(<jsx />) check and write to.
    this.storage = new (require("node:async_hooks").AsyncLocalStorage)();
    frameworkSlot.storage = this.storage;
    frameworkSlot.wrapElement = (element, response, fields) => this.wrapElement(element, response);
  }

  // A response made of a React element is itself an element (as the page's return value, React
  // renders it): one that gives the response's status and headers to the request store, then
  // renders the element.
  wrapElement(element, response) {
    if (this.react === null)
      this.react = this.require("react");
    var storage = this.storage;
    var wrapper = this.react.createElement(FrameworkResponse, { element, response, storage });
    var keys = reflectOwnKeys(wrapper);
    for (var k = 0; k < keys.length; k++)
      objectDefineProperty(response, keys[k], objectGetOwnPropertyDescriptor(wrapper, keys[k]));
  }

  // bundleNewRoute's work: the bundle of the route a path names (a page added since the last scan
  // is found too), and a promise when it has to be built first, which resolves once it is ready
  // to render and rejects with the build's failure.
  bundleRouteForPath(url) {
    var path = pathOf(url);
    if (path.length === 0 || path[0] !== "/")
      throw new $Error("Invalid path \"" + path + "\" it should be non-empty and start with a slash");
    var found = this.find(path);
    if (found === null)
      throw new $Error("No route found for path: " + path);
    var bundle = this.bundleOf(found);
    if (bundle.loaded() && bundle.building === null && bundle.moduleError === null && !bundle.serverStale && bundle.server !== null)
      return [bundle.index, @undefined];
    return [bundle.index, this.prepare(bundle).then(failure => {
      if (failure !== null)
        throw new RouteBuildFailure(bundle, failure);
      return true;
    })];
  }

  // Builds what a route's render needs (its client script, then its server side). Returns the
  // failure's text, or null.
  async prepare(bundle) {
    if (!bundle.loaded() || bundle.building !== null)
      await bundle.ready();
    if (!bundle.loaded())
      return bundle.error;
    if (bundle.moduleError !== null)
      return bundle.moduleError;
    return bundle.buildServer();
  }

  // newRouteParams' work: what rendering route bundle `index` for `url` takes.
  routeParams(url, index) {
    var bundle = index < this.dev.routes.length ? this.dev.routes[index] : null;
    if (bundle === null || bundle.app !== this || this.bundles.get(bundle.page) !== bundle)
      throw new $Error("Route bundle " + index + " is not a route of this application");
    if (bundle.server === null)
      throw new $Error("Route bundle " + index + " is not built");
    var found = this.match(pathOf(url));
    var params = found !== null && found.route.page === bundle.page ? found.params : null;
    return this.routeInfo(bundle, params);
  }

  routeInfo(bundle, params) {
    var modules = bundle.server;
    return {
      routerTypeMain: modules.entry,
      routeModules: [modules.pageModule].concat(modules.layouts),
      clientEntryUrl: bundle.scriptPath(),
      styles: bundle.sheets.map(sheet => assetPrefix + sheet.id + ".css"),
      params,
    };
  }

  // A response a route handler gave: one made of a React element is rendered to HTML.
  async answer(response) {
    if (frameworkKindOf(response) !== 0)
      return response;
    var server = this.require("react-dom/server");
    var stream = await server.renderToReadableStream(frameworkElementOf(response));
    await stream.allReady;
    var headers = new $Headers(response.headers);
    if (!headers.has("Content-Type"))
      headers.set("Content-Type", "text/html; charset=utf8");
    return new $Response(stream, { status: response.status, statusText: response.statusText, headers });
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
  // framework's server code has, with the project's packages required from its root. The patch's
  // own map (its sources made absolute) maps its frames, whatever other patch is alive.
  evaluate(code, map) {
    var wrapper = this.evaluateServerPatch(code, absoluteSources(map));
    var module = { exports: {} };
    wrapper.@call(@undefined, module, module.exports, this.require);
    return module.exports;
  }

  // A reload replaced this application: its pages are not watched any more.
  close() {
    for (var bundle of this.bundles.values())
      bundle.watch([]);
    this.bundles.clear();
    if (frameworkSlot.storage === this.storage) {
      frameworkSlot.storage = undefined;
      frameworkSlot.wrapElement = null;
    }
  }

  // The route of a URL path, rescanning the folders when the path is not known (a page added)
  // or its page is gone (a page deleted).
  find(pathname) {
    var found = this.match(pathname);
    if (found !== null && fsModule().existsSync(found.route.page))
      return found;
    this.rescan();
    return this.match(pathname);
  }

  rescan() {
    for (var t = 0; t < this.types.length; t++)
      this.scan(t);
    // Bundles of pages that are gone are not served again.
    for (var [page, bundle] of this.bundles) {
      if (!fsModule().existsSync(page)) {
        this.bundles.delete(page);
        bundle.watch([]);
      }
    }
  }

  async serve(request, server, fallback) {
    var dev = this.dev;
    dev.server = server;
    var pathname = new URL(request.url).pathname;
    var found = this.find(pathname);
    if (found === null) {
      if (fallback !== null)
        return this.answer(await fallback.@call(server, request, server));
      return new $Response("404 Not Found", { status: 404 });
    }
    if (!dev.hostAllowed(request, server))
      return blocked();
    return this.renderRoute(request, found, 0);
  }

  async renderRoute(request, found, handOffs) {
    var bundle = this.bundleOf(found);
    var failure = await this.prepare(bundle);
    if (failure !== null)
      return buildFailure(bundle, failure);
    return this.renderWith(request, this.routeInfo(bundle, found.params), handOffs);
  }

  // Renders a route by its route information with the router type's `render`.
  async renderWith(request, info, handOffs) {
    var entry = info.routerTypeMain;
    if (entry === null || typeof entry !== "object" || !("render" in entry))
      throw new $Error("Framework server entrypoint is missing a \"render\" export.");
    if (typeof entry.render !== "function")
      throw new $Error("Framework server entrypoint's \"render\" export is not a function.");
    var pageModule = info.routeModules[0];
    var meta = {
      pageModule,
      layouts: info.routeModules.slice(1),
      params: info.params,
      styles: info.styles,
      modules: [info.clientEntryUrl],
      modulepreload: [],
    };
    var store = { responseOptions: {}, streaming: pageModule.streaming === true, withoutClient: false };
    var storage = this.storage;
    var answer;
    try {
      answer = await storage.run(store, () => entry.render(request, meta, storage));
    } catch (thrown) {
      // A thrown response is the answer (Response.redirect), or names the route to render instead
      // (Response.render), which bundleNewRoute builds when it has to.
      if (!(thrown instanceof $Response))
        throw thrown;
      if (frameworkKindOf(thrown) !== 2)
        return this.answer(thrown);
      var location = thrown.headers.get("Location");
      if (location === null)
        throw new $Error("Response.render(...) was expected to have a Location header");
      if (handOffs >= renderHandOffLimit)
        throw new $Error("Response.render(\"" + location + "\") handed the request on more than " + renderHandOffLimit + " times");
      var [index, pending] = bundleNewRoute(request, location);
      if (pending !== @undefined) {
        try {
          await pending;
        } catch (error) {
          if (error instanceof RouteBuildFailure)
            return buildFailure(error.bundle, error.failure);
          throw error;
        }
      }
      if (request.signal.aborted)
        return new $Response();
      return this.renderWith(request, newRouteParams(request, location, index), handOffs + 1);
    }
    if (!(answer instanceof $Response))
      throw codedError($TypeError, "ERR_SSR_RESPONSE_EXPECTED", "Server-side request handler was expected to return a Response object.");
    return answer;
  }
}

// What `new Response(<jsx />, init)` renders as: the element, once the response's status and
// headers are in the request store (the page is then rendered on the server only: the browser's
// Response is no element to hydrate with).
function FrameworkResponse(props) {
  var store = props.storage.getStore();
  if (store !== undefined) {
    var response = props.response;
    store.responseOptions = { status: response.status, statusText: response.statusText, headers: response.headers };
    store.withoutClient = true;
  }
  return props.element;
}

// A route that Response.render() handed a request to could not be built.
class RouteBuildFailure extends $Error {
  constructor(bundle, failure) {
    super(String(failure));
    this.bundle = bundle;
    this.failure = failure;
  }
}

function codedError(Constructor, code, message) {
  var error = new Constructor(message);
  error.code = code;
  return error;
}

// The path part of a URL a route is asked for by.
function pathOf(url) {
  return String(url).split(/[?#]/)[0];
}

// The framework application of the dev server a request came to.
function appOfRequest(request) {
  var context = servedOf(request);
  var server = context !== null && context !== @undefined ? context.server : null;
  var dev = server !== null && server !== @undefined ? server._dev : null;
  if (dev === null || dev === @undefined)
    throw new $Error("Request context does not belong to dev server");
  return dev.framework;
}

// The framework's hooks for its server code: the route bundle of a path, built on demand
// (bundleNewRoute), and what rendering it takes (newRouteParams). Declared with one parameter,
// as the hooks are.
function bundleNewRoute(request) {
  if (arguments.length < 2)
    throw codedError($TypeError, "ERR_MISSING_ARGS", "bundleNewRoute requires at least two arguments");
  var url = arguments[1];
  if (request === null || (typeof request !== "object" && typeof request !== "function"))
    throw codedError($TypeError, "ERR_INVALID_ARG_TYPE", "request must be an object");
  if (!isKivRequest(request))
    throw codedError($TypeError, "ERR_INVALID_ARG_TYPE", "request must be a JSKivRequest");
  if (typeof url !== "string")
    throw codedError($TypeError, "ERR_INVALID_ARG_TYPE", "url must be a string");
  var app = appOfRequest(request);
  if (app === null)
    throw new $Error("No route found for path: " + pathOf(url));
  return app.bundleRouteForPath(url);
}

function newRouteParams(request) {
  if (arguments.length !== 3)
    throw new $TypeError("Expected 3 arguments");
  var url = arguments[1], index = arguments[2];
  if (request === null || (typeof request !== "object" && typeof request !== "function"))
    throw new $TypeError("Request must be an object");
  // A negative index is no bundle's either.
  if (typeof index !== "number" || !Number.isInteger(index) || index < 0)
    throw new $TypeError("Route bundle index must be an integer");
  if (typeof url !== "string" && !(url instanceof String))
    throw new $TypeError("URL must be a string");
  if (!isRequest(request))
    throw new $TypeError("Expected a Request object");
  var app = appOfRequest(request);
  if (app === null)
    throw new $Error("Route bundle " + index + " is not a route of this application");
  return app.routeParams(String(url), index);
}

// The hooks are functions of the global object that the framework's server code runs in.
var hooksInstalled = false;
function installServerHooks() {
  if (hooksInstalled)
    return;
  hooksInstalled = true;
  objectDefineProperty(globalThis, "bundleNewRoute", { value: bundleNewRoute, writable: true, enumerable: false, configurable: true });
  objectDefineProperty(globalThis, "newRouteParams", { value: newRouteParams, writable: true, enumerable: false, configurable: true });
}

var fsBinding = null;
function fsModule() {
  if (fsBinding === null)
    fsBinding = require("node:fs");
  return fsBinding;
}

// A server build has no output folder, so its map names its sources from the file system's root:
// frames show them as absolute paths. Text that is no map is passed on as it is (the warning about
// it comes when a frame first needs it).
function absoluteSources(map) {
  if (map === "")
    return map;
  var parsed;
  try {
    parsed = JSON.parse(map);
  } catch {
    return map;
  }
  if (parsed === null || !Array.isArray(parsed.sources))
    return map;
  parsed.sources = parsed.sources.map(source => typeof source === "string" && !/^[a-z][a-z0-9+.-]*:/i.test(source) ? pathModule.resolve("/", source) : source);
  return JSON.stringify(parsed);
}

function createApp(dev, described) {
  var app = new FrameworkApp(dev, described);
  installServerHooks();
  return app;
}

export default { createApp }
