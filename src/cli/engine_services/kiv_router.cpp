// `Kiv.FileSystemRouter`: the page router of a folder laid out in the "nextjs" style (index files,
// [param], [...rest] and [[...optional]] segments), matching request paths to page files. The class
// is script over node:fs and node:path; a scan runs at construction and on reload.

#include "cli/engine_services/kiv_utilities.h"
#include "cli/engine_services/script_class.h"

#if KIV_HAVE_ENGINE

#include "engine/config.h"

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSCInlines.h>

#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "module/builtins/internal_module_registry.h"

namespace kiv::cli {

namespace {

using JSC::JSValue;

constexpr ASCIILiteral router_class_source = R"JS((function (load) {
  "use strict";
  // Loaded on first use, so that making the class loads no module.
  let fsModule, pathModule;
  const fs = new Proxy({}, { get: (_, key) => (fsModule ??= load("node:fs"))[key] });
  const path = new Proxy({}, { get: (_, key) => (pathModule ??= load("node:path"))[key] });
  const routers = new WeakMap();
  const matches = new WeakMap();
  const weakGet = WeakMap.prototype.get, weakSet = WeakMap.prototype.set;
  const defineProperty = Object.defineProperty;
  const defaultExtensions = [".tsx", ".jsx", ".ts", ".js", ".mts", ".mjs", ".cts", ".cjs"];
  const maxParameters = 64;
  // Route parameters and query pairs taken together; the rest of a longer query is ignored.
  const maxPairs = 2048;

  function invalidThis(name) {
    const error = new TypeError(`Expected this to be instanceof ${name}`);
    error.code = "ERR_INVALID_THIS";
    return error;
  }
  function stateOf(map, object, name) {
    const state = object !== null && typeof object === "object" ? weakGet.call(map, object) : undefined;
    if (state === undefined)
      throw invalidThis(name);
    return state;
  }

  // A segment: 0 literal, 1 [name], 2 [...name], 3 [[...name]].
  function parseSegment(text) {
    if (text.startsWith("[[...") && text.endsWith("]]"))
      return { kind: 3, name: text.slice(5, -2) };
    if (text.startsWith("[...") && text.endsWith("]"))
      return { kind: 2, name: text.slice(4, -1) };
    if (text.startsWith("[") && text.endsWith("]"))
      return { kind: 1, name: text.slice(1, -1) };
    return { kind: 0, text };
  }

  // Literal segments before parameters, parameters before catch-alls, longer before shorter.
  function compareRoutes(a, b) {
    const n = Math.max(a.segments.length, b.segments.length);
    for (let i = 0; i < n; i++) {
      const x = a.segments[i], y = b.segments[i];
      if (x === undefined || y === undefined)
        return x === undefined ? 1 : -1;
      if (x.kind !== y.kind)
        return x.kind - y.kind;
    }
    return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
  }

  function scan(state) {
    const list = [];
    let entries;
    try {
      entries = fs.readdirSync(state.dir, { recursive: true, withFileTypes: true });
    } catch (error) {
      throw new Error(`${error.code || error.message} reading root directory "${state.dir}"`);
    }
    for (const entry of entries) {
      if (!entry.isFile() && !entry.isSymbolicLink())
        continue;
      const full = path.join(entry.parentPath, entry.name);
      const relative = path.relative(state.dir, full).split(path.sep).join("/");
      if (relative.split("/").some((part) => part.startsWith(".") || part === "node_modules"))
        continue;
      const extension = state.extensions.find((ext) => relative.endsWith(ext));
      if (extension === undefined)
        continue;
      let name = "/" + relative.slice(0, -extension.length);
      if (name === "/index")
        name = "/";
      else if (name.endsWith("/index"))
        name = name.slice(0, -6);
      list.push({ name, file: full, relative, segments: name === "/" ? [] : name.slice(1).split("/").map(parseSegment) });
    }
    const exact = new Map();
    const dynamic = [];
    list.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : a.file < b.file ? -1 : 1));
    for (const route of list) {
      if (route.segments.every((segment) => segment.kind === 0)) {
        if (!exact.has(route.name))
          exact.set(route.name, route);
      } else if (!dynamic.some((other) => other.name === route.name))
        dynamic.push(route);
    }
    dynamic.sort(compareRoutes);
    state.exact = exact;
    state.dynamic = dynamic;
    state.routes = undefined;
  }

  function decode(text) {
    try {
      return decodeURIComponent(text);
    } catch {
      return text;
    }
  }

  // The route's parameters as [name, value] pairs in path order, or null when the route does not match.
  function matchRoute(route, parts, pathname) {
    const params = [];
    const set = (name, value) => {
      if (params.length === maxParameters)
        throw new Error(`Route pattern matched more than ${maxParameters} parameters. Path: ${pathname}`);
      params.push([name, value]);
    };
    for (let i = 0; i < route.segments.length; i++) {
      const segment = route.segments[i];
      if (segment.kind === 2 || segment.kind === 3) {
        const rest = parts.slice(i);
        if (rest.length === 0) {
          if (segment.kind === 2)
            return null;
          return i === route.segments.length - 1 ? params : null;
        }
        set(segment.name, rest.map(decode).join("/"));
        return params;
      }
      if (i >= parts.length)
        return null;
      if (segment.kind === 0) {
        if (parts[i] !== segment.text)
          return null;
      } else
        set(segment.name, decode(parts[i]));
    }
    return parts.length === route.segments.length ? params : null;
  }

  // One property per distinct name, in order of first appearance: a string for a name seen once,
  // an array of its values in order otherwise. Defined, not assigned, so "__proto__" is a name too.
  function pairObject(pairs) {
    const object = {}, values = Object.create(null), names = [];
    for (const [name, value] of pairs) {
      if (values[name] === undefined) {
        values[name] = [value];
        names.push(name);
      } else
        values[name].push(value);
    }
    for (const name of names) {
      const list = values[name];
      defineProperty(object, name, { value: list.length === 1 ? list[0] : list, writable: true, enumerable: true, configurable: true });
    }
    return object;
  }

  function kindOf(name) {
    return name.includes("[[...") ? "optional-catch-all" : name.includes("[...") ? "catch-all" : name.includes("[") ? "dynamic" : "exact";
  }

  function MatchedRoute() {
    throw new TypeError("Illegal constructor");
  }
  const cached = (record, key, make) => (key in record.cache ? record.cache[key] : (record.cache[key] = make()));
  const matchGetters = {
    filePath() { return stateOf(matches, this, "MatchedRoute").route.file; },
    kind() { const record = stateOf(matches, this, "MatchedRoute"); return cached(record, "kind", () => kindOf(record.route.name)); },
    name() { return stateOf(matches, this, "MatchedRoute").route.name; },
    params() { const record = stateOf(matches, this, "MatchedRoute"); return cached(record, "params", () => pairObject(record.params)); },
    pathname() { return stateOf(matches, this, "MatchedRoute").pathname; },
    query() {
      const record = stateOf(matches, this, "MatchedRoute");
      return cached(record, "query", () => {
        // A name both in the route and in the query keeps both values, the route's first.
        const pairs = [...record.params];
        if (record.search)
          for (const pair of new URLSearchParams(record.search)) {
            if (pairs.length === maxPairs)
              break;
            pairs.push(pair);
          }
        return pairObject(pairs);
      });
    },
    scriptSrc() {
      const record = stateOf(matches, this, "MatchedRoute");
      return cached(record, "scriptSrc", () => {
        const { origin, assetPrefix } = record.router;
        const tail = [assetPrefix, record.route.relative].filter(Boolean).map((part) => part.replace(/^\/+|\/+$/g, "")).join("/");
        return origin ? `${origin.replace(/\/+$/, "")}/${tail}` : `/${tail}`;
      });
    },
  };
  matchGetters.src = matchGetters.scriptSrc;
  for (const name of Object.keys(matchGetters))
    Object.defineProperty(MatchedRoute.prototype, name, { get: matchGetters[name], enumerable: true, configurable: true });
  Object.defineProperty(MatchedRoute.prototype, Symbol.toStringTag, { value: "MatchedRoute", configurable: true });

  function FileSystemRouter(options) {
    if (!new.target)
      throw new TypeError("FileSystemRouter constructor cannot be invoked without 'new'");
    if (options === null || typeof options !== "object")
      throw new TypeError("Expected object");
    if (options.style === undefined || options.style === null)
      throw new TypeError('Expected \'style\' option (ex: "style": "nextjs")');
    if (options.style !== "nextjs")
      throw new TypeError("Only 'nextjs' style is currently implemented");
    if (typeof options.dir !== "string")
      throw new TypeError("Expected dir to be a string");
    let extensions = defaultExtensions;
    if (options.fileExtensions !== undefined) {
      if (!Array.isArray(options.fileExtensions))
        throw new TypeError("Expected fileExtensions to be an Array");
      extensions = options.fileExtensions.map((ext) => {
        ext = `${ext}`;
        return ext.startsWith(".") ? ext : "." + ext;
      });
    }
    if (options.assetPrefix !== undefined && typeof options.assetPrefix !== "string")
      throw new TypeError("Expected assetPrefix to be a string");
    const state = { dir: path.resolve(options.dir), extensions, assetPrefix: options.assetPrefix || "", origin: null };
    scan(state);
    if (options.origin !== undefined && options.origin !== null) {
      if (typeof options.origin !== "string")
        throw new TypeError("Expected origin to be a string");
      state.origin = options.origin;
    }
    weakSet.call(routers, this, state);
  }
  const routerMethods = {
    match(input) {
      const state = stateOf(routers, this, "FileSystemRouter");
      let text;
      if (typeof input === "string")
        text = input;
      else if (input instanceof Request || input instanceof Response) {
        const url = new URL(input.url, "http://localhost");
        text = url.pathname + url.search;
      } else
        throw new TypeError("Expected string, Request or Response");
      if (/^[a-z][a-z0-9+.-]*:\/\//i.test(text)) {
        const url = new URL(text);
        text = url.pathname + url.search;
      }
      const at = text.indexOf("?");
      let pathname = at < 0 ? text : text.slice(0, at);
      const search = at < 0 ? "" : text.slice(at + 1);
      if (!pathname.startsWith("/"))
        pathname = "/" + pathname;
      let key = pathname.replace(/\/+$/, "") || "/";
      let route = state.exact.get(key), params = [];
      if (route === undefined) {
        const parts = key === "/" ? [] : key.slice(1).split("/");
        for (const candidate of state.dynamic) {
          const found = matchRoute(candidate, parts, pathname);
          if (found !== null) {
            route = candidate;
            params = found;
            break;
          }
        }
      }
      if (route === undefined)
        return null;
      const match = Object.create(MatchedRoute.prototype);
      weakSet.call(matches, match, { route, params, pathname, search, router: state, cache: {} });
      return match;
    },
    reload() {
      scan(stateOf(routers, this, "FileSystemRouter"));
      return this;
    },
  };
  for (const name of ["match", "reload"])
    Object.defineProperty(FileSystemRouter.prototype, name, { value: routerMethods[name], writable: true, enumerable: false, configurable: true });
  const routerGetters = {
    origin() { return stateOf(routers, this, "FileSystemRouter").origin; },
    style() { stateOf(routers, this, "FileSystemRouter"); return "nextjs"; },
    routes() {
      const state = stateOf(routers, this, "FileSystemRouter");
      if (state.routes === undefined) {
        const routes = {};
        for (const route of [...state.exact.values(), ...state.dynamic].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0)))
          routes[route.name] = route.file;
        state.routes = routes;
      }
      return state.routes;
    },
  };
  for (const name of Object.keys(routerGetters))
    Object.defineProperty(FileSystemRouter.prototype, name, { get: routerGetters[name], enumerable: true, configurable: true });
  Object.defineProperty(FileSystemRouter.prototype, Symbol.toStringTag, { value: "FileSystemRouter", configurable: true });
  return FileSystemRouter;
}))JS"_s;

JSValue make_router_class(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::MarkedArgumentBuffer natives;
    natives.append(builtin_module_loader(global));
    return make_script_class(global, router_class_source, "kiv:router"_s, natives);
}

}  // namespace

void register_kiv_router()
{
    Host::register_kiv_lazy("FileSystemRouter", make_router_class);
}

}  // namespace kiv::cli

#else

namespace kiv::cli {
void register_kiv_router() { }
}  // namespace kiv::cli

#endif
