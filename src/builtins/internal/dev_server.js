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
var clientPrefix = "/_kiv/client/";
var assetPrefix = "/_kiv/asset/";
var hmrPath = "/_kiv/hmr";
var blockedText = "Blocked: Host header does not match the dev server";
// Changes arriving within this window rebuild once: editors write a file in several steps.
var rebuildDelayMs = 20;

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

// The browser half: connects to the hot-reload socket, swaps changed style sheets, reloads the page
// for anything else. Called with the page's configuration.
var browserRuntime = `((config) => {
  const assetPattern = /^\\/_kiv\\/asset\\/([0-9a-f]{16})\\.css$/;
  let route = -1, seenVersion = false, socket = null;
  const reload = (why) => { console.info("[Kiv] " + why + ", reloading"); location.reload(); };
  const sheetLink = (id) => {
    for (const link of document.querySelectorAll("link[rel=stylesheet]")) {
      const match = assetPattern.exec(new URL(link.href, location.href).pathname);
      if (match && match[1] === id) return link;
    }
    return null;
  };
  const sheets = new Map();
  const replaceSheet = (id, text) => {
    let sheet = sheets.get(id);
    if (!sheet) {
      const link = sheetLink(id);
      if (!link) return false;
      sheet = new CSSStyleSheet();
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
      link.disabled = true;
      sheets.set(id, sheet);
    }
    sheet.replaceSync(text);
    return true;
  };
  const onUpdate = (view, bytes) => {
    let at = 1, routeChanged = false;
    for (;;) {
      const index = view.getInt32(at, true); at += 4;
      if (index === -1) break;
      if (index === route) routeChanged = true;
    }
    if (routeChanged) return reload("Page script changed");
    const decoder = new TextDecoder();
    while (at < bytes.length) {
      const id = decoder.decode(bytes.subarray(at, at + 16)); at += 16;
      const length = view.getUint32(at, true); at += 4;
      const text = decoder.decode(bytes.subarray(at, at + length)); at += length;
      if (!replaceSheet(id, text)) return reload("Style sheet " + id + " is not on the page");
    }
    globalThis.dispatchEvent?.(new Event("kiv:afterUpdate"));
  };
  // Text sent before the socket opens waits for it (console output of the page's first moments).
  const waiting = [];
  const send = (text) => socket !== null && socket.readyState === 1 ? socket.send(text) : waiting.push(text);
  if (config.console) {
    const show = (value) => { if (typeof value === "string") return value; try { return JSON.stringify(value) ?? String(value); } catch { return String(value); } };
    for (const [name, kind] of [["log", "l"], ["error", "e"]]) {
      const original = console[name];
      console[name] = (...args) => { original.apply(console, args); send("l" + kind + args.map(show).join(" ")); };
    }
  }
  const connect = () => {
    socket = new WebSocket((location.protocol === "https:" ? "wss:" : "ws:") + "//" + location.host + "/_kiv/hmr");
    socket.binaryType = "arraybuffer";
    socket.onopen = () => {
      console.info("[Kiv] Hot-module-reloading socket connected, waiting for changes...");
      for (const text of waiting.splice(0)) socket.send(text);
    };
    socket.onmessage = (event) => {
      if (typeof event.data === "string") return;
      const bytes = new Uint8Array(event.data);
      const view = new DataView(event.data);
      switch (bytes[0]) {
      case 86: {
        const key = new TextDecoder().decode(bytes.subarray(1));
        if (key !== config.version) return reload("Version mismatch, hard-reloading");
        if (seenVersion) return reload("Reconnected");
        seenVersion = true;
        socket.send("she");
        socket.send("n" + location.pathname);
        const hook = globalThis[Symbol.for("kiv:loadData")];
        if (hook) {
          document.removeEventListener("visibilitychange", hook);
          socket.send("i" + config.generation);
        }
        break;
      }
      case 110: route = view.getUint32(1, true); break;
      case 117: onUpdate(view, bytes); break;
      }
    };
    socket.onclose = () => {
      console.info("[Kiv] Hot-module-reloading socket disconnected, reconnecting...");
      setTimeout(connect, 1000);
    };
  };
  connect();
})`;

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
    this.watchers = [];
    this.error = null;
  }

  sheetId(ordinal) {
    return hex32(this.index) + hex32(ordinal);
  }

  // A change during a build builds again once that build is done: its inputs were read before.
  build() {
    if (this.building !== null)
      return this.building.then(() => this.build());
    var self = this;
    this.building = (async function () {
      var result;
      try {
        result = await Kiv.build({ entrypoints: [self.file], target: "browser", publicPath: assetPrefix, metafile: true, throw: false });
      } catch (error) {
        result = { success: false, logs: [error], outputs: [] };
      }
      var previous = { script: self.clientScriptText, sheets: self.sheets.map(s => s.text), failed: self.error !== null };
      if (!result.success) {
        self.error = result.logs.map(String).join("\n");
        self.shell = null;
        self.watch(self.inputs.length > 0 ? self.inputs : [self.file]);
        return { previous, failed: true };
      }
      self.error = null;
      var roles = outputsByRole(result);
      var sheets = [];
      for (var s = 0; s < roles.sheets.length; s++)
        sheets.push({ id: self.sheetId(s), text: await roles.sheets[s].text() });
      var assets = new $Map();
      for (var o = 0; o < roles.others.length; o++)
        assets.set(pathModule.basename(roles.others[o].path), roles.others[o]);
      var page = stripBuiltTags(roles.page !== null ? await roles.page.text() : "<!doctype html><html><head></head><body></body></html>", roles.names);
      var scriptText = roles.script !== null ? await roles.script.text() : "";
      self.sheets = sheets;
      self.assets = assets;
      self.clientScriptText = scriptText;
      self.clientScript = self.runtimeCall() + scriptText;
      var links = "";
      for (var l = 0; l < sheets.length; l++)
        links += "<link rel=\"stylesheet\" href=\"" + assetPrefix + sheets[l].id + ".css\">";
      self.shell = page.text.slice(0, page.offset) + links +
        "<script type=\"module\" crossorigin src=\"" + self.scriptPath() + "\" data-kiv-dev-server-script></script>" +
        unrefScript + page.text.slice(page.offset);
      var inputs = [];
      for (var input in result.metafile.inputs)
        inputs.push(pathModule.resolve(input));
      self.inputs = inputs;
      self.watch(inputs);
      return { previous, failed: false };
    })();
    this.building.then(function () { self.building = null; }, function () { self.building = null; });
    return this.building;
  }

  // The browser runtime with this page's configuration, run before the page's own script.
  runtimeCall() {
    return browserRuntime + "({ main: " + JSON.stringify(pathModule.relative(this.dev.root, this.file)) +
      ", kiv: " + JSON.stringify(Kiv.version) + ", generation: \"" + hex32(this.generation) + "\", version: \"" + this.dev.key +
      "\", console: " + (this.dev.console ? "true" : "false") + " });\n";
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
    for (var w = 0; w < this.watchers.length; w++)
      this.watchers[w].close();
    this.watchers = [];
    var self = this;
    for (var i = 0; i < paths.length; i++) {
      try {
        var watcher = fs.watch(paths[i], { persistent: false }, function () { self.dev.changed(self); });
        watcher.on("error", function () {});
        this.watchers.push(watcher);
      } catch {
        // A file gone between the build and the watch: the next build reports it.
      }
    }
  }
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
    this.timer = null;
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
      return buildFailure(bundle);
    return new $Response(bundle.shell, { headers: { "content-type": "text/html;charset=utf-8" } });
  }

  // Answers "/_kiv/client/", "/_kiv/asset/" and the hot-reload socket.
  async serveInternal(request, server) {
    this.server = server;
    if (!this.hostAllowed(request, server))
      return blocked();
    var path = new URL(request.url).pathname;
    if (path === hmrPath) {
      if (server.upgrade(request, { data: { [htmlBundleTag]: this } }))
        return undefined;
      return new $Response("Expected a WebSocket upgrade", { status: 400 });
    }
    if (path.startsWith(clientPrefix) && path.endsWith(".js")) {
      var digits = path.slice(-19, -3);
      var index = parseHex32(digits.slice(0, 8));
      var bundle = index >= 0 && index < this.routes.length ? this.routes[index] : null;
      if (bundle === null)
        return notFound();
      if (digits.slice(8) !== hex32(bundle.generation) || bundle.clientScript === null)
        return new $Response("location.reload();", { headers: { "content-type": "text/javascript;charset=utf-8" } });
      return new $Response(bundle.clientScript, { headers: { "content-type": "text/javascript;charset=utf-8" } });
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
    if (path === "/_kiv/unref")
      return new $Response(null, { status: 204 });
    return notFound();
  }

  changed(bundle) {
    this.pending.add(bundle);
    if (this.timer !== null)
      return;
    var self = this;
    this.timer = setTimeout(function () {
      self.timer = null;
      var bundles = Array.from(self.pending);
      self.pending.clear();
      self.rebuild(bundles);
    }, rebuildDelayMs);
  }

  // Rebuilds the changed pages and publishes one update: the pages whose script changed (they
  // reload), then the text of every changed style sheet.
  async rebuild(bundles) {
    var reloaded = [];
    var sheets = [];
    for (var b = 0; b < bundles.length; b++) {
      var bundle = bundles[b];
      var outcome = await bundle.build();
      var previous = outcome.previous;
      if (outcome.failed || previous.failed || previous.script !== bundle.clientScriptText || previous.sheets.length !== bundle.sheets.length) {
        reloaded.push(bundle.index);
        continue;
      }
      for (var s = 0; s < bundle.sheets.length; s++) {
        if (bundle.sheets[s].text !== previous.sheets[s])
          sheets.push(bundle.sheets[s]);
      }
    }
    if (this.server === null || reloaded.length === 0 && sheets.length === 0)
      return;
    this.server.publish("h", updateMessage(reloaded, sheets));
  }

  routeOfPath(pathname) {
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
    };
    handlers.message = function (ws, message) {
      if (!own(ws))
        return userMessage !== undefined ? userMessage.@apply(this, arguments) : undefined;
      var text = typeof message === "string" ? message : decoder.decode(message);
      var kind = text[0];
      if (kind === "s") {
        for (var i = 1; i < text.length; i++)
          ws.subscribe(text[i]);
      } else if (kind === "l") {
      // Browser console output, shown here when the server was asked to.
      if (dev.console)
        (text[1] === "e" ? console.error : console.log)(text.slice(2));
    } else if (kind === "n") {
        var reply = new $Uint8Array(5);
        new $DataView(reply.buffer).setInt32(1, dev.routeOfPath(text.slice(1)), true);
        reply[0] = 110;
        ws.send(reply);
      }
    };
    handlers.close = function (ws) {
      if (!own(ws))
        return userClose !== undefined ? userClose.@apply(this, arguments) : undefined;
    };
    return handlers;
  }
}

function blocked() {
  return new $Response(blockedText, { status: 403 });
}

// The page of a failed build keeps the hot-reload socket, so that it reloads once a change builds.
function buildFailure(bundle) {
  var text = ("Build failed for " + bundle.file + "\n\n" + bundle.error).replace(/&/g, "&amp;").replace(/</g, "&lt;");
  return new $Response("<!doctype html>\n<html><head><title>Build failed</title></head><body><pre>" + text +
    "</pre><script>" + bundle.runtimeCall() + "</script></body></html>\n", { status: 500, headers: { "content-type": "text/html;charset=utf-8" } });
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

function updateMessage(reloaded, sheets) {
  var texts = sheets.map(sheet => encoder.encode(sheet.text));
  var length = 1 + 4 * (reloaded.length + 1);
  for (var t = 0; t < texts.length; t++)
    length += 16 + 4 + texts[t].length;
  var bytes = new $Uint8Array(length);
  var view = new $DataView(bytes.buffer);
  bytes[0] = 117;
  var at = 1;
  for (var r = 0; r < reloaded.length; r++, at += 4)
    view.setInt32(at, reloaded[r], true);
  view.setInt32(at, -1, true);
  at += 4;
  for (var s = 0; s < sheets.length; s++) {
    bytes.set(encoder.encode(sheets[s].id), at);
    view.setUint32(at + 16, texts[s].length, true);
    bytes.set(texts[s], at + 20);
    at += 20 + texts[s].length;
  }
  return bytes;
}

// Called by Kiv.serve while it reads its options: the HTML routes become handlers of this dev
// server, its internal paths a route of their own and its socket part of the server's handlers.
function attach(config, htmlRoutes, development) {
  var dev = new DevServer(development);
  dev.hostname = config.hostname;
  dev.pathRoutes = new $Map();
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
  config.userRoutes.push({ path: "/_kiv/*", method: "*", handler: function (request, server) { return dev.serveInternal(request, server); } });
  config.websocket = dev.socketHandlers(config.websocket);
  return dev;
}

function pageHandler(dev, bundle) {
  return function (request, server) {
    dev.server = server;
    return dev.servePage(bundle, request, server);
  };
}

export default { attach, isHTMLBundle, htmlBundleTag }
