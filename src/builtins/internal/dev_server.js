// The development server behind HTML routes of Kiv.serve (and `kiv ./page.html`): each page is
// bundled in memory by Kiv.build on its first request, answered as an HTML shell that loads its
// style sheets from "/_kiv/asset/" and one client script from "/_kiv/client/", and rebuilt when one
// of its input files changes; the hot-reload socket "/_kiv/hmr" tells the open pages. Style sheets
// are replaced in place; a script change reloads the page (module-level updates come later).
var fs = require("node:fs");
var pathModule = require("node:path");

var $Map = Map;
var $Response = Response;
var $Uint8Array = Uint8Array;
var $DataView = DataView;
var encoder = new TextEncoder();
var decoder = new TextDecoder();

var htmlBundleTag = Symbol.for("kiv:html-bundle");

// The inspector's KivFrontendDevServer domain: what this server does, told while a front end has it
// enabled, under the id its HTTP server got from the HTTPServer domain (0 when it got none).
var reportingBinding = null;
function reporting() {
  if (reportingBinding === null) {
    try {
      reportingBinding = @lazy(inspector_reporting);
    } catch {
      reportingBinding = { devServerEnabled() { return false; } };
    }
  }
  return reportingBinding;
}
var clientPrefix = "/_kiv/client/";
var assetPrefix = "/_kiv/asset/";
var hmrPath = "/_kiv/hmr";
var blockedText = "Blocked: Host header does not match the dev server";
var originBlockedText = "Blocked: Origin header does not match the dev server";
// Changes arriving within this window rebuild once: editors write a file in several steps.
var rebuildDelayMs = 5;

// The bytes of a number in little-endian order, two lower-case digits per byte.
function hex32(value) {
  var text = "";
  for (var i = 0; i < 4; i++) {
    var byte = (value >>> (i * 8)) & 255;
    text += (byte < 16 ? "0" : "") + byte.toString(16);
  }
  return text;
}

function randomUint32() {
  var bytes = new Uint32Array(1);
  crypto.getRandomValues(bytes);
  return bytes[0];
}

function isHTMLBundle(value) {
  return value !== null && typeof value === "object" && typeof value[htmlBundleTag] === "string";
}

// The script's name in its URL: the page's file name without ".html"; "page" when the name would
// need escaping in the tag.
function scriptNameOf(file) {
  var name = file;
  while (name.length > 0 && name[name.length - 1] === "/")
    name = name.slice(0, -1);
  name = name.slice(name.lastIndexOf("/") + 1);
  if (name.length >= 5 && name.endsWith(".html"))
    name = name.slice(0, -5);
  for (var i = 0; i < name.length; i++) {
    var code = name.charCodeAt(i);
    if (code >= 0x80 || code === 34)
      return "page";
  }
  return name;
}

var unrefScript = "<script>((a)=>{document.addEventListener('visibilitychange',globalThis[Symbol.for('kiv:loadData')]=()=>document.visibilityState==='hidden'&&navigator.sendBeacon('/_kiv/unref',a));})(document.querySelector('[data-kiv-dev-server-script]').src.slice(-11,-3))</script>";

// The browser runtime every client script begins with.
var clientTexts = require("internal:dev_client");
var clientRuntime = clientTexts.runtime;
var runtimeLines = countLines(clientRuntime + "({\n");
// Stands for the React Fast Refresh runtime where the project has none of its own.
var builtInRefreshPath = "kiv:react-refresh/runtime";
var refreshSpecifier = "react-refresh/runtime";
var moduleGraph = @lazy(dev_module_graph);
var { moduleSourceMap, scriptSourceMap, originalPosition } = require("internal:dev_source_maps");
// Modules the browser runtime provides: a page's build leaves them to it.
var runtimeModules = ["kiv:tandor/client"];

// The texts of the built-in React integration's modules (client, server and refresh runtime), by
// specifier, as the React framework definition carries them.
var reactModules = null;
function reactModuleText(specifier) {
  if (reactModules === null) {
    reactModules = new $Map();
    var modules = @lazy(framework_app_options)("react").framework.builtInModules;
    for (var i = 0; i < modules.length; i++)
      reactModules.set(modules[i].import, modules[i].code);
  }
  return reactModules.get(specifier);
}

// One page of the server: its bundle, the shell built from it and the files it was built from.
class RouteBundle {
  constructor(index, file, dev) {
    this.index = index;
    this.file = file;
    this.generation = randomUint32();
    this.dev = dev;
    this.building = null;
    this.shell = null;
    this.clientScript = null;
    this.sheets = [];
    this.inputs = [];
    this.watchers = new $Map();
    this.error = null;
    // A module that failed to build again while the page was open: the open page shows it over
    // itself, a page loaded meanwhile gets the failure page.
    this.moduleError = null;
    // Where each module's code starts in the client script, for remapping reported errors.
    this.lineMap = [];
    this.navigationLineMaps = new $Map();
    // Each client script made carries the page's serial; a change to what the page is built from
    // moves it on, keeping the change that did (pages that subscribed after that change went out
    // missed it).
    this.serial = 0;
    this.retired = new $Map();
  }

  // What the page is built from changed.
  invalidate() {
    this.clientScript = null;
    if (this.shell === null)
      return;
    this.retired.set(this.serial++, this.dev.change);
    if (this.retired.size > 64)
      this.retired.delete(this.retired.keys().next().value);
  }

  // Whether a page running the script of `serial` missed a change that moved it on, having
  // subscribed after change `subscribedAfter` went out.
  missed(serial, subscribedAfter) {
    if (serial >= this.serial)
      return false;
    var change = this.retired.get(serial);
    return change === undefined || change <= subscribedAfter;
  }

  sheetId(ordinal) {
    return hex32(this.index) + hex32(ordinal);
  }

  // Whether a change to the page's modules changes what the server gives it beyond the modules
  // themselves (a framework page's data). An HTML page is its modules.
  serverRendersData() {
    return false;
  }

  // A change during a build builds again once that build is done: its inputs were read before.
  build() {
    if (this.building !== null)
      return this.building.then(() => this.build());
    var self = this;
    this.building = (async function () {
      var result;
      try {
        result = await Kiv.build({ entrypoints: [self.file], target: "browser", publicPath: assetPrefix, metafile: true, throw: false, external: runtimeModules });
      } catch (error) {
        result = { success: false, logs: [error], outputs: [] };
      }
      var previous = { shell: self.shell, sheets: self.sheets.map(s => s.text), failed: self.error !== null };
      if (!result.success) {
        self.error = result.logs.map(String).join("\n");
        self.invalidate();
        self.shell = null;
        self.watch(self.inputs.length > 0 ? self.inputs : [self.file]);
        return { previous, failed: true };
      }
      self.error = null;
      var roles = outputsByRole(result);
      var { sheets, assets } = await builtFiles(self, roles);
      var page = stripBuiltTags(roles.page !== null ? await roles.page.text() : "<!doctype html><html><head></head><body></body></html>", roles.names);
      var synced = await self.dev.modules.syncPage(self, result.metafile);
      if (synced.error !== null) {
        self.error = synced.error;
        self.invalidate();
        self.shell = null;
        self.watch(self.inputs.length > 0 ? self.inputs : [self.file]);
        return { previous, failed: true };
      }
      self.sheets = sheets;
      self.assets = assets;
      self.invalidate();
      var links = "";
      for (var l = 0; l < sheets.length; l++)
        links += "<link rel=\"stylesheet\" href=\"" + assetPrefix + sheets[l].id + ".css\">";
      var shell = page.text.slice(0, page.offset) + links +
        "<script type=\"module\" crossorigin src=\"" + self.scriptPath() + "\" data-kiv-dev-server-script></script>" +
        unrefScript + page.text.slice(page.offset);
      previous.shell = self.shell;
      self.shell = shell;
      self.inputs = synced.inputs;
      self.watch(synced.inputs);
      return { previous, failed: false, changedModules: synced.changed };
    })();
    this.building.then(function () { self.building = null; }, function () { self.building = null; });
    return this.building;
  }

  // The page's client script: the browser runtime called with every module the page reaches.
  script() {
    if (this.clientScript === null) {
      this.lineMap = [];
      this.clientScript = this.runtimeCall(this.dev.modules.tableOf(this.file, this.lineMap, runtimeLines + 1));
    }
    return this.clientScript;
  }

  // The script a page that navigates here loads, when it already ran the scripts of the routes
  // `loaded`: only the modules those routes do not reach. It is made per request, since it
  // depends on the other routes' modules too; its line map is kept under its query for remapping.
  navigationScript(loaded, query) {
    var lineMap = [];
    var excluded = [];
    for (var i = 0; i < loaded.length; i++)
      excluded.push(loaded[i].file);
    var text = this.runtimeCall(this.dev.modules.tableOf(this.file, lineMap, runtimeLines + 1, excluded), query);
    this.navigationLineMaps.delete(query);
    this.navigationLineMaps.set(query, lineMap);
    // Only recent scripts are still on a page's stack.
    if (this.navigationLineMaps.size > 16)
      this.navigationLineMaps.delete(this.navigationLineMaps.keys().next().value);
    return text;
  }

  // The browser runtime with a module table and this page's configuration; a script served from
  // its own URL links the source map of its modules (`query` is a navigation script's).
  runtimeCall(table, query) {
    var modules = this.dev.modules;
    var refresh = table !== "" ? modules.refreshKeyFor(this.file) : null;
    var text = clientRuntime + "({\n" + table + "}, { main: " + (table !== "" ? JSON.stringify(modules.keyOf(this.file)) : "null") +
      ", route: " + this.index + ", kiv: " + JSON.stringify(Kiv.version) + ", generation: \"" + hex32(this.generation) + "\", serial: " + this.serial + ", version: \"" + this.dev.key +
      "\", console: " + (this.dev.console ? "true" : "false") + (refresh !== null ? ", refresh: " + JSON.stringify(refresh) : "") + " });\n";
    if (table === "")
      return text;
    var path = this.scriptPath();
    return text + "//# sourceMappingURL=" + path.slice(path.lastIndexOf("/") + 1) + ".map" + (query !== undefined ? "?have=" + query : "") + "\n";
  }

  loaded() {
    return this.shell !== null;
  }

  // First requests share one build.
  ready() {
    return this.building !== null ? this.building : this.build();
  }

  scriptPath() {
    return clientPrefix + scriptNameOf(this.file) + "-" + hex32(this.index) + hex32(this.generation) + ".js";
  }

  // Watches are set again after each build: an editor that replaces a file ends the old watch.
  watch(paths) {
    for (var watcher of this.watchers.values())
      watcher.close();
    this.watchers = new $Map();
    this.watchMore(paths);
  }

  // Watches files not watched yet; `again` are watched anew (a file built again may have been
  // replaced by a new one of the same name).
  watchMore(paths, again) {
    var list = again !== undefined ? paths.concat(again) : paths;
    for (var i = 0; i < list.length; i++) {
      var path = list[i];
      var old = this.watchers.get(path);
      if (old !== undefined) {
        if (i < paths.length)
          continue;
        old.close();
      }
      try {
        var watcher = fs.watch(path, { persistent: false }, changeListener(this, path));
        watcher.on("error", function () {});
        this.watchers.set(path, watcher);
      } catch {
        // A file gone between the build and the watch: the next build reports it.
        this.watchers.delete(path);
      }
    }
  }
}

function changeListener(bundle, path) {
  return function () { bundle.dev.changed(bundle, path); };
}

var scriptPattern = /\.(?:[cm]?[jt]sx?|json)$/;
var styleSheetPattern = /\.css$/;
var pagePattern = /\.html?$/;

// Every module the pages use, each built alone into a module entry of the browser runtime, and
// the module graph (native) that says which pages a change reaches and what a page needs.
class ModuleStore {
  constructor(root) {
    this.root = root;
    this.graph = moduleGraph.create();
    this.byPath = new $Map();
    this.pathById = [];
    // Per importer, where the page build resolved each specifier; a file built alone resolves
    // what is not there itself.
    this.resolutions = new $Map();
    this.refreshPath = null;
    this.refreshing = undefined;
    // Build failures of single modules by graph id, and what changed since they were last sent.
    this.failures = new $Map();
    this.failuresAdded = [];
    this.failuresRemoved = [];
    // Files of a framework that exist only here (its built-in modules and route entries), by path.
    this.virtualFiles = new $Map();
    // The client entries of framework routes: modules that stand for a page.
    this.routeEntries = new Set();
    // A framework that ships its refresh runtime uses it even where react-refresh is installed.
    this.ownRefresh = false;
  }

  // A build message as the overlay shows it: the text, then where it is.
  describe(log) {
    if (log === null || typeof log !== "object" || typeof log.message !== "string")
      return String(log);
    var position = log.position;
    if (position === null || typeof position !== "object")
      return log.message;
    return log.message + "\n    at " + this.keyOf(pathModule.resolve(String(position.file))) + ":" + position.line + ":" + position.column;
  }

  failed(path) {
    var id = moduleGraph.file(this.graph, path);
    return this.failures.has(id);
  }

  noteFailure(path, error) {
    var id = this.idOf(path);
    var failure = { owner: id, file: this.keyOf(path), messages: [error] };
    this.failures.set(id, failure);
    this.failuresAdded.push(failure);
  }

  noteSuccess(path) {
    var id = this.idOf(path);
    if (this.failures.delete(id))
      this.failuresRemoved.push(id);
  }

  takeFailureChanges() {
    var changes = { removed: this.failuresRemoved, added: this.failuresAdded };
    this.failuresRemoved = [];
    this.failuresAdded = [];
    return changes;
  }

  // Components are registered for React Fast Refresh in projects that use React.
  usesReact() {
    if (this.refreshing === undefined && this.ownRefresh)
      this.refreshing = true;
    if (this.refreshing === undefined) {
      try {
        Kiv.resolveSync("react", this.root);
        this.refreshing = true;
      } catch {
        this.refreshing = false;
      }
    }
    return this.refreshing;
  }

  builtInRefresh() {
    if (!this.byPath.has(builtInRefreshPath))
      this.store(builtInRefreshPath, "script", null, "[{}, function (hot, module, exports) {" + reactModuleText(refreshSpecifier) + "}]", []);
    return builtInRefreshPath;
  }

  idOf(path) {
    var id = moduleGraph.file(this.graph, path);
    this.pathById[id] = path;
    return id;
  }

  keyOf(path) {
    if (path === builtInRefreshPath)
      return path;
    return pathModule.relative(this.root, path).split(pathModule.sep).join("/");
  }

  isScript(path) {
    var record = this.byPath.get(path);
    return record !== undefined && record.kind === "script";
  }

  // Takes the page build's files: each new or changed one is built alone, and the page itself
  // becomes the module that loads its scripts.
  async syncPage(bundle, metafile, framework) {
    var inputs = [];
    var scripts = [];
    for (var key in metafile.inputs) {
      var path = pathModule.resolve(key);
      inputs.push(path);
      var resolved = new $Map();
      var imports = metafile.inputs[key].imports;
      for (var i = 0; i < imports.length; i++) {
        if (imports[i].external)
          continue;
        var target = pathModule.resolve(imports[i].path);
        resolved.set(imports[i].original, target);
        if (path === bundle.file && scriptPattern.test(target))
          scripts.push([imports[i].original, target]);
      }
      this.resolutions.set(path, resolved);
    }
    var self = this;
    var changed = [];
    var errors = [];
    // Files built alone may import what the page build did not see (the refresh runtime).
    // A framework route's entry is a module of its own; an HTML page becomes the page record below.
    var round = framework ? inputs : inputs.filter(path => path !== bundle.file);
    var queued = new Set(round);
    while (round.length > 0) {
      var next = [];
      await Promise.all(round.map(async function (path) {
        var outcome = await self.compile(path);
        if (outcome.error !== null)
          errors.push(outcome.error);
        else if (outcome.changed)
          changed.push(path);
        for (var d = 0; d < outcome.dependencies.length; d++) {
          var dependency = outcome.dependencies[d];
          if (!self.byPath.has(dependency) && !queued.has(dependency)) {
            queued.add(dependency);
            next.push(dependency);
          }
        }
      }));
      round = next;
    }
    if (errors.length > 0)
      return { error: errors.join("\n"), inputs, changed };
    if (framework) {
      this.routeEntries.add(bundle.file);
      return { error: null, inputs: inputs.filter(path => !this.virtualFiles.has(path)), changed };
    }
    var specifiers = { __proto__: null };
    var body = "";
    for (var s = 0; s < scripts.length; s++) {
      specifiers[scripts[s][0]] = this.keyOf(scripts[s][1]);
      body += "module.require(" + JSON.stringify(scripts[s][0]) + ");\n";
    }
    this.store(bundle.file, "page", null, "[" + JSON.stringify(specifiers) + ", function (hot, module) {\n" + body + "}]", scripts.map(entry => entry[1]));
    return { error: null, inputs, changed };
  }

  store(path, kind, text, entry, dependencies) {
    var id = this.idOf(path);
    this.byPath.set(path, { id, kind, text, entry });
    var ids = [];
    for (var d = 0; d < dependencies.length; d++)
      ids.push(this.idOf(dependencies[d]));
    moduleGraph.setImports(this.graph, id, ids);
  }

  // Builds one file into its module entry unless its text is what was built last.
  async compile(path) {
    var text = this.virtualFiles.get(path);
    try {
      if (text === undefined)
        text = fs.readFileSync(path, "latin1");
    } catch (error) {
      return { error: String(error), changed: false, dependencies: [] };
    }
    var known = this.byPath.get(path);
    if (known !== undefined && known.text === text)
      return { error: null, changed: false, dependencies: [] };
    if (!scriptPattern.test(path)) {
      // Style sheets reach the page through its sheets; other files have no code to run here.
      this.store(path, styleSheetPattern.test(path) ? "sheet" : "asset", text, "[{}, function () {}]", []);
      return { error: null, changed: true, dependencies: [] };
    }
    var result;
    try {
      result = await Kiv.build({ entrypoints: [path], target: "browser", format: "cjs", external: ["*"], metafile: true, throw: false, sourcemap: "external",
        files: this.virtualFiles.has(path) ? { [path]: text } : undefined,
        reactFastRefresh: this.usesReact(),
        define: { "import.meta.hot": "__kiv_hot", "process.env.NODE_ENV": "\"development\"" } });
    } catch (error) {
      result = { success: false, logs: [error], outputs: [] };
    }
    if (!result.success)
      return { error: result.logs.map(log => this.describe(log)).join("\n"), changed: false, dependencies: [] };
    var code = "";
    var map = null;
    for (var o = 0; o < result.outputs.length; o++) {
      var outputPath = result.outputs[o].path;
      if (outputPath.endsWith(".js.map"))
        map = moduleSourceMap(path, await result.outputs[o].text());
      else if (outputPath.endsWith(".js") && code === "")
        code = await result.outputs[o].text();
    }
    var specifiers = { __proto__: null };
    var dependencies = [];
    var resolvedHere = this.resolutions.get(path);
    for (var key in result.metafile.inputs) {
      var imports = result.metafile.inputs[key].imports;
      for (var i = 0; i < imports.length; i++) {
        var specifier = imports[i].original !== undefined ? imports[i].original : imports[i].path;
        if (specifier in specifiers || isExternalURL(specifier))
          continue;
        var target = resolvedHere !== undefined ? resolvedHere.get(specifier) : undefined;
        if (specifier === refreshSpecifier && this.ownRefresh)
          target = this.builtInRefresh();
        if (target === undefined) {
          try {
            target = Kiv.resolveSync(specifier, pathModule.dirname(path));
          } catch (error) {
            if (specifier === refreshSpecifier)
              target = this.builtInRefresh();
          }
          if (target === undefined) {
            return { error: "Could not resolve: " + JSON.stringify(specifier) + " in " + this.keyOf(path), changed: false, dependencies: [] };
          }
        }
        if (specifier === refreshSpecifier)
          this.refreshPath = target;
        specifiers[specifier] = this.keyOf(target);
        dependencies.push(target);
      }
    }
    this.store(path, "script", text, "[" + JSON.stringify(specifiers) + ", function (hot, module, exports) {\nvar require = module.require, __kiv_hot = hot;\n" + code + "\n}]", dependencies);
    this.byPath.get(path).map = map;
    return { error: null, changed: true, dependencies };
  }

  // Builds the changed files again, and the files they import for the first time. The result
  // names the pages the change reaches.
  async update(paths) {
    var changed = [];
    var added = [];
    var queue = paths.slice();
    var seen = new Set();
    while (queue.length > 0) {
      var path = queue.shift();
      if (seen.has(path))
        continue;
      seen.add(path);
      var known = this.byPath.has(path);
      var outcome = await this.compile(path);
      if (outcome.error !== null) {
        this.noteFailure(path, outcome.error);
        return { error: outcome.error, changed, added, pages: this.pagesReached(paths) };
      }
      this.noteSuccess(path);
      if (!known)
        added.push(path);
      if (outcome.changed)
        changed.push(path);
      for (var d = 0; d < outcome.dependencies.length; d++)
        if (!this.byPath.has(outcome.dependencies[d]))
          queue.push(outcome.dependencies[d]);
    }
    return { error: null, changed, added, pages: this.pagesReached(changed) };
  }

  pagesReached(paths) {
    var ids = [];
    for (var i = 0; i < paths.length; i++)
      ids.push(this.idOf(paths[i]));
    var reached = moduleGraph.importersReached(this.graph, ids);
    var pages = new Set();
    for (var r = 0; r < reached.length; r++) {
      var path = this.pathById[reached[r]];
      var record = this.byPath.get(path);
      if (record !== undefined && (record.kind === "page" || this.routeEntries.has(path)))
        pages.add(path);
    }
    return pages;
  }

  // The module table of a page: every module it reaches, less those the pages `excluded` reach.
  tableOf(page, lineMap, line, excluded) {
    var ids = moduleGraph.importsReached(this.graph, this.idOf(page));
    var known = null;
    if (excluded !== undefined && excluded.length > 0) {
      known = new Set();
      for (var e = 0; e < excluded.length; e++) {
        var reached = moduleGraph.importsReached(this.graph, this.idOf(excluded[e]));
        for (var r = 0; r < reached.length; r++)
          known.add(reached[r]);
      }
    }
    var paths = [];
    for (var i = 0; i < ids.length; i++) {
      if (known === null || !known.has(ids[i]))
        paths.push(this.pathById[ids[i]]);
    }
    return this.tableText(paths, lineMap, line);
  }

  // The entries of a module table. With a line map, each module's first line of code is noted
  // there (counted from `line`), so that a reported error names the module it came from.
  tableText(paths, lineMap, line) {
    var text = "";
    for (var i = 0; i < paths.length; i++) {
      var record = this.byPath.get(paths[i]);
      if (record === undefined)
        continue;
      var entry = JSON.stringify(this.keyOf(paths[i])) + ": " + record.entry + ",\n";
      if (lineMap !== undefined) {
        // Entries of built modules begin with two lines of their own before the code. The map is
        // the one of the code this script holds, whatever the module becomes later.
        lineMap.push([line + 2, this.keyOf(paths[i]), record.map === undefined ? null : record.map]);
        line += countLines(entry);
      }
      text += entry;
    }
    return text;
  }

  // The React Fast Refresh runtime, when the page's modules use it.
  refreshKeyFor(page) {
    return this.refreshPath !== null && this.byPath.has(this.refreshPath) ? this.keyOf(this.refreshPath) : null;
  }
}

// Web addresses, data: URLs and the like name no file of the page.
function isExternalURL(specifier) {
  return /^(?:[a-z][a-z0-9+.-]*:|\/\/)/i.test(specifier);
}

function outputsByRole(result) {
  var roles = { page: null, script: null, sheets: [], others: [], names: new Set() };
  var outputs = result.outputs;
  for (var i = 0; i < outputs.length; i++) {
    var output = outputs[i];
    var path = output.path;
    roles.names.add(pathModule.basename(path));
    if (path.endsWith(".html") && roles.page === null)
      roles.page = output;
    else if (output.kind === "entry-point" && path.endsWith(".js") && roles.script === null)
      roles.script = output;
    else if (path.endsWith(".css"))
      roles.sheets.push(output);
    else
      roles.others.push(output);
  }
  return roles;
}

// A route's built sheets (with their text, under the route's sheet ids) and its other files by name.
async function builtFiles(route, roles) {
  var sheets = [];
  for (var s = 0; s < roles.sheets.length; s++)
    sheets.push({ id: route.sheetId(s), text: await roles.sheets[s].text() });
  var assets = new $Map();
  for (var o = 0; o < roles.others.length; o++)
    assets.set(pathModule.basename(roles.others[o].path), roles.others[o]);
  return { sheets, assets };
}

// Takes the bundler's own tags for the page's built scripts and sheets out of the page: the shell
// puts its development tags at the first such place (else before </head>, </body>, or at the end).
function stripBuiltTags(html, names) {
  var offset = -1;
  var tagPattern = /<script\b[^>]*\bsrc="([^"]*)"[^>]*>\s*<\/script>|<link\b[^>]*\bhref="([^"]*)"[^>]*>/g;
  var text = html.replace(tagPattern, function (match, src, href, at) {
    var target = src !== undefined ? src : href;
    if (target.startsWith(assetPrefix))
      target = target.slice(assetPrefix.length);
    else if (target.startsWith("./"))
      target = target.slice(2);
    if (!names.has(target))
      return match;
    if (offset === -1)
      offset = at;
    return "";
  });
  if (offset === -1) {
    offset = text.indexOf("</head>");
    if (offset === -1)
      offset = text.indexOf("</body>");
    if (offset === -1)
      offset = text.length;
  }
  return { text, offset };
}

class DevServer {
  constructor(options) {
    this.routes = [];
    this.byFile = new $Map();
    this.key = hex32(randomUint32()) + hex32(randomUint32());
    this.console = options !== null && typeof options === "object" && options.console === true;
    this.root = process.cwd();
    this.server = null;
    this.pending = new Set();
    this.pendingModules = new Set();
    this.queue = Promise.resolve();
    this.timer = null;
    // Rebuilds started, and finished with their update sent.
    this.change = 0;
    this.published = 0;
    this.modules = new ModuleStore(this.root);
    this.chunkLines = new $Map();
    this.inspectorId = 0;
    // Tells the inspector the server's route table again (set by Kiv.serve once it listens).
    this.reportRoutes = null;
    this.nextClientId = 0;
    // The changed files the next rebuild is for, as the inspector hears them.
    this.triggerFiles = new Set();
    this.framework = null;
  }

  // A hot-reload client's id for the inspector, given at its first report.
  clientIdOf(ws) {
    if (ws.data.inspectorClientId === undefined)
      ws.data.inspectorClientId = this.nextClientId++;
    return ws.data.inspectorClientId;
  }

  async rebuildAndReport(bundles, paths, triggers) {
    var reporter = reporting();
    var started = performance.now();
    if (reporter.devServerEnabled())
      reporter.bundleStart(this.inspectorId, triggers);
    var failed = await this.rebuild(bundles, paths);
    if (!reporter.devServerEnabled())
      return;
    if (failed.length > 0)
      reporter.bundleFailed(this.inspectorId, Buffer.from(failuresMessage({ removed: [], added: failed })).toString("base64"));
    else
      reporter.bundleComplete(this.inspectorId, performance.now() - started);
  }

  bundleOf(file) {
    var bundle = this.byFile.get(file);
    if (bundle === undefined) {
      bundle = new RouteBundle(this.routes.length, file, this);
      this.routes.push(bundle);
      this.byFile.set(file, bundle);
    }
    return bundle;
  }

  // Only names of this machine, or the name the server was given, may reach the pages: a page on
  // another site must not read the dev server through a rebound name.
  hostAllowed(request, server) {
    var host = request.headers.get("host");
    if (host === null)
      return false;
    var port = "";
    var name = host;
    var colon = host.lastIndexOf(":");
    if (colon !== -1 && host.indexOf("]", colon) === -1) {
      name = host.slice(0, colon);
      port = host.slice(colon + 1);
    }
    if (port !== "" && port !== String(server.port))
      return false;
    name = name.toLowerCase();
    if (name === "localhost" || name.endsWith(".localhost") || name === "[::1]" || /^127\.\d+\.\d+\.\d+$/.test(name))
      return true;
    return this.hostname !== "" && name === this.hostname.toLowerCase();
  }

  async servePage(bundle, request, server) {
    if (!this.hostAllowed(request, server))
      return blocked();
    if (bundle.shell === null)
      await bundle.ready();
    if (bundle.shell === null)
      return buildFailure(bundle, bundle.error);
    if (bundle.moduleError !== null)
      return buildFailure(bundle, bundle.moduleError);
    return new $Response(bundle.shell, { headers: { "content-type": "text/html;charset=utf-8" } });
  }

  // Answers "/_kiv/client/", "/_kiv/asset/" and the hot-reload socket.
  async serveInternal(request, server) {
    this.server = server;
    if (!this.hostAllowed(request, server))
      return blocked();
    var path = new URL(request.url).pathname;
    if (path === hmrPath) {
      // Browsers send any site's page here with the Host this server expects; only the Origin
      // tells a cross-site socket apart.
      if (!originAllowed(request))
        return new $Response(originBlockedText, { status: 403 });
      if (server.upgrade(request, { data: { [htmlBundleTag]: this } }))
        return undefined;
      return new $Response("Expected a WebSocket upgrade", { status: 400 });
    }
    if (path.startsWith(clientPrefix) && path.endsWith(".js.map")) {
      var lineMap = this.lineMapOf(path.slice(0, -4), new URL(request.url).searchParams.get("have"));
      if (lineMap === undefined)
        return notFound();
      return new $Response(scriptSourceMap(lineMap), { headers: { "content-type": "application/json;charset=utf-8" } });
    }
    if (path.startsWith(clientPrefix) && path.endsWith(".js")) {
      var digits = path.slice(-19, -3);
      var index = parseHex32(digits.slice(0, 8));
      var bundle = index >= 0 && index < this.routes.length ? this.routes[index] : null;
      if (bundle === null)
        return notFound();
      if (digits.slice(8) !== hex32(bundle.generation) || !bundle.loaded())
        return new $Response("location.reload();", { headers: { "content-type": "text/javascript;charset=utf-8" } });
      var have = new URL(request.url).searchParams.get("have");
      if (have !== null) {
        var loaded = this.loadedRoutesOf(have);
        if (loaded === null)
          return new $Response("Bad list of loaded routes", { status: 400 });
        return new $Response(bundle.navigationScript(loaded, have), { headers: { "content-type": "text/javascript;charset=utf-8" } });
      }
      return new $Response(bundle.script(), { headers: { "content-type": "text/javascript;charset=utf-8" } });
    }
    if (path.startsWith(assetPrefix)) {
      var name = path.slice(assetPrefix.length);
      var sheetMatch = /^([0-9a-f]{16})\.css$/.exec(name);
      for (var r = 0; r < this.routes.length; r++) {
        var route = this.routes[r];
        if (sheetMatch !== null) {
          for (var s = 0; s < route.sheets.length; s++) {
            if (route.sheets[s].id === sheetMatch[1])
              return new $Response(route.sheets[s].text, { headers: { "content-type": "text/css;charset=utf-8" } });
          }
        } else if (route.assets !== undefined && route.assets.has(name)) {
          return new $Response(route.assets.get(name));
        }
      }
      return notFound();
    }
    if (path === "/_kiv/report_error" && request.method === "POST")
      return this.reportError(new $Uint8Array(await request.arrayBuffer()));
    if (path === "/_kiv/unref")
      return new $Response(null, { status: 204 });
    return notFound();
  }

  // The routes a navigating page names as loaded ("1,4"): each a route of this server.
  loadedRoutesOf(text) {
    var parts = text.split(",");
    if (parts.length > this.routes.length)
      return null;
    var loaded = [];
    for (var i = 0; i < parts.length; i++) {
      if (!/^\d{1,9}$/.test(parts[i]))
        return null;
      var route = this.routes[Number(parts[i])];
      if (route === undefined)
        return null;
      if (route.loaded())
        loaded.push(route);
    }
    return loaded;
  }

  keepChunkLines(id, lineMap) {
    this.chunkLines.set(id, lineMap);
    // Only recent updates are still on a page's stack.
    if (this.chunkLines.size > 64)
      this.chunkLines.delete(this.chunkLines.keys().next().value);
  }

  // The modules of a client script or hot-update chunk by the line their code starts on (`have`:
  // a navigation script's query); undefined for a script this server does not know (any more).
  lineMapOf(path, have) {
    var chunk = /^\/_kiv\/client\/(?:hmr-)?([0-9a-f]{16})\.js$/.exec(path);
    if (chunk !== null && this.chunkLines.has(chunk[1]))
      return this.chunkLines.get(chunk[1]);
    if (!path.startsWith(clientPrefix) || !path.endsWith(".js"))
      return undefined;
    var index = parseHex32(path.slice(-19, -11));
    var route = index >= 0 && index < this.routes.length ? this.routes[index] : undefined;
    if (route === undefined || path.slice(-11, -3) !== hex32(route.generation))
      return undefined;
    return have !== null ? route.navigationLineMaps.get(have) : route.lineMap;
  }

  // Where a frame of a client script or hot-update chunk was in its module's code.
  remap(frame) {
    var path = frame.file;
    try {
      path = new URL(frame.file).pathname;
    } catch {
      // Already a path.
    }
    var have = null;
    try {
      have = new URL(frame.file).searchParams.get("have");
    } catch {
      // A path has no query.
    }
    var lineMap = this.lineMapOf(path, have);
    if (lineMap === undefined)
      return frame;
    var found = null;
    for (var i = 0; i < lineMap.length && lineMap[i][0] <= frame.line; i++)
      found = lineMap[i];
    if (found === null)
      return frame;
    // The module's own map names the line of its file; without one, the line of its built code.
    var original = found[2] !== null ? originalPosition(found[2], frame.line - found[0], frame.column - 1) : null;
    if (original !== null)
      return { line: original.line + 1, column: original.column + 1, name: frame.name, file: found[1] };
    return { line: frame.line - found[0] + 1, column: frame.column, name: frame.name, file: found[1] };
  }

  // A runtime error of a page: printed here with its frames named by module, and answered with
  // those frames for the page's overlay.
  reportError(bytes) {
    var reader = new BinaryReader(bytes);
    var name = reader.string(), message = reader.string(), url = reader.string();
    var count = reader.uint32();
    var frames = [];
    for (var i = 0; i < count && !reader.failed; i++) {
      var line = reader.int32(), column = reader.int32();
      frames.push(this.remap({ line, column, name: reader.string(), file: reader.string() }));
    }
    if (reader.failed)
      return new $Response("Malformed error report", { status: 400 });
    var text = "frontend " + (name === "error" ? "Error" : name) + ": " + message + " (" + url + ")";
    for (var f = 0; f < frames.length; f++)
      text += "\n    at " + (frames[f].name !== "" ? frames[f].name + " " : "") + "(" + frames[f].file + ":" + frames[f].line + ":" + frames[f].column + ")";
    console.error(text);
    var writer = new BinaryWriter();
    writer.uint32(frames.length);
    for (var w = 0; w < frames.length; w++) {
      writer.int32(frames[w].line);
      writer.int32(frames[w].column);
      writer.string(frames[w].name);
      writer.string(frames[w].file);
    }
    return new $Response(writer.finish(), { headers: { "content-type": "application/octet-stream" } });
  }

  // A changed script of a page that built goes to the module path (only that file is built
  // again); anything else (the page, a style sheet, a page that failed) rebuilds the page.
  changed(bundle, path) {
    var hot = bundle.error === null && bundle.loaded() && (this.modules.isScript(path) || this.modules.failed(path));
    this.triggerFiles.add(path);
    if (hot)
      this.pendingModules.add(path);
    else
      this.pending.add(bundle);
    if (this.timer !== null)
      return;
    var self = this;
    this.timer = setTimeout(function () {
      self.timer = null;
      var bundles = Array.from(self.pending);
      var paths = Array.from(self.pendingModules);
      var triggers = Array.from(self.triggerFiles);
      self.pending.clear();
      self.pendingModules.clear();
      self.triggerFiles.clear();
      self.queue = self.queue.then(function () { return self.rebuildAndReport(bundles, paths, triggers); }).catch(function (error) { console.error(error); });
    }, rebuildDelayMs);
  }

  // Rebuilds what changed and publishes one update: the pages the server renders anew (a page
  // without a framework to show that reloads), the text of every
  // changed style sheet and, when modules changed, the hot-update chunk that replaces them. Returns
  // the failures of this rebuild in the failure list's form (owner, file, messages).
  async rebuild(bundles, paths) {
    ++this.change;
    try {
      return await this.rebuildChange(bundles, paths);
    } finally {
      // Pages subscribing from now on were not told of this change.
      this.published = this.change;
    }
  }

  async rebuildChange(bundles, paths) {
    var failed = [];
    var reloaded = [];
    var sheets = [];
    var table = "";
    var chunkId = hex32(++chunkCount) + hex32(randomUint32());
    var lineMap = [];
    for (var b = 0; b < bundles.length; b++) {
      var bundle = bundles[b];
      var outcome = await bundle.build();
      var previous = outcome.previous;
      if (outcome.failed)
        failed.push({ owner: bundle.index, file: bundle.file, messages: [String(bundle.error)] });
      if (outcome.failed || previous.failed || previous.shell !== bundle.shell || previous.sheets.length !== bundle.sheets.length) {
        reloaded.push(bundle.index);
        continue;
      }
      for (var s = 0; s < bundle.sheets.length; s++) {
        if (bundle.sheets[s].text !== previous.sheets[s])
          sheets.push(bundle.sheets[s]);
      }
      // Sheets a script imports are swapped with the page's sheets above: only scripts run again.
      var scripts = outcome.changedModules.filter(path => this.modules.isScript(path));
      table += this.modules.tableText(scripts, lineMap, 2 + countLines(table));
    }
    if (paths.length > 0) {
      var update = await this.modules.update(paths);
      for (var r = 0; r < this.routes.length; r++) {
        var route = this.routes[r];
        if (!update.pages.has(route.file))
          continue;
        route.invalidate();
        route.moduleError = update.error;
        route.serverStale = true;
        if (update.error === null)
          route.watchMore(update.added, update.changed);
        // The page is rendered again from the server once the modules are replaced.
        if (update.error === null && route.serverRendersData() && !reloaded.includes(route.index))
          reloaded.push(route.index);
      }
      if (update.error === null)
        table += this.modules.tableText(update.changed, lineMap, 2 + countLines(table));
      var failures = this.modules.takeFailureChanges();
      if (this.server !== null && (failures.removed.length > 0 || failures.added.length > 0))
        this.server.publish("e", failuresMessage(failures));
      for (var f = 0; f < failures.added.length; f++)
        failed.push(failures.added[f]);
      if (update.error !== null && failures.added.length === 0)
        failed.push({ owner: 0, file: "", messages: [String(update.error)] });
    }
    if (this.server === null || reloaded.length === 0 && sheets.length === 0 && table === "")
      return failed;
    if (table !== "")
      this.keepChunkLines(chunkId, lineMap);
    this.server.publish("h", updateMessage(reloaded, sheets, table === "" ? null : hotUpdateChunk(table, chunkId)));
    // The pages were reloaded or updated: a front end hears the routes they are served under again.
    if (this.reportRoutes !== null)
      this.reportRoutes();
    return failed;
  }

  missedUpdate(generation, serial, subscribedAfter) {
    for (var r = 0; r < this.routes.length; r++) {
      if (hex32(this.routes[r].generation) === generation)
        return this.routes[r].missed(serial, subscribedAfter);
    }
    return false;
  }

  routeOfPath(pathname) {
    if (this.framework !== null)
      return this.framework.routeIndexOf(pathname);
    var match = this.pathRoutes.get(pathname);
    if (match === undefined)
      match = this.pathRoutes.get("/*");
    return match === undefined ? -1 : match.index;
  }

  socketHandlers(user) {
    var dev = this;
    function own(ws) {
      return ws.data !== null && typeof ws.data === "object" && ws.data[htmlBundleTag] === dev;
    }
    function forward(name) {
      return user !== undefined && typeof user[name] === "function" ? user[name] : undefined;
    }
    var handlers = { __proto__: null };
    if (user !== undefined)
      for (var key in user)
        handlers[key] = user[key];
    var userOpen = forward("open");
    var userMessage = forward("message");
    var userClose = forward("close");
    handlers.open = function (ws) {
      if (!own(ws))
        return userOpen !== undefined ? userOpen.@apply(this, arguments) : undefined;
      ws.send(encoder.encode("V" + dev.key));
      if (reporting().devServerEnabled())
        reporting().clientConnected(dev.inspectorId, dev.clientIdOf(ws));
    };
    handlers.message = function (ws, message) {
      if (!own(ws))
        return userMessage !== undefined ? userMessage.@apply(this, arguments) : undefined;
      var text = typeof message === "string" ? message : decoder.decode(message);
      var kind = text[0];
      if (kind === "s") {
        for (var i = 1; i < text.length; i++)
          ws.subscribe(text[i]);
        if (text.includes("h") && ws.data.subscribedAfter === undefined)
          ws.data.subscribedAfter = dev.published;
      } else if (kind === "i") {
        // A page whose modules changed before it heard updates has missed that update: a second
        // version message reloads it.
        var page = /^i([0-9a-fA-F]{8})(\d{1,9})$/.exec(text);
        if (page !== null && ws.data.subscribedAfter !== undefined && dev.missedUpdate(page[1].toLowerCase(), Number(page[2]), ws.data.subscribedAfter))
          ws.send(encoder.encode("V" + dev.key));
      } else if (kind === "l") {
        // Browser console output, shown here when the server was asked to.
        if (dev.console)
          (text[1] === "e" ? console.error : console.log)(text.slice(2));
        if ((text[1] === "l" || text[1] === "e") && reporting().devServerEnabled())
          reporting().consoleLog(dev.inspectorId, text.charCodeAt(1), text.slice(2));
      } else if (kind === "n") {
        var route = dev.routeOfPath(text.slice(1));
        var reply = new $Uint8Array(5);
        new $DataView(reply.buffer).setInt32(1, route, true);
        reply[0] = 110;
        ws.send(reply);
        if (reporting().devServerEnabled())
          reporting().clientNavigated(dev.inspectorId, dev.clientIdOf(ws), text.slice(1), route);
      }
    };
    handlers.close = function (ws) {
      if (!own(ws))
        return userClose !== undefined ? userClose.@apply(this, arguments) : undefined;
      if (ws.data.inspectorClientId !== undefined && reporting().devServerEnabled())
        reporting().clientDisconnected(dev.inspectorId, ws.data.inspectorClientId);
    };
    return handlers;
  }
}

// Little-endian numbers and strings of 32-bit length, as the error reports carry them.
class BinaryReader {
  constructor(bytes) {
    this.bytes = bytes;
    this.view = new $DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    this.at = 0;
    this.failed = false;
  }

  take(length) {
    if (this.failed || this.at + length > this.bytes.length) {
      this.failed = true;
      return -1;
    }
    var at = this.at;
    this.at += length;
    return at;
  }

  uint32() {
    var at = this.take(4);
    return at < 0 ? 0 : this.view.getUint32(at, true);
  }

  int32() {
    var at = this.take(4);
    return at < 0 ? 0 : this.view.getInt32(at, true);
  }

  string() {
    var length = this.uint32();
    var at = this.take(length);
    return at < 0 ? "" : decoder.decode(this.bytes.subarray(at, at + length));
  }
}

class BinaryWriter {
  constructor() {
    this.parts = [];
    this.length = 0;
  }

  number(value, signed) {
    var bytes = new $Uint8Array(4);
    var view = new $DataView(bytes.buffer);
    if (signed)
      view.setInt32(0, value, true);
    else
      view.setUint32(0, value, true);
    this.parts.push(bytes);
    this.length += 4;
  }

  uint32(value) { this.number(value, false); }

  int32(value) { this.number(value, true); }

  string(text) {
    var bytes = encoder.encode(text);
    this.uint32(bytes.length);
    this.parts.push(bytes);
    this.length += bytes.length;
  }

  finish() {
    var out = new $Uint8Array(this.length);
    var at = 0;
    for (var i = 0; i < this.parts.length; i++) {
      out.set(this.parts[i], at);
      at += this.parts[i].length;
    }
    return out;
  }
}

// The host part of an Origin's authority or a Host value: brackets of an IPv6 literal kept, a port
// of digits dropped; any other remainder gives "" so that a malformed value matches nothing real.
function authorityHost(text) {
  var host, rest;
  if (text.startsWith("[")) {
    var close = text.indexOf("]");
    if (close === -1)
      return "";
    host = text.slice(0, close + 1);
    rest = text.slice(close + 1);
  } else {
    var colon = text.lastIndexOf(":");
    host = colon === -1 ? text : text.slice(0, colon);
    rest = colon === -1 ? "" : text.slice(colon);
  }
  if (rest !== "" && !/^:[0-9]+$/.test(rest))
    return "";
  return host;
}

// A page may open the hot-reload socket when it comes from a loopback name or from the host the
// request was sent to; clients without an Origin (not browsers) are not asked. Ports are not
// compared: a page on another port of the same host is the same developer.
function originAllowed(request) {
  var origin = request.headers.get("origin");
  if (origin === null || origin === "")
    return true;
  var scheme = origin.indexOf("://");
  if (origin.length <= 2 || scheme === -1)
    return false;
  var originHost = asciiLower(authorityHost(origin.slice(scheme + 3)));
  if (originHost === "localhost" || (originHost.length >= 11 && originHost.endsWith(".localhost")))
    return true;
  var host = request.headers.get("host");
  if (host === null || host === "")
    return false;
  return asciiLower(authorityHost(host)) === originHost;
}

function asciiLower(text) {
  return text.replace(/[A-Z]+/g, letters => letters.toLowerCase());
}

function blocked() {
  return new $Response(blockedText, { status: 403 });
}

// The page of a failed build keeps the hot-reload socket, so that it reloads once a change builds.
function buildFailure(bundle, error) {
  var text = ("Build failed for " + bundle.file + "\n\n" + error).replace(/&/g, "&amp;").replace(/</g, "&lt;");
  return new $Response("<!doctype html>\n<html><head><title>Build failed</title></head><body><pre>" + text +
    "</pre><script>" + bundle.runtimeCall("") + "</script></body></html>\n", { status: 500, headers: { "content-type": "text/html;charset=utf-8" } });
}

function notFound() {
  return new $Response("Not Found", { status: 404 });
}

function parseHex32(digits) {
  if (!/^[0-9a-f]{8}$/.test(digits))
    return -1;
  var value = 0;
  for (var i = 3; i >= 0; i--)
    value = value * 256 + parseInt(digits.slice(i * 2, i * 2 + 2), 16);
  return value;
}

// The hot-update message: the pages the server renders anew, no per-page sheet lists, the changed sheets, then
// (when modules changed) the chunk's source-map size and text.
function updateMessage(reloaded, sheets, chunk) {
  var texts = sheets.map(sheet => encoder.encode(sheet.text));
  var chunkBytes = chunk !== null ? encoder.encode(chunk) : null;
  var length = 1 + 4 * (reloaded.length + 1) + 4 + 4;
  for (var t = 0; t < texts.length; t++)
    length += 16 + 4 + texts[t].length;
  if (chunkBytes !== null)
    length += 4 + chunkBytes.length;
  var bytes = new $Uint8Array(length);
  var view = new $DataView(bytes.buffer);
  bytes[0] = 117;
  var at = 1;
  for (var r = 0; r < reloaded.length; r++, at += 4)
    view.setInt32(at, reloaded[r], true);
  view.setInt32(at, -1, true);
  view.setInt32(at + 4, -1, true);
  view.setUint32(at + 8, sheets.length, true);
  at += 12;
  for (var s = 0; s < sheets.length; s++) {
    bytes.set(encoder.encode(sheets[s].id), at);
    view.setUint32(at + 16, texts[s].length, true);
    bytes.set(texts[s], at + 20);
    at += 20 + texts[s].length;
  }
  if (chunkBytes !== null) {
    view.setUint32(at, 0, true);
    bytes.set(chunkBytes, at + 4);
  }
  return bytes;
}

// The failure list's changes for topic "e": the owners whose errors are gone, then each new
// failure (owner, file, messages with their level, 0 for an error).
function failuresMessage(changes) {
  var parts = [];
  var length = 1 + 4 + 4 * changes.removed.length;
  for (var a = 0; a < changes.added.length; a++) {
    var failure = changes.added[a];
    var file = encoder.encode(failure.file);
    var messages = failure.messages.map(text => encoder.encode(text));
    parts.push({ owner: failure.owner, file, messages });
    length += 4 + 4 + file.length + 4;
    for (var m = 0; m < messages.length; m++)
      length += 1 + 4 + messages[m].length;
  }
  var bytes = new $Uint8Array(length);
  var view = new $DataView(bytes.buffer);
  bytes[0] = 101;
  view.setUint32(1, changes.removed.length, true);
  var at = 5;
  for (var r = 0; r < changes.removed.length; r++, at += 4)
    view.setUint32(at, changes.removed[r], true);
  for (var p = 0; p < parts.length; p++) {
    var part = parts[p];
    view.setUint32(at, part.owner, true);
    view.setUint32(at + 4, part.file.length, true);
    bytes.set(part.file, at + 8);
    at += 8 + part.file.length;
    view.setUint32(at, part.messages.length, true);
    at += 4;
    for (var n = 0; n < part.messages.length; n++) {
      bytes[at] = 0;
      view.setUint32(at + 1, part.messages[n].length, true);
      bytes.set(part.messages[n], at + 5);
      at += 5 + part.messages[n].length;
    }
  }
  return bytes;
}

var chunkCount = 0;

function countLines(text) {
  var count = 0;
  for (var at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1))
    count++;
  return count;
}

// A hot-update chunk: it hands its modules to the page's runtime with its id, which its last 24
// bytes repeat.
function hotUpdateChunk(table, id) {
  return "self[Symbol.for(\"kiv:hmr\")]({\n" + table + "}, \"" + id + "\")\n//# sourceMappingURL=/_kiv/client/" + id + ".js.map\n";
}

// Called by Kiv.serve while it reads its options: the HTML routes become handlers of this dev
// server, its internal paths a route of their own and its socket part of the server's handlers.
// A reload (`existing`, the server's dev server) keeps the dev server, its modules and its
// sockets; a new `app` replaces the framework application.
function attach(config, htmlRoutes, development, app, existing) {
  var dev = existing !== undefined ? existing : new DevServer(development);
  dev.hostname = config.hostname;
  dev.pathRoutes = new $Map();
  // What the user gave, which a reload that omits it keeps.
  dev.userFetch = config.fetch;
  dev.userWebsocket = config.websocket;
  dev.userRoutes = config.userRoutes.slice();
  dev.htmlRoutes = htmlRoutes;
  if (app !== null) {
    if (dev.framework !== null)
      dev.framework.close();
    dev.root = app.root;
    dev.modules.root = app.root;
    dev.framework = require("internal:dev_framework").createApp(dev, app);
  }
  for (var i = 0; i < htmlRoutes.length; i++) {
    var route = htmlRoutes[i];
    var bundle = dev.bundleOf(route.value[htmlBundleTag]);
    dev.pathRoutes.set(route.path, bundle);
    // The catch-all page answers what no other route takes, as the fallback handler does (the
    // router's "/*" pattern does not match the root).
    if (route.path === "/*")
      config.fetch = pageHandler(dev, bundle);
    else
      config.userRoutes.push({ path: route.path, method: "*", handler: pageHandler(dev, bundle) });
  }
  // Framework pages answer what no route takes; what they do not know goes to the fetch handler.
  if (dev.framework !== null) {
    var fallback = config.fetch;
    var framework = dev.framework;
    config.fetch = function (request, server) { return framework.serve(request, server, fallback); };
  }
  config.userRoutes.push({ path: "/_kiv/*", method: "*", handler: function (request, server) { return dev.serveInternal(request, server); } });
  config.websocket = dev.socketHandlers(config.websocket);
  return dev;
}

// Server.reload() of a server with a dev server: what the new options omit is the user's former
// handler, routes, pages or app (not the dev server's wrappers of them).
function reattach(dev, config, development) {
  if (config.fetch === null)
    config.fetch = dev.userFetch;
  if (config.websocket === undefined)
    config.websocket = dev.userWebsocket;
  var htmlRoutes = config.htmlRoutes;
  if (!config.hasRoutes) {
    config.userRoutes = dev.userRoutes.slice();
    htmlRoutes = dev.htmlRoutes;
  }
  attach(config, htmlRoutes, development, config.frameworkApp, dev);
}

function pageHandler(dev, bundle) {
  return function (request, server) {
    dev.server = server;
    return dev.servePage(bundle, request, server);
  };
}

// What the framework's half (internal:dev_framework) builds on.
var shared = { RouteBundle, outputsByRole, builtFiles, buildFailure, blocked, hex32, clientPrefix, assetPrefix, runtimeModules };

export default { attach, reattach, isHTMLBundle, htmlBundleTag, shared }
