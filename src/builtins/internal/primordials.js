var moduleExports = {};
var arrayPush = Array.prototype.push;
var reflectApply = Reflect.apply;

/*
  This file is a reduced and adapted version of the main lib/internal/per_context/primordials.js file defined at

  https://github.com/nodejs/node/blob/main/lib/internal/per_context/primordials.js

  Don't try to replace with the original file and keep it up to date with the upstream file.
*/

// This is a simplified version of AggregateError
class AggregateError extends Error {
  constructor(errors) {
    if (!Array.isArray(errors)) {
      throw new TypeError(`Expected input to be an Array, got ${typeof errors}`)
    }
    let message = ''
    for (let i = 0; i < errors.length; i++) {
      message += `    ${errors[i].stack}\n`
    }
    super(message)
    this.name = 'AggregateError'
    this.errors = errors
  }
}
moduleExports = {
  AggregateError,
  ArrayIsArray(self) {
    return Array.isArray(self)
  },
  ArrayPrototypeIncludes(self, el) {
    return self.includes(el)
  },
  ArrayPrototypeIndexOf(self, el, fromIndex) {
    return self.indexOf(el, fromIndex)
  },
  ArrayPrototypeJoin(self, sep) {
    return self.join(sep)
  },
  ArrayPrototypeMap(self, fn) {
    return self.map(fn)
  },
  ArrayPrototypePop(self, el) {
    return self.pop(el)
  },
  // Applied to the argument list, not spread: a spread needs the array iterator, which a program
  // may have taken away.
  ArrayPrototypePush(self, ...items) {
    return reflectApply(arrayPush, self, items)
  },
  ArrayPrototypeSlice(self, start, end) {
    // The optimising tier takes an undefined end for an int and leaves the code on every call.
    return end === undefined ? self.slice(start) : self.slice(start, end)
  },
  Error,
  FunctionPrototypeCall(fn, thisArgs, ...args) {
    return reflectApply(fn, thisArgs, args)
  },
  FunctionPrototypeSymbolHasInstance(self, instance) {
    return Function.prototype[Symbol.hasInstance].call(self, instance)
  },
  MathFloor: Math.floor,
  Number,
  NumberIsInteger: Number.isInteger,
  NumberIsNaN: Number.isNaN,
  NumberMAX_SAFE_INTEGER: Number.MAX_SAFE_INTEGER,
  NumberMIN_SAFE_INTEGER: Number.MIN_SAFE_INTEGER,
  NumberParseInt: Number.parseInt,
  ObjectDefineProperties(self, props) {
    return Object.defineProperties(self, props)
  },
  ObjectDefineProperty(self, name, prop) {
    return Object.defineProperty(self, name, prop)
  },
  ObjectGetOwnPropertyDescriptor(self, name) {
    return Object.getOwnPropertyDescriptor(self, name)
  },
  ObjectKeys(obj) {
    return Object.keys(obj)
  },
  ObjectSetPrototypeOf(target, proto) {
    return Object.setPrototypeOf(target, proto)
  },
  Promise,
  PromisePrototypeCatch(self, fn) {
    return self.catch(fn)
  },
  PromisePrototypeThen(self, thenFn, catchFn) {
    return self.then(thenFn, catchFn)
  },
  PromiseReject(err) {
    return Promise.reject(err)
  },
  PromiseResolve(val) {
    return Promise.resolve(val)
  },
  ReflectApply: Reflect.apply,
  RegExpPrototypeTest(self, value) {
    return self.test(value)
  },
  SafeSet: Set,
  String,
  StringPrototypeSlice(self, start, end) {
    return self.slice(start, end)
  },
  StringPrototypeToLowerCase(self) {
    return self.toLowerCase()
  },
  StringPrototypeToUpperCase(self) {
    return self.toUpperCase()
  },
  StringPrototypeTrim(self) {
    return self.trim()
  },
  Symbol,
  SymbolFor: Symbol.for,
  SymbolAsyncIterator: Symbol.asyncIterator,
  SymbolHasInstance: Symbol.hasInstance,
  SymbolIterator: Symbol.iterator,
  SymbolDispose: Symbol.dispose || Symbol('Symbol.dispose'),
  SymbolAsyncDispose: Symbol.asyncDispose || Symbol('Symbol.asyncDispose'),
  TypedArrayPrototypeSet(self, buf, len) {
    return self.set(buf, len)
  },
  Boolean,
  Uint8Array
}

// The rest as node's primordials name them, copied once at load so that later changes to the
// built-ins do not reach the modules that use them: statics as `ArrayFrom`, prototype methods
// uncurried as `StringPrototypeSlice(self, ...)`, symbol-keyed ones as `RegExpPrototypeSymbolReplace`.
function uncurryThis(fn) {
  return function (self, ...args) {
    return reflectApply(fn, self, args)
  }
}
function symbolKeyName(key) {
  var description = key.description
  return description.startsWith('Symbol.') ? 'Symbol' + description[7].toUpperCase() + description.slice(8) : null
}
function copyProperties(prefix, source, uncurry) {
  var keys = Reflect.ownKeys(source)
  for (var i = 0; i < keys.length; i++) {
    var key = keys[i]
    var name = typeof key === 'symbol' ? symbolKeyName(key) : key[0].toUpperCase() + key.slice(1)
    if (name === null || name === 'Constructor' || name === 'Caller' || name === 'Callee' || name === 'Arguments')
      continue
    var descriptor = Reflect.getOwnPropertyDescriptor(source, key)
    if (!Object.hasOwn(descriptor, 'value') || Object.hasOwn(moduleExports, prefix + name))
      continue
    var value = descriptor.value
    moduleExports[prefix + name] = uncurry && typeof value === 'function' ? uncurryThis(value) : value
  }
}
var globals = { __proto__: null, Array, ArrayBuffer, BigInt, Boolean, Date, Error, Function, JSON, Map, Math, Number, Object, Promise,
  Reflect, RegExp, Set, String, Symbol, SyntaxError, TypeError, RangeError, WeakMap, WeakSet }
for (var globalName in globals) {
  var constructor = globals[globalName]
  if (!Object.hasOwn(moduleExports, globalName))
    moduleExports[globalName] = constructor
  copyProperties(globalName, constructor, false)
  if (typeof constructor === 'function' && constructor.prototype)
    copyProperties(globalName + 'Prototype', constructor.prototype, true)
}
moduleExports.MathMaxApply = function (values) {
  return reflectApply(Math.max, Math, values)
}
moduleExports.MathMinApply = function (values) {
  return reflectApply(Math.min, Math, values)
}
moduleExports.ArrayPrototypePushApply = function (self, values) {
  return reflectApply(Array.prototype.push, self, values)
}
moduleExports.SafeWeakSet = WeakSet
moduleExports.SafeMap = Map
moduleExports.SafePromiseRace = function (values) {
  return Promise.race(values)
}
var stringIterator = String.prototype[Symbol.iterator]
var stringIteratorNext = Object.getPrototypeOf(''[Symbol.iterator]()).next
// Iterates a string's code points whatever a program does to String.prototype later.
moduleExports.SafeStringIterator = class SafeStringIterator {
  #iterator
  constructor(text) {
    this.#iterator = reflectApply(stringIterator, text, [])
  }
  next() {
    return reflectApply(stringIteratorNext, this.#iterator, [])
  }
  [Symbol.iterator]() {
    return this
  }
}

// The promise helpers of node's test runner: they await plain arrays of the mapped values.
var promiseAll = Promise.all.bind(Promise)
var promiseAllSettled = Promise.allSettled.bind(Promise)
var promiseThen = Promise.prototype.then
function mapped(values, fn) {
  var out = []
  for (var i = 0; i < values.length; i++)
    out.push(fn ? fn(values[i], i) : values[i])
  return out
}
moduleExports.SafePromiseAll = function (values, fn) {
  return promiseAll(mapped(values, fn))
}
moduleExports.SafePromiseAllReturnArrayLike = moduleExports.SafePromiseAll
moduleExports.SafePromiseAllReturnVoid = function (values, fn) {
  return reflectApply(promiseThen, promiseAll(mapped(values, fn)), [function () {}])
}
moduleExports.SafePromiseAllSettledReturnVoid = function (values, fn) {
  return reflectApply(promiseThen, promiseAllSettled(mapped(values, fn)), [function () {}])
}
moduleExports.SafePromisePrototypeFinally = function (promise, fn) {
  return reflectApply(Promise.prototype.finally, promise, [fn])
}
moduleExports.hardenRegExp = function (regexp) {
  return regexp
}
var typedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype)
moduleExports.TypedArrayPrototypeGetLength = uncurryThis(Object.getOwnPropertyDescriptor(typedArrayPrototype, 'length').get)
moduleExports.TypedArrayPrototypeSubarray = uncurryThis(typedArrayPrototype.subarray)

export default moduleExports;
