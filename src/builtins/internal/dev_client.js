// The browser half of the development server, as the text its client scripts begin with: an
// asynchronous arrow function called with the page's module table and its configuration. It keeps
// its own module registry, evaluates modules on demand, applies hot updates from the "/_kiv/hmr"
// socket (style sheets in place, changed modules replaced where an `import.meta.hot.accept` takes
// them) and reloads the page only where no module accepts a change.
//
// A module entry is [specifier map, body]: the map names, for each specifier the module's code
// requires, the id of the module it resolved to; the body is called with the module's
// `import.meta.hot`, its CommonJS object and that object's exports.
var runtime = String.raw`(async (modules, config) => {
  // A page that navigated to another route already runs this runtime: the route's script only
  // adds the modules the page does not have, so that every route shares one registry (one React).
  const runtimeKey = Symbol.for("kiv:hmr:runtime");
  if (globalThis[runtimeKey] !== undefined) return globalThis[runtimeKey].addScript(modules, config);
  const assetPattern = /^\/_kiv\/asset\/([0-9a-f]{16})\.css$/;
  const messageKey = "kiv:hmr:message";
  const records = new Map();
  const handlers = new Map();
  const pendingScripts = globalThis[Symbol.for("kiv:hmr:pendingScripts")] ??= new Map();
  let route = -1, seenVersion = false, socket = null, refresh = null, runtimeErrorSeen = false;
  // The framework's way to show what the server now renders for the page (set by its client).
  let onServerSideReload = null, serverReloading = null, serverReloadAgain = false;

  const dispatch = (name, detail) => {
    for (const handler of handlers.get(name) ?? []) {
      try { handler(detail); } catch (error) { console.error(error); }
    }
  };
  const reload = () => {
    dispatch("kiv:beforeFullReload");
    location.reload();
  };

  // Packages are not edited in place: their importers get their exports as they are. Other
  // modules are seen through a view that always reads the newest exports, so an importer that is
  // not evaluated again still reaches a replaced module's new values.
  const viewOf = (record) => new Proxy({}, {
    get: (_, key) => record.exports[key],
    has: (_, key) => key in record.exports,
    ownKeys: () => Reflect.ownKeys(record.exports),
    getOwnPropertyDescriptor: (_, key) => {
      const descriptor = Reflect.getOwnPropertyDescriptor(record.exports, key);
      return descriptor === undefined ? undefined : { value: record.exports[key], writable: false, enumerable: descriptor.enumerable, configurable: true };
    },
    getPrototypeOf: () => Reflect.getPrototypeOf(record.exports),
    set: () => false,
    defineProperty: () => false,
    deleteProperty: () => false,
  });

  class Hot {
    #record;
    constructor(record) { this.#record = record; }
    get data() { this.#record.usedData = true; return this.#record.data; }
    accept(first, second) {
      const record = this.#record;
      if (first === undefined) { record.selfAccept = true; return; }
      if (second === undefined) {
        if (typeof first !== "function") throw new TypeError("import.meta.hot.accept requires a callback function");
        record.selfAccept = first;
        return;
      }
      if (typeof second !== "function") throw new TypeError("import.meta.hot.accept requires a callback function");
      const list = Array.isArray(first) ? first : [first];
      const ids = list.map((specifier) => record.specifiers[specifier] ?? specifier);
      for (const id of ids) record.acceptsDependency.set(id, { callback: second, ids: Array.isArray(first) ? ids : null });
    }
    dispose(callback) {
      if (typeof callback !== "function") throw new TypeError("import.meta.hot.dispose requires a callback function");
      this.#record.disposers.push(callback);
    }
    on(event, handler) {
      const name = event.startsWith("vite:") ? "kiv:" + event.slice(5) : event;
      let list = handlers.get(name);
      if (list === undefined) handlers.set(name, list = new Set());
      list.add(handler);
      this.#record.listeners.push([name, handler]);
    }
    off(event, handler) {
      const name = event.startsWith("vite:") ? "kiv:" + event.slice(5) : event;
      handlers.get(name)?.delete(handler);
    }
    decline() {}
    prune() {}
    invalidate() {
      dispatch("kiv:invalidate");
      throw new Error("TODO: implement ImportMetaHot.invalidate");
    }
    send() { throw new Error("TODO: implement ImportMetaHot.send"); }
  }

  const newRecord = (id) => {
    const record = {
      id, state: 0, exports: {}, importers: new Set(), data: {}, usedData: false, selfAccept: false,
      acceptsDependency: new Map(), disposers: [], listeners: [], specifiers: {}, failure: null,
      package: id.includes("node_modules/") || id.startsWith("kiv:"),
    };
    record.hot = new Hot(record);
    record.view = record.package ? null : viewOf(record);
    records.set(id, record);
    return record;
  };

  const evaluate = (record) => {
    const entry = modules[record.id];
    const [specifiers, body] = entry;
    record.specifiers = specifiers;
    record.selfAccept = false;
    record.acceptsDependency = new Map();
    record.disposers = [];
    record.state = 0;
    const module = {
      id: record.id,
      exports: {},
      require: (specifier) => {
        const dependency = load(specifiers[specifier] ?? specifier, record, true);
        return dependency.package ? dependency.exports : dependency.view;
      },
    };
    try {
      body(record.hot, module, module.exports);
    } catch (error) {
      record.state = 3;
      record.failure = error;
      throw error;
    }
    record.exports = module.exports;
    record.state = 2;
    // A module that only exports components is replaced by a refresh of those components.
    if (refresh !== null && !record.package && record.selfAccept === false) {
      const names = Object.keys(record.exports).filter((name) => name !== "__esModule");
      if (names.length > 0 && names.every((name) => refresh.isLikelyComponentType(record.exports[name]))) record.selfAccept = true;
    }
  };

  function load(id, importer, fromRequire) {
    let record = records.get(id);
    if (record !== undefined) {
      if (importer) record.importers.add(importer);
      if (record.state === 3) throw record.failure;
      if (record.state === 1) evaluate(record);
      return record;
    }
    if (!Object.hasOwn(modules, id)) {
      throw new Error(fromRequire && importer
        ? "Failed to load bundled module '" + id + "'. This is not a dynamic import, and therefore is a bug in Kiv's bundler."
        : "Failed to resolve dynamic import '" + id + "'. With Kiv's bundler, all imports must be statically known at build time so that the bundler can trace everything.");
    }
    record = newRecord(id);
    if (importer) record.importers.add(importer);
    evaluate(record);
    return record;
  }

  // Walks from each changed module towards its importers: a module that accepts itself (or kept
  // something in data) ends the walk and is evaluated again; an importer that accepts the module
  // by specifier gets its callback; a module without importers that accepts nothing fails.
  const acceptance = (changed) => {
    const boundaries = new Set(), callbacks = [], failures = [];
    for (const record of changed) {
      const seen = new Set();
      const walk = (current, path) => {
        if (seen.has(current)) return;
        seen.add(current);
        if (current.selfAccept !== false || current.usedData) { boundaries.add(current); return; }
        if (current.importers.size === 0) { failures.push(path); return; }
        for (const importer of current.importers) {
          const accepted = importer.acceptsDependency.get(current.id);
          if (accepted !== undefined) callbacks.push({ importer, accepted, record: current });
          else walk(importer, [...path, importer.id]);
        }
      };
      walk(record, [record.id]);
    }
    return { boundaries, callbacks, failures };
  };

  const notAcceptedMessage = (failures) => {
    let text = "[Kiv] Hot update was not accepted because it or its importers do not call ` + "`import.meta.hot.accept`" + String.raw`. To prevent full page reloads, call ` + "`import.meta.hot.accept`" + String.raw` in one of the following files to handle the update:";
    for (const path of failures) {
      text += "\n\n";
      if (path.length === 1) { text += "Module " + JSON.stringify(path[0]) + " is a root module that does not self-accept."; continue; }
      text += "Module " + JSON.stringify(path[0]) + " is not accepted by " + JSON.stringify(path[1]) + (path.length > 2 ? "," : ".");
      for (let i = 2; i < path.length; i++) {
        const last = i === path.length - 1;
        text += "\n" + (last ? "\u2514" : "\u251C") + " imported by " + JSON.stringify(path[i]) + (last ? "." : ",");
      }
    }
    return text;
  };

  // The server's output for the page changed: the framework renders it again where it can, each
  // request that arrives meanwhile running it once more after; the page reloads where it cannot.
  const serverSideReload = () => {
    console.info("[Kiv] Server-side code changed, reloading!");
    if (onServerSideReload === null) return reload();
    if (serverReloading !== null) { serverReloadAgain = true; return serverReloading; }
    serverReloading = (async () => {
      try {
        do { serverReloadAgain = false; await onServerSideReload(); } while (serverReloadAgain);
      } catch (error) {
        console.error("Failed to perform Server-side reload.");
        console.error(error);
        console.error("The page will hard-reload now.");
        reload();
      } finally {
        serverReloading = null;
      }
    })();
    return serverReloading;
  };

  // renderedAnew: the routes the server renders anew. A module of such a route that no importer
  // accepts is still replaced, since what it gave the server's render is asked for again: at once
  // for the route shown, by the next navigation for another one.
  const applyUpdate = async (table, renderedAnew) => {
    const serverReload = renderedAnew.has(route);
    Object.assign(modules, table);
    dispatch("kiv:beforeUpdate");
    const changed = [];
    for (const id of Object.keys(table)) {
      const record = records.get(id);
      if (record === undefined) continue;
      if (record.package) return reloadWith("[Kiv] A package module changed");
      changed.push(record);
    }
    const { boundaries, callbacks, failures } = acceptance(changed);
    const unaccepted = serverReload ? [] : failures.filter((path) => !renderedAnew.has(entryRoutes.get(path[path.length - 1])));
    if (unaccepted.length > 0) return reloadWith(notAcceptedMessage(unaccepted));
    for (const record of [...changed, ...boundaries]) {
      if (record.state !== 2) continue;
      const disposers = record.disposers;
      record.disposers = [];
      for (const [name, handler] of record.listeners) handlers.get(name)?.delete(handler);
      record.listeners = [];
      for (const dispose of disposers) await dispose(record.data);
      record.state = 1;
    }
    for (const record of boundaries) {
      const callback = record.selfAccept;
      if (record.state === 1) evaluate(record);
      if (typeof callback === "function") callback(record.view ?? record.exports);
    }
    for (const record of changed) if (record.state === 1) evaluate(record);
    for (const { accepted, record } of callbacks) {
      const value = record.view ?? record.exports;
      accepted.callback(accepted.ids === null ? value : accepted.ids.map((id) => id === record.id ? value : undefined));
    }
    if (refresh !== null) refresh.performReactRefresh();
    dispatch("kiv:afterUpdate");
    if (serverReload) await serverSideReload();
  };

  const reloadWith = (text) => {
    try { sessionStorage.setItem(messageKey, JSON.stringify({ kind: "warn", text })); } catch {}
    reload();
  };

  globalThis[Symbol.for("kiv:hmr")] = (table, id) => {
    const queue = pendingScripts.get(id);
    const pending = queue?.shift();
    if (pending === undefined) throw new Error("Unknown HMR script: " + id);
    if (queue.length === 0) pendingScripts.delete(id);
    pending.script.remove();
    applyUpdate(table, pending.renderedAnew).catch((error) => { console.error(error); reload(); });
  };

  // The routes whose scripts ran on this page: a navigation's script leaves out their modules.
  const loadedRoutes = new Set();
  // Each route's entry module, by id.
  const entryRoutes = new Map();
  const addRoute = (script) => {
    if (typeof script.route !== "number") return;
    loadedRoutes.add(script.route);
    if (script.main !== null) entryRoutes.set(script.main, script.route);
  };
  addRoute(config);
  const addScript = (table, next) => {
    if (next.version !== config.version) return reload();
    for (const id of Object.keys(table)) if (!records.has(id)) modules[id] = table[id];
    addRoute(next);
    if (next.main !== null) load(next.main, null, false);
  };
  globalThis[runtimeKey] = {
    addScript,
    routeScriptUrl: (script) => loadedRoutes.size === 0 ? script : script + "?have=" + [...loadedRoutes].join(","),
    // A navigation switched a style link on or off.
    styleLinkToggled: (link, enabled) => {
      const sheet = sheetByLink.get(link);
      if (sheet !== undefined) sheet.disabled = !enabled;
    },
  };

  // Modules the runtime itself provides: "kiv:tandor/client" is how a framework's client hears
  // that the server's output for the page changed.
  const provide = (id, exports) => {
    const record = newRecord(id);
    record.exports = exports;
    record.state = 2;
  };
  provide("kiv:tandor/client", {
    onServerSideReload: (callback) => {
      if (typeof callback !== "function") throw new TypeError("onServerSideReload requires a callback function");
      onServerSideReload = callback;
    },
  });

  const loadChunk = (bytes, renderedAnew) => {
    const text = new TextDecoder().decode(bytes);
    const id = text.slice(-24, -8);
    // The chunk runs from a blob, against which its map's path means nothing: the map is linked
    // by its full URL.
    const linked = text.replace(/\/\/# sourceMappingURL=(\S+)\n$/, (_, path) => "//# sourceMappingURL=" + new URL(path, location.href).href + "\n");
    const url = URL.createObjectURL(new Blob([linked], { type: "application/javascript" }));
    const script = document.createElement("script");
    script.className = "kiv-hmr-script";
    script.src = url;
    script.onerror = (error) => { console.error(error ?? "Failed to load HMR script"); reload(); };
    let queue = pendingScripts.get(id);
    if (queue === undefined) pendingScripts.set(id, queue = []);
    queue.push({ script, size: bytes.length, url, renderedAnew });
    blobIds.set(url, id);
    // Frames of recent updates keep their names; older scripts' blobs go.
    if (blobIds.size > 64) {
      const [oldest] = blobIds.keys();
      blobIds.delete(oldest);
      URL.revokeObjectURL(oldest);
    }
    document.head.appendChild(script);
  };

  const sheets = new Map();
  // The sheet that shows a link's changed text, by link: it is on while the link's sheet is.
  const sheetByLink = new Map();
  const sheetLink = (id) => {
    for (const link of document.querySelectorAll("link[rel=stylesheet]")) {
      const match = assetPattern.exec(new URL(link.href, location.href).pathname);
      if (match && match[1] === id) return link;
    }
    return null;
  };
  const replaceSheet = (id, text) => {
    let sheet = sheets.get(id);
    if (!sheet) {
      const link = sheetLink(id);
      if (!link) return false;
      sheet = new CSSStyleSheet();
      // A sheet of a route the page does not show (after a navigation) stays off.
      sheet.disabled = link.sheet?.disabled === true;
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
      link.disabled = true;
      sheets.set(id, sheet);
      sheetByLink.set(link, sheet);
    }
    sheet.replaceSync(text);
    return true;
  };

  const onUpdate = (view, bytes) => {
    let at = 1, routeChanged = false, unknownSheet = false;
    const renderedAnew = new Set();
    for (;;) {
      const index = view.getInt32(at, true); at += 4;
      if (index === -1) break;
      renderedAnew.add(index);
      if (index === route) routeChanged = true;
    }
    for (;;) {
      const index = view.getInt32(at, true); at += 4;
      if (index === -1) break;
      const count = view.getInt32(at, true); at += 4;
      if (count !== -1) at += 16 * count;
    }
    const decoder = new TextDecoder();
    const count = at < bytes.length ? view.getUint32(at, true) : 0;
    at += 4;
    for (let i = 0; i < count; i++) {
      const id = decoder.decode(bytes.subarray(at, at + 16)); at += 16;
      const length = view.getUint32(at, true); at += 4;
      const text = decoder.decode(bytes.subarray(at, at + length)); at += length;
      if (!replaceSheet(id, text)) unknownSheet = true;
    }
    const script = at < bytes.length;
    // A page without modules is the failure page: a change that builds brings the real one.
    if (unknownSheet || ((routeChanged || script) && (runtimeErrorSeen || config.main === null))) return reload();
    // The modules change before the server's new output is asked for, so that it renders with them.
    if (routeChanged && onServerSideReload === null) return serverSideReload();
    if (script) return loadChunk(bytes.subarray(at + 4), renderedAnew);
    if (routeChanged) return serverSideReload();
    dispatch("kiv:afterUpdate");
  };

  // The error overlay: build errors by owner (they go only when fixed) and the runtime errors
  // reported so far, shown in a shadow root over the page.
  const buildErrors = new Map();
  const runtimeErrors = [];
  let shownRuntimeError = 0, overlay = null;
  const element = (tag, text, style) => {
    const node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    if (style !== undefined) node.style.cssText = style;
    return node;
  };
  const renderOverlay = () => {
    if (buildErrors.size === 0 && runtimeErrors.length === 0) {
      overlay?.remove();
      overlay = null;
      return;
    }
    if (overlay === null) {
      overlay = document.createElement("kiv-hmr");
      overlay.attachShadow({ mode: "open" });
      overlay.style.cssText = "position:fixed;inset:0;z-index:2147483647;display:block";
    }
    if (!overlay.isConnected) document.documentElement.appendChild(overlay);
    const root = overlay.shadowRoot;
    root.replaceChildren();
    const panel = element("div", undefined, "position:absolute;inset:5vh 5vw;overflow:auto;background:#1e1e1e;color:#eee;font:14px/1.5 ui-monospace,monospace;padding:16px 24px;border-top:4px solid #e5484d;border-radius:6px;box-shadow:0 8px 40px #0008");
    root.append(element("div", undefined, "position:absolute;inset:0;background:#0007"), panel);
    if (buildErrors.size > 0) {
      panel.append(element("h2", buildErrors.size + " Build Error" + (buildErrors.size > 1 ? "s" : ""), "color:#ff6369;margin:0 0 8px"));
      for (const failure of buildErrors.values()) {
        panel.append(element("div", failure.file, "color:#8ec07c;margin-top:12px"));
        for (const message of failure.messages) panel.append(element("pre", message.text, "white-space:pre-wrap;margin:4px 0"));
      }
    }
    if (runtimeErrors.length > 0) {
      const shown = runtimeErrors[Math.min(shownRuntimeError, runtimeErrors.length - 1)];
      const title = element("h2", (shown.rejection ? "Unhandled Promise Rejection" : "Runtime Error") + (runtimeErrors.length > 1 ? " (" + (shownRuntimeError + 1) + " of " + runtimeErrors.length + ")" : ""), "color:#ff6369;margin:16px 0 8px");
      panel.append(title, element("pre", shown.name + ": " + shown.message, "white-space:pre-wrap;margin:4px 0"));
      for (const frame of shown.frames) panel.append(element("div", "at " + (frame.name ? frame.name + " " : "") + frame.file + ":" + frame.line + ":" + frame.column, "color:#aaa;padding-left:16px"));
      if (runtimeErrors.length > 1) {
        const next = element("button", "Next");
        next.onclick = () => { shownRuntimeError = (shownRuntimeError + 1) % runtimeErrors.length; renderOverlay(); };
        panel.append(next);
      }
    }
    if (buildErrors.size > 0) {
      panel.append(element("p", runtimeErrors.length > 0 ? "This dialog cannot be dismissed as there are additional build errors." : "Errors during a build can only be dismissed by fixing them.", "color:#aaa"));
    } else {
      const dismiss = element("button", "Dismiss");
      dismiss.onclick = () => { runtimeErrors.length = 0; shownRuntimeError = 0; renderOverlay(); };
      panel.append(dismiss);
    }
  };
  const onFailures = (view, bytes) => {
    const decoder = new TextDecoder();
    let at = 1;
    const removed = view.getUint32(at, true); at += 4;
    for (let i = 0; i < removed; i++, at += 4) buildErrors.delete(view.getUint32(at, true));
    const string = () => { const length = view.getUint32(at, true); const text = decoder.decode(bytes.subarray(at + 4, at + 4 + length)); at += 4 + length; return text; };
    while (at < bytes.length) {
      const owner = view.getUint32(at, true); at += 4;
      const file = string();
      const count = view.getUint32(at, true); at += 4;
      const messages = [];
      for (let i = 0; i < count; i++) { const level = bytes[at]; at += 1; messages.push({ level, text: string() }); }
      buildErrors.set(owner, { file, messages });
    }
    renderOverlay();
  };

  // A runtime error goes to the server, which names each frame's module; the overlay shows the
  // frames it answers (or those captured, when that fails).
  const framesOf = (error) => {
    const frames = [];
    for (const line of String(error?.stack ?? "").split("\n")) {
      const match = /^\s*at (?:(.*?) \()?(.*?):(\d+):(\d+)\)?$/.exec(line);
      if (match === null) continue;
      let file = match[2];
      for (const [id, queue] of pendingScripts) if (queue.some((entry) => entry.url === file)) file = "/_kiv/client/hmr-" + id + ".js";
      const blob = blobIds.get(file);
      if (blob !== undefined) file = "/_kiv/client/hmr-" + blob + ".js";
      frames.push({ name: match[1] ?? "", file, line: Number(match[3]), column: Number(match[4]) });
    }
    return frames;
  };
  const reportError = async (error, rejection) => {
    runtimeErrorSeen = true;
    if (error === null || (typeof error !== "object" && typeof error !== "string")) {
      console.warn("[Kiv] A runtime error was captured without a usable value", error);
      return;
    }
    const name = error instanceof Error ? (error.constructor === Error ? "error" : error.name) : "error";
    const message = error instanceof Error ? error.message : String(error);
    const frames = framesOf(error);
    const record = { name: name === "error" ? "Error" : name, message, frames, rejection };
    runtimeErrors.push(record);
    renderOverlay();
    const encoder = new TextEncoder();
    const parts = [];
    const u32 = (value, signed) => { const bytes = new Uint8Array(4); new DataView(bytes.buffer)[signed ? "setInt32" : "setUint32"](0, value, true); parts.push(bytes); };
    const string = (text) => { const bytes = encoder.encode(text); u32(bytes.length); parts.push(bytes); };
    string(name); string(message); string(location.href);
    u32(frames.length);
    for (const frame of frames) { u32(frame.line, true); u32(frame.column, true); string(frame.name); string(frame.file); }
    try {
      const response = await fetch("/_kiv/report_error", { method: "POST", body: new Blob(parts) });
      if (!response.ok) throw new Error(response.statusText);
      const bytes = new Uint8Array(await response.arrayBuffer());
      const view = new DataView(bytes.buffer);
      let at = 0;
      const read = () => { const length = view.getUint32(at, true); const text = new TextDecoder().decode(bytes.subarray(at + 4, at + 4 + length)); at += 4 + length; return text; };
      const count = view.getUint32(at, true); at += 4;
      const remapped = [];
      for (let i = 0; i < count; i++) {
        const line = view.getInt32(at, true), column = view.getInt32(at + 4, true); at += 8;
        remapped.push({ line, column, name: read(), file: read() });
      }
      record.frames = remapped;
      renderOverlay();
    } catch (failure) {
      console.warn("Failed to report error", failure);
    }
  };
  const blobIds = new Map();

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
      dispatch("kiv:ws:connect");
      for (const text of waiting.splice(0)) socket.send(text);
    };
    socket.onmessage = (event) => {
      if (typeof event.data === "string") return;
      const bytes = new Uint8Array(event.data);
      const view = new DataView(event.data);
      switch (bytes[0]) {
      case 86: {
        const key = new TextDecoder().decode(bytes.subarray(1));
        if (key !== config.version) { console.info("Version mismatch, hard-reloading"); return reload(); }
        if (seenVersion) return reload();
        seenVersion = true;
        socket.send("she");
        socket.send("n" + location.pathname);
        const hook = globalThis[Symbol.for("kiv:loadData")];
        if (hook) document.removeEventListener("visibilitychange", hook);
        // Which script runs here: a page that missed an update before it subscribed is reloaded.
        socket.send("i" + config.generation + (config.serial ?? ""));
        break;
      }
      case 110: route = view.getUint32(1, true); break;
      case 117: onUpdate(view, bytes); break;
      case 101: onFailures(view, bytes); break;
      }
    };
    socket.onclose = () => {
      console.info("[Kiv] Hot-module-reloading socket disconnected, reconnecting...");
      dispatch("kiv:ws:disconnect");
      setTimeout(connect, 1000);
    };
  };
  connect();
  // The server answers each path with the route it shows, whose changes reload the page.
  const tellPath = () => send("n" + location.pathname);
  for (const name of ["pushState", "replaceState"]) {
    const original = history[name];
    history[name] = function (...args) {
      const result = original.apply(this, args);
      tellPath();
      return result;
    };
  }
  addEventListener("popstate", tellPath);
  addEventListener("error", (event) => { reportError(event.error ?? event.message ?? null, false); });
  addEventListener("unhandledrejection", (event) => { reportError(event.reason ?? null, true); });
  try {
    const left = sessionStorage.getItem(messageKey);
    if (left !== null) {
      sessionStorage.removeItem(messageKey);
      const { kind, text } = JSON.parse(left);
      (kind === "error" ? console.error : console.warn)(text);
    }
  } catch {}

  try {
    if (config.refresh) {
      refresh = load(config.refresh, null, false).exports;
      if (typeof refresh.injectIntoGlobalHook === "function") refresh.injectIntoGlobalHook(window);
      else { console.warn("[Kiv] The React Fast Refresh runtime has no injectIntoGlobalHook"); refresh = null; }
    }
    if (config.main !== null) load(config.main, null, false);
    dispatch("kiv:ready");
  } catch (error) {
    console.error(error);
    reportError(error, false);
  }
})`;


export default { runtime }
