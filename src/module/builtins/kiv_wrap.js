var __defProp = Object.defineProperty;
var __getOwnPropDesc = Object.getOwnPropertyDescriptor;
var __getOwnPropNames = Object.getOwnPropertyNames;
var __hasOwnProp = Object.prototype.hasOwnProperty;
var __knownSymbol = (name, symbol) => (symbol = Symbol[name]) ? symbol : Symbol.for("Symbol." + name);
var __typeError = message => { throw TypeError(message); };
var __defNormalProp = (obj, key, value) => key in obj
  ? __defProp(obj, key, { enumerable: true, configurable: true, writable: true, value })
  : (obj[key] = value);

export var __name = (target, value) => __defProp(target, "name", { value, configurable: true });

export var __require = id => {
  if (typeof globalThis.require === "function") return globalThis.require(id);
  throw Error('Dynamic require of "' + id + '" is not supported');
};

export var __export = (target, all) => {
  for (var name in all)
    __defProp(target, name, { get: all[name], enumerable: true, configurable: true, set: value => (all[name] = () => value) });
};

export var __exportValue = (target, all) => {
  for (var name in all)
    __defProp(target, name, { get: () => all[name], set: value => (all[name] = value), enumerable: true, configurable: true });
};

export var __exportDefault = (target, value) => {
  __defProp(target, "default", { get: () => value, set: newValue => (value = newValue), enumerable: true, configurable: true });
};

export var __reExport = (target, mod, secondTarget) => {
  for (let key of __getOwnPropNames(mod))
    if (!__hasOwnProp.call(target, key) && key !== "default")
      __defProp(target, key, { get: () => mod[key], enumerable: true });
  if (secondTarget) {
    for (let key of __getOwnPropNames(mod))
      if (!__hasOwnProp.call(secondTarget, key) && key !== "default")
        __defProp(secondTarget, key, { get: () => mod[key], enumerable: true });
    return secondTarget;
  }
};

// Props of an element with default props: a default applies where the prop is missing or undefined.
export var __merge = (props, defaultProps) => {
  var result = {};
  for (var key in defaultProps) result[key] = defaultProps[key];
  for (var key in props) if (props[key] !== undefined || !(key in result)) result[key] = props[key];
  return result;
};

export var $$typeof = Symbol.for("react.element");
export var __jsonParse = text => JSON.parse(text);
export var __promiseAll = values => Promise.all(values);

export var __publicField = (obj, key, value) => (__defNormalProp(obj, typeof key !== "symbol" ? key + "" : key, value), value);

// Private members moved into WeakMap (fields, accessors) and WeakSet (methods) storage.
var __accessCheck = (obj, member, message) => member.has(obj) || __typeError("Cannot " + message);
export var __privateIn = (member, obj) => Object(obj) !== obj ? __typeError('Cannot use the "in" operator on this value') : member.has(obj);
export var __privateGet = (obj, member, getter) => (__accessCheck(obj, member, "read from private field"), getter ? getter.call(obj) : member.get(obj));
export var __privateAdd = (obj, member, value) => member.has(obj)
  ? __typeError("Cannot add the same private member more than once")
  : member instanceof WeakSet ? member.add(obj) : member.set(obj, value);
export var __privateSet = (obj, member, value, setter) => (__accessCheck(obj, member, "write to private field"), setter ? setter.call(obj, value) : member.set(obj, value), value);
export var __privateMethod = (obj, member, method) => (__accessCheck(obj, member, "access private method"), method);

// Standard decorators. The array of a class holds: [0] class initializers, [1] static method
// initializers, [2] instance method initializers, [3] the metadata object, then for each field or
// accessor its value initializers followed by its extra initializers.
var __decoratorKinds = ["class", "method", "getter", "setter", "accessor", "field", "value", "get", "set"];
var __expectFn = fn => fn !== void 0 && typeof fn !== "function" ? __typeError("Function expected") : fn;
var __decoratorContext = (kind, name, done, metadata, fns) => ({
  kind: __decoratorKinds[kind],
  name,
  metadata,
  addInitializer: fn => done._ ? __typeError("Already initialized") : fns.push(__expectFn(fn || null)),
});
export var __decoratorStart = base => [, , , Object.create(base?.[__knownSymbol("metadata")] ?? null)];
export var __decoratorMetadata = (array, target) => __defNormalProp(target, __knownSymbol("metadata"), array[3]);
export var __runInitializers = (array, flags, self, value) => {
  for (var i = 0, fns = array[flags >> 1], n = fns && fns.length; i < n; i++)
    flags & 1 ? fns[i].call(self) : (value = fns[i].call(self, value));
  return value;
};
export var __decorateElement = (array, flags, name, decorators, target, extra) => {
  var kind = flags & 7, isStatic = !!(flags & 8), isPrivate = !!(flags & 16);
  var slot = kind > 3 ? array.length + 1 : kind ? (isStatic ? 1 : 2) : 0;
  var key = __decoratorKinds[kind + 5];
  var initializers = kind > 3 && (array[slot - 1] = []);
  var extraInitializers = array[slot] || (array[slot] = []);
  var desc, it, done, ctx, access, fn;
  // A computed key reaches here as evaluated: the element's name is its property key.
  if (kind && !isPrivate && typeof name !== "symbol") name = `${name}`;
  if (kind) {
    if (!isPrivate && !isStatic) target = target.prototype;
    if (kind < 5 && (kind > 3 || !isPrivate))
      desc = __getOwnPropDesc(kind < 4 ? target : {
        get [name]() { return __privateGet(this, extra); },
        set [name](x) { return __privateSet(this, extra, x); },
      }, name);
    // An auto-accessor's getter and setter are not enumerable, as in a class body.
    if (kind == 4) desc.enumerable = false;
    if (isPrivate && kind < 4) __name(extra, (kind > 2 ? "set " : kind > 1 ? "get " : "") + name);
  } else if (typeof (it = __getOwnPropDesc(target, "name"))?.value === "string" && !it.writable) {
    // The class's own name, not a static member called "name".
    __name(target, name);
  }
  for (var i = decorators.length - 1; i >= 0; i--) {
    ctx = __decoratorContext(kind, name, done = {}, array[3], extraInitializers);
    if (kind) {
      ctx.static = isStatic;
      ctx.private = isPrivate;
      access = ctx.access = { has: isPrivate ? x => __privateIn(target, x) : x => name in x };
      if (kind !== 3)
        access.get = isPrivate
          ? x => (kind !== 1 ? __privateGet : __privateMethod)(x, target, kind !== 4 ? extra : desc.get)
          : x => x[name];
      if (kind > 2)
        access.set = isPrivate ? (x, y) => __privateSet(x, target, y, kind !== 4 ? extra : desc.set) : (x, y) => (x[name] = y);
    }
    var input = kind ? (kind < 4 ? (isPrivate ? extra : desc[key]) : kind > 4 ? void 0 : { get: desc.get, set: desc.set }) : target;
    it = (0, decorators[i])(input, ctx);
    done._ = 1;
    if (kind !== 4 || it === void 0) {
      if (__expectFn(it)) {
        if (kind > 4) initializers.unshift(it);
        else if (kind) isPrivate ? (extra = it) : (desc[key] = it);
        else target = it;
      }
    } else if (typeof it !== "object" || it === null) {
      __typeError("Object expected");
    } else {
      if (__expectFn(fn = it.get)) desc.get = fn;
      if (__expectFn(fn = it.set)) desc.set = fn;
      if (__expectFn(fn = it.init)) initializers.unshift(fn);
    }
  }
  if (!kind) __decoratorMetadata(array, target);
  if (desc) __defProp(target, name, desc);
  return isPrivate ? (kind !== 4 ? extra : desc) : target;
};

// TypeScript's experimental decorators.
export var __legacyDecorateClassTS = function (decorators, target, key, desc) {
  var count = arguments.length;
  var result = count < 3 ? target : desc === null ? (desc = __getOwnPropDesc(target, key)) : desc;
  var decorator;
  if (typeof Reflect === "object" && typeof Reflect.decorate === "function") result = Reflect.decorate(decorators, target, key, desc);
  else
    for (var i = decorators.length - 1; i >= 0; i--)
      if ((decorator = decorators[i]))
        result = (count < 3 ? decorator(result) : count > 3 ? decorator(target, key, result) : decorator(target, key)) || result;
  return count > 3 && result && __defProp(target, key, result), result;
};
// A parameter decorator's result is not used (it must not stand for the member's descriptor).
export var __legacyDecorateParamTS = (index, decorator) => (target, key) => {
  decorator(target, key, index);
};
export var __legacyMetadataTS = (key, value) => {
  if (typeof Reflect === "object" && typeof Reflect.metadata === "function") return Reflect.metadata(key, value);
};

// `using` and `await using`: each entry of the stack is [isAsync, dispose, value].
export var __using = (stack, value, isAsync) => {
  if (value != null) {
    if (typeof value !== "object" && typeof value !== "function") __typeError('Object expected to be assigned to "using" declaration');
    var dispose, inner;
    if (isAsync) dispose = value[__knownSymbol("asyncDispose")];
    if (dispose === void 0) {
      dispose = value[__knownSymbol("dispose")];
      if (isAsync) inner = dispose;
    }
    if (typeof dispose !== "function") __typeError("Object not disposable");
    if (inner) dispose = function () { try { inner.call(this); } catch (e) { return Promise.reject(e); } };
    stack.push([isAsync, dispose, value]);
  } else if (isAsync) {
    stack.push([isAsync]);
  }
  return value;
};
export var __callDispose = (stack, error, hasError) => {
  var Suppressed = typeof SuppressedError === "function" ? SuppressedError
    : function (e, s, m, _) { return _ = Error(m), _.name = "SuppressedError", _.error = e, _.suppressed = s, _; };
  var fail = e => (error = hasError ? new Suppressed(e, error, "An error was suppressed during disposal") : (hasError = true, e));
  var next = it => {
    while ((it = stack.pop())) {
      try {
        var result = it[1] && it[1].call(it[2]);
        if (it[0]) return Promise.resolve(result).then(next, e => (fail(e), next()));
      } catch (e) {
        fail(e);
      }
    }
    if (hasError) throw error;
  };
  return next();
};
