// --frozen-intrinsics: once the preloads have run (they may still add polyfills), the language's
// built-in objects, the timer functions and the console are frozen, with everything reachable from
// them. Freezing a prototype would break plain assignments that override its methods on derived
// objects (`obj.toString = f` fails when Object.prototype.toString is read-only), so each
// prototype's writable data properties first become accessors whose setter defines the property
// on the object assigned to, as node arranges it.
var ObjectFreeze = Object.freeze;
var ObjectGetPrototypeOf = Object.getPrototypeOf;
var ObjectDefineProperty = Object.defineProperty;
var ObjectHasOwn = Object.hasOwn;
var ReflectOwnKeys = Reflect.ownKeys;
var ReflectGetOwnPropertyDescriptor = Reflect.getOwnPropertyDescriptor;

function prototypeOf(value) {
  return ObjectGetPrototypeOf(value);
}

// The built-in objects no global name reaches: the prototypes of iterators and typed arrays, and
// the generator and async-function objects.
function hiddenPrototypes() {
  var arrayIterator = prototypeOf([][Symbol.iterator]());
  return [
    arrayIterator,
    prototypeOf(arrayIterator),
    prototypeOf(""[Symbol.iterator]()),
    prototypeOf(/e/[Symbol.matchAll]("")),
    prototypeOf(new Map()[Symbol.iterator]()),
    prototypeOf(new Set()[Symbol.iterator]()),
    prototypeOf(Uint8Array.prototype),
    prototypeOf(prototypeOf(prototypeOf((async function* () {})()))),
  ];
}

function hiddenObjects() {
  return [
    prototypeOf(Uint8Array),
    prototypeOf(function* () {}),
    prototypeOf(async function* () {}),
    prototypeOf(async function () {}),
    ReflectGetOwnPropertyDescriptor(Function.prototype, "caller").get,
  ];
}

// Constructors whose prototypes programs extend, then the other built-in values.
var constructorNames = [
  "Object", "Function", "Boolean", "Symbol", "Error", "AggregateError", "EvalError", "RangeError", "ReferenceError",
  "SyntaxError", "TypeError", "URIError", "Number", "BigInt", "Date", "String", "RegExp", "Array",
  "Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array", "Uint16Array", "Int32Array", "Uint32Array",
  "Float32Array", "Float64Array", "BigInt64Array", "BigUint64Array", "Map", "Set", "WeakMap", "WeakSet",
  "ArrayBuffer", "SharedArrayBuffer", "DataView", "WeakRef", "FinalizationRegistry", "Promise",
];
var otherNames = [
  "Math", "Atomics", "JSON", "Reflect", "Proxy", "Intl", "WebAssembly", "eval", "isFinite", "isNaN", "parseFloat",
  "parseInt", "decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent", "escape", "unescape",
  "setTimeout", "setInterval", "setImmediate", "clearTimeout", "clearInterval", "clearImmediate", "console",
];

// An accessor pair standing for a prototype's data property: reading gives the value; assigning
// through the prototype itself fails as for a frozen property; assigning through an object that
// inherits it gives that object an own property, as if nothing above it were frozen.
function overridable(owner, key, value) {
  function getter() {
    return value;
  }
  function setter(newValue) {
    if (this === owner)
      throw new TypeError("Cannot assign to read only property '" + String(key) + "' of object '" + String(owner) + "'");
    if (ObjectHasOwn(this, key))
      this[key] = newValue;
    else
      ObjectDefineProperty(this, key, { value: newValue, writable: true, enumerable: true, configurable: true });
  }
  ObjectDefineProperty(getter, "value", { value: value });
  return { get: getter, set: setter, enumerable: false, configurable: true };
}

function allowOverrides(prototype) {
  if (prototype === null || (typeof prototype !== "object" && typeof prototype !== "function"))
    return;
  var keys = ReflectOwnKeys(prototype);
  for (var i = 0; i < keys.length; i++) {
    var descriptor = ReflectGetOwnPropertyDescriptor(prototype, keys[i]);
    if (!ObjectHasOwn(descriptor, "value") || !descriptor.writable || !descriptor.configurable)
      continue;
    var replacement = overridable(prototype, keys[i], descriptor.value);
    replacement.enumerable = descriptor.enumerable;
    ObjectDefineProperty(prototype, keys[i], replacement);
  }
}

// Freezes every object reachable from the roots through properties, accessors and prototypes.
// Of the objects in `stateful` (the console) only the functions are followed: their other values
// are the streams and tables they work with, which must stay writable.
function freezeReachable(roots, stateful) {
  var seen = new Set();
  var pending = [];
  function visit(value) {
    if ((typeof value === "object" && value !== null) || typeof value === "function") {
      if (!seen.has(value)) {
        seen.add(value);
        pending.push(value);
      }
    }
  }
  for (var i = 0; i < roots.length; i++)
    visit(roots[i]);
  while (pending.length) {
    var object = pending.pop();
    ObjectFreeze(object);
    visit(prototypeOf(object));
    var keys = ReflectOwnKeys(object);
    for (var k = 0; k < keys.length; k++) {
      var descriptor = ReflectGetOwnPropertyDescriptor(object, keys[k]);
      if (!descriptor)
        continue;
      if (ObjectHasOwn(descriptor, "value")) {
        if (typeof descriptor.value === "function" || stateful.indexOf(object) === -1)
          visit(descriptor.value);
      } else {
        visit(descriptor.get);
        visit(descriptor.set);
      }
    }
  }
}

function freezeIntrinsics() {
  process.emitWarning("Frozen intristics is an experimental feature and might change at any time", "ExperimentalWarning");
  var Console = require("node:console").Console;
  var prototypes = hiddenPrototypes();
  var roots = hiddenObjects().concat(prototypes, [Console]);
  prototypes.push(Console.prototype);
  for (var c = 0; c < constructorNames.length; c++) {
    var constructor = globalThis[constructorNames[c]];
    if (typeof constructor === "function") {
      roots.push(constructor);
      prototypes.push(constructor.prototype);
    }
  }
  for (var o = 0; o < otherNames.length; o++) {
    var value = globalThis[otherNames[o]];
    if (value !== undefined)
      roots.push(value);
  }
  var groups = [
    [globalThis.Intl, ["Collator", "DateTimeFormat", "ListFormat", "NumberFormat", "PluralRules", "RelativeTimeFormat"]],
    [globalThis.WebAssembly, ["Module", "Instance", "Table", "Memory", "CompileError", "LinkError", "RuntimeError"]],
  ];
  for (var g = 0; g < groups.length; g++) {
    var namespace = groups[g][0];
    var names = groups[g][1];
    for (var n = 0; namespace && n < names.length; n++) {
      if (typeof namespace[names[n]] === "function")
        prototypes.push(namespace[names[n]].prototype);
    }
  }
  for (var p = 0; p < prototypes.length; p++)
    allowOverrides(prototypes[p]);
  freezeReachable(roots, [globalThis.console]);
  // The global object stays open for new names, but its own name for itself cannot change.
  ObjectDefineProperty(globalThis, "globalThis", { value: globalThis, writable: false, configurable: false, enumerable: false });
}

export default freezeIntrinsics;
