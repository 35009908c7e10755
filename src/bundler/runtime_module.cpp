// The runtime module's text, assembled per target from its shared body, the dispose-symbol
// variant and the `__require` variant.

#include "bundler/runtime_module.h"

#include <string>

namespace kiv::bundler {

namespace {

constexpr std::string_view shared_body = R"js(// Since runtime.js loads first in the bundler, Ref.none will point at this
// value. And since it isnt exported, it will always be tree-shaken away.
var __INVALID__REF__;
var __create = Object.create;
var __descs = Object.getOwnPropertyDescriptors;
var __getProtoOf = Object.getPrototypeOf;
var __defProp = Object.defineProperty;
var __getOwnPropNames = Object.getOwnPropertyNames;
var __getOwnPropDesc = Object.getOwnPropertyDescriptor;
var __hasOwnProp = Object.prototype.hasOwnProperty;

// One accessor shared by every re-exported name; each getter binds it to its module and key.
function __accessProp(key) {
  return this[key];
}

export var __reExport = (target, mod, secondTarget) => {
  for (let key of __getOwnPropNames(mod))
    if (!__hasOwnProp.call(target, key) && key !== "default")
      __defProp(target, key, { get: __accessProp.bind(mod, key), enumerable: true });
  if (secondTarget) {
    for (let key of __getOwnPropNames(mod))
      if (!__hasOwnProp.call(secondTarget, key) && key !== "default")
        __defProp(secondTarget, key, { get: __accessProp.bind(mod, key), enumerable: true });
    return secondTarget;
  }
};

var __toESMCache_node;
var __toESMCache_esm;
export var __toESM = (mod, isNodeMode, target) => {
  var canCache = mod != null && typeof mod === "object";
  if (canCache) {
    var cache = isNodeMode ? (__toESMCache_node ??= new WeakMap()) : (__toESMCache_esm ??= new WeakMap());
    var cached = cache.get(mod);
    if (cached) return cached;
  }
  target = mod != null ? __create(__getProtoOf(mod)) : {};
  const to = isNodeMode || !mod || !mod.__esModule ? __defProp(target, "default", { value: mod, enumerable: true }) : target;
  for (let key of __getOwnPropNames(mod))
    if (!__hasOwnProp.call(to, key))
      __defProp(to, key, { get: __accessProp.bind(mod, key), enumerable: true });
  if (canCache) cache.set(mod, to);
  return to;
};

var __moduleCache = /* @__PURE__ */ new WeakMap();
export var __toCommonJS = from => {
  var entry = __moduleCache.get(from), desc;
  if (entry) return entry;
  entry = __defProp({}, "__esModule", { value: true });
  if ((from && typeof from === "object") || typeof from === "function")
    for (let key of __getOwnPropNames(from))
      if (!__hasOwnProp.call(entry, key))
        __defProp(entry, key, {
          get: __accessProp.bind(from, key),
          enumerable: !(desc = __getOwnPropDesc(from, key)) || desc.enumerable,
        });
  __moduleCache.set(from, entry);
  return entry;
};

export var __commonJS = (cb, mod) => () => (mod || cb((mod = { exports: {} }).exports, mod), mod.exports);

export var __name = (target, name) => __defProp(target, "name", { value: name, enumerable: false, configurable: true });

function __exportSetter(name, value) {
  this[name] = __returnValue.bind(null, value);
}
function __returnValue(value) {
  return value;
}
export var __export = (target, all) => {
  for (var name in all)
    __defProp(target, name, {
      get: all[name],
      enumerable: true,
      configurable: true,
      set: __exportSetter.bind(all, name),
    });
};

export var __exportValue = (target, all) => {
  for (var name in all)
    __defProp(target, name, {
      get: __accessProp.bind(all, name),
      set: value => (all[name] = value),
      enumerable: true,
      configurable: true,
    });
};

export var __exportDefault = (target, value) => {
  __defProp(target, "default", {
    get: () => value,
    set: newValue => (value = newValue),
    enumerable: true,
    configurable: true,
  });
};

function __hasAnyProps(object) {
  for (let key in object) return true;
  return false;
}
function __mergeDefaultProps(props, defaultProps) {
  var result = __create(defaultProps, __descs(props));
  for (let key in defaultProps) if (result[key] === undefined) result[key] = defaultProps[key];
  return result;
}
export var __merge = (props, defaultProps) =>
  !__hasAnyProps(defaultProps) ? props : !__hasAnyProps(props) ? defaultProps : __mergeDefaultProps(props, defaultProps);

export var __legacyDecorateClassTS = function (decorators, target, key, desc) {
  var c = arguments.length,
    r = c < 3 ? target : desc === null ? (desc = __getOwnPropDesc(target, key)) : desc,
    d;
  if (typeof Reflect === "object" && typeof Reflect.decorate === "function") r = Reflect.decorate(decorators, target, key, desc);
  else
    for (var i = decorators.length - 1; i >= 0; i--)
      if ((d = decorators[i])) r = (c < 3 ? d(r) : c > 3 ? d(target, key, r) : d(target, key)) || r;
  return c > 3 && r && __defProp(target, key, r), r;
};
export var __legacyDecorateParamTS = (index, decorator) => (target, key) => decorator(target, key, index);
export var __legacyMetadataTS = (k, v) => {
  if (typeof Reflect === "object" && typeof Reflect.metadata === "function") return Reflect.metadata(k, v);
};

var __defNormalProp = (obj, key, value) =>
  key in obj ? __defProp(obj, key, { enumerable: true, configurable: true, writable: true, value }) : (obj[key] = value);
export var __publicField = (obj, key, value) => __defNormalProp(obj, typeof key !== "symbol" ? key + "" : key, value);

var __typeError = msg => {
  throw TypeError(msg);
};
var __accessCheck = (obj, member, msg) => member.has(obj) || __typeError("Cannot " + msg);
export var __privateIn = (member, obj) =>
  Object(obj) !== obj ? __typeError('Cannot use the "in" operator on this value') : member.has(obj);
export var __privateGet = (obj, member, getter) => (
  __accessCheck(obj, member, "read from private field"), getter ? getter.call(obj) : member.get(obj)
);
export var __privateAdd = (obj, member, value) =>
  member.has(obj)
    ? __typeError("Cannot add the same private member more than once")
    : member instanceof WeakSet
      ? member.add(obj)
      : member.set(obj, value);
export var __privateSet = (obj, member, value, setter) => (
  __accessCheck(obj, member, "write to private field"), setter ? setter.call(obj, value) : member.set(obj, value), value
);
export var __privateMethod = (obj, member, method) => (__accessCheck(obj, member, "access private method"), method);

var __knownSymbol = (name, symbol) => ((symbol = Symbol[name]) ? symbol : Symbol.for("Symbol." + name));
var __decoratorStrings = ["class", "method", "getter", "setter", "accessor", "field", "value", "get", "set"];
var __expectFn = fn => (fn !== void 0 && typeof fn !== "function" ? __typeError("Function expected") : fn);
var __decoratorContext = (kind, name, done, metadata, fns) => ({
  kind: __decoratorStrings[kind],
  name,
  metadata,
  addInitializer: fn => (done._ ? __typeError("Already initialized") : fns.push(__expectFn(fn || null))),
});
export var __decoratorStart = base => [, , , __create(base?.[__knownSymbol("metadata")] ?? null)];
export var __decoratorMetadata = (array, target) => __defNormalProp(target, __knownSymbol("metadata"), array[3]);
export var __runInitializers = (array, flags, self, value) => {
  for (var i = 0, fns = array[flags >> 1], n = fns && fns.length; i < n; i++)
    flags & 1 ? fns[i].call(self) : (value = fns[i].call(self, value));
  return value;
};
export var __decorateElement = (array, flags, name, decorators, target, extra) => {
  var kind = flags & 7, isStatic = (flags & 8) !== 0, isPrivate = (flags & 16) !== 0;
  // Class decorators' initializers sit in slot 0, static members' in 1, instance members' in 2;
  // fields and accessors get a fresh pair of slots of their own.
  var slot = kind > 3 ? array.length + 1 : kind === 0 ? 0 : isStatic ? 1 : 2;
  var initializers = kind > 3 ? (array[slot - 1] = []) : null;
  var extraInitializers = array[slot] || (array[slot] = []);
  var valueKey = __decoratorStrings[kind + 5];
  var desc;
  if (kind) {
    if (!isPrivate && !isStatic) target = target.prototype;
    if (kind < 5 && (kind > 3 || !isPrivate)) {
      var holder = kind < 4 ? target : {
        get [name]() { return __privateGet(this, extra); },
        set [name](x) { __privateSet(this, extra, x); },
      };
      desc = __getOwnPropDesc(holder, name);
    }
    if (isPrivate && kind < 4) __name(extra, (kind === 3 ? "set " : kind === 2 ? "get " : "") + name);
  } else {
    __name(target, name);
  }
  for (var i = decorators.length - 1; i >= 0; i--) {
    var done = { _: 0 };
    var ctx = __decoratorContext(kind, name, done, array[3], extraInitializers);
    if (kind) {
      ctx.static = isStatic;
      ctx.private = isPrivate;
      var access = (ctx.access = { has: isPrivate ? x => __privateIn(target, x) : x => name in x });
      if (kind !== 3)
        access.get = isPrivate
          ? x => (kind === 1 ? __privateMethod : __privateGet)(x, target, kind === 4 ? desc.get : extra)
          : x => x[name];
      if (kind > 2)
        access.set = isPrivate ? (x, y) => __privateSet(x, target, y, kind === 4 ? desc.set : extra) : (x, y) => (x[name] = y);
    }
    var input = kind === 0 ? target : kind < 4 ? (isPrivate ? extra : desc[valueKey]) : kind === 4 ? { get: desc.get, set: desc.set } : void 0;
    var result = (0, decorators[i])(input, ctx);
    done._ = 1;
    if (kind !== 4 || result === void 0) {
      if (__expectFn(result)) {
        if (kind > 4) initializers.unshift(result);
        else if (kind === 0) target = result;
        else if (isPrivate) extra = result;
        else desc[valueKey] = result;
      }
    } else if (typeof result !== "object" || result === null) {
      __typeError("Object expected");
    } else {
      if (__expectFn(result.get)) desc.get = result.get;
      if (__expectFn(result.set)) desc.set = result.set;
      if (__expectFn(result.init)) initializers.unshift(result.init);
    }
  }
  if (kind === 0) __decoratorMetadata(array, target);
  if (desc) __defProp(target, name, desc);
  return isPrivate ? (kind === 4 ? desc : extra) : target;
};

export var __esm = (fn, res) => () => (fn && (res = fn((fn = 0))), res);

export var $$typeof = /* @__PURE__ */ Symbol.for("react.element");

export var __jsonParse = a => JSON.parse(a);

export var __promiseAll = args => Promise.all(args);
)js";

// Targets without the dispose symbols and SuppressedError get stand-ins.
constexpr std::string_view dispose_fallback = R"js(var __disposeSymbol = /* @__PURE__ */ __knownSymbol("dispose");
var __asyncDisposeSymbol = /* @__PURE__ */ __knownSymbol("asyncDispose");
var __suppressed = (error, suppressed) => {
  if (typeof SuppressedError === "function") return new SuppressedError(error, suppressed, "An error was suppressed during disposal");
  var e = new Error("An error was suppressed during disposal");
  e.name = "SuppressedError";
  e.error = error;
  e.suppressed = suppressed;
  return e;
};
)js";

constexpr std::string_view dispose_native = R"js(var __disposeSymbol = Symbol.dispose;
var __asyncDisposeSymbol = Symbol.asyncDispose;
var __suppressed = (error, suppressed) => new SuppressedError(error, suppressed, "An error was suppressed during disposal");
)js";

constexpr std::string_view using_helpers = R"js(export var __using = (stack, value, async) => {
  if (value != null) {
    if (typeof value !== "object" && typeof value !== "function") __typeError('Object expected to be assigned to "using" declaration');
    var dispose;
    if (async) dispose = value[__asyncDisposeSymbol];
    if (dispose === void 0) dispose = value[__disposeSymbol];
    if (typeof dispose !== "function") __typeError("Object not disposable");
    stack.push([async, dispose, value]);
  } else if (async) {
    stack.push([async]);
  }
  return value;
};

export var __callDispose = (stack, error, hasError) => {
  var fail = e => {
    error = hasError ? __suppressed(e, error) : e;
    hasError = true;
  };
  var next = () => {
    while (stack.length) {
      var [async, dispose, value] = stack.pop();
      try {
        var result = dispose && dispose.call(value);
        if (async) return Promise.resolve(result).then(next, e => (fail(e), next()));
      } catch (e) {
        fail(e);
      }
    }
    if (hasError) throw error;
  };
  return next();
};
)js";

// A browser has no require; a global one (a CommonJS loader around the bundle) is used when there.
constexpr std::string_view require_default = R"js(export var __require = /* @__PURE__ */ (x =>
  typeof require !== "undefined"
    ? require
    : typeof Proxy !== "undefined"
      ? new Proxy(x, { get: (a, b) => (typeof require !== "undefined" ? require : a)[b] })
      : x)(function (x) {
  if (typeof require !== "undefined") return require.apply(this, arguments);
  throw Error('Dynamic require of "' + x + '" is not supported');
});
)js";

constexpr std::string_view require_kiv = R"js(export var __require = import.meta.require;
)js";

constexpr std::string_view require_node = R"js(import { createRequire } from "node:module";
export var __require = /* @__PURE__ */ createRequire(import.meta.url);
)js";

std::string assemble(std::string_view require, std::string_view dispose)
{
    std::string text;
    // Import declarations come first, so the node variant's goes before the body.
    if (require.starts_with("import "))
        text += require;
    text += shared_body;
    text += dispose;
    text += using_helpers;
    if (!require.starts_with("import "))
        text += require;
    return text;
}

} // namespace

std::string_view runtime_module_text(Target target)
{
    static const std::string default_text = assemble(require_default, dispose_fallback);
    static const std::string kiv_text = assemble(require_kiv, dispose_native);
    static const std::string macro_text = assemble(require_kiv, dispose_fallback);
    static const std::string node_text = assemble(require_node, dispose_fallback);
    switch (target) {
    case Target::kiv: return kiv_text;
    case Target::kiv_macro: return macro_text;
    case Target::node: return node_text;
    case Target::browser:
    case Target::server_components_ssr: break;
    }
    return default_text;
}

} // namespace kiv::bundler
