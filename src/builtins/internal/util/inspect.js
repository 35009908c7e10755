// util.inspect, util.format and the text helpers the other Node modules share (console, assert,
// readline, repl, events, node:test). What the engine knows about a value (its kind, a string's
// quoting, a number's text, an ArrayBuffer's bytes, text width) comes from the natives of
// node/inspect_binding.cpp; this file chooses what an object shows and folds the pieces into
// lines the way node prints them.
var [valueKind, className, ownDataValues, weakCollectionEntries, quoteString, escapeKey, separatedNumberText, byteHex, stringWidth, stripControlSequences, kinds] = @lazy(inspect_natives);
var [ownNonIndexKeys, ownDataValue, denseLength] = @lazy(own_non_index_keys);
var { validateObject, validateString } = require("internal:validators");

// Kept at load: scripts may replace the public built-ins later.
var ObjectKeys = Object.keys;
var ObjectGetOwnPropertyNames = Object.getOwnPropertyNames;
var ObjectGetOwnPropertySymbols = Object.getOwnPropertySymbols;
var ObjectGetOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
var ObjectGetPrototypeOf = Object.getPrototypeOf;
var ObjectDefineProperty = Object.defineProperty;
var ObjectSetPrototypeOf = Object.setPrototypeOf;
var ReflectOwnKeys = Reflect.ownKeys;
var hasOwn = @hasOwnPropertyFunction;
var isEnumerable = Object.prototype.propertyIsEnumerable;
var objectToString = Object.prototype.toString;
var functionToString = (function () {}).toString; // not the replaceable global Function
var errorToString = Error.prototype.toString;
var symbolToString = Symbol.prototype.toString;
var symbolValueOf = Symbol.prototype.valueOf;
var numberValueOf = Number.prototype.valueOf;
var stringValueOf = String.prototype.valueOf;
var booleanValueOf = Boolean.prototype.valueOf;
var bigintValueOf = BigInt.prototype.valueOf;
var dateGetTime = Date.prototype.getTime;
var dateToISOString = Date.prototype.toISOString;
var dateToString = Date.prototype.toString;
var regexpToString = RegExp.prototype.toString;
var arraySort = Array.prototype.sort;
var stringRepeat = String.prototype.repeat;
var stringSplit = String.prototype.split;
var stringReplaceAll = String.prototype.replaceAll;
var stringIndexOf = String.prototype.indexOf;
var stringCharCodeAt = String.prototype.charCodeAt;
var stringSlice = String.prototype.slice;
var stringIncludes = @stringIncludesInternal;
var stringStartsWith = String.prototype.startsWith;
var stringEndsWith = String.prototype.endsWith;
var stringLastIndexOf = String.prototype.lastIndexOf;
var arrayIncludes = Array.prototype.includes;
var arrayIndexOf = Array.prototype.indexOf;
var arraySlice = Array.prototype.slice;
var arraySplice = Array.prototype.splice;
var arrayUnshift = Array.prototype.unshift;
var setHas = Set.prototype.has;
var setAdd = Set.prototype.add;
var jsonStringify = JSON.stringify;
var mathSqrt = Math.sqrt;
var mathRound = Math.round;
var mathFloor = Math.floor;
var mathMin = Math.min;
var mathMax = Math.max;
var NumberCtor = Number;
var parseIntOf = Number.parseInt;
var parseFloatOf = Number.parseFloat;
var ErrorCtor = Error;
var RegExpCtor = RegExp;
var MapCtor = Map;
var mapGet = Map.prototype.get;
var mapSet = Map.prototype.set;
var mapSize = ObjectGetOwnPropertyDescriptor(Map.prototype, "size").get;
var setSize = ObjectGetOwnPropertyDescriptor(Set.prototype, "size").get;
var setValues = Set.prototype.values;
var mapEntries = Map.prototype.entries;
var typedArrayPrototype = ObjectGetPrototypeOf(Uint8Array.prototype);
var typedArrayLength = ObjectGetOwnPropertyDescriptor(typedArrayPrototype, "length").get;
var typedArrayTag = ObjectGetOwnPropertyDescriptor(typedArrayPrototype, Symbol.toStringTag).get;
var arrayBufferByteLength = ObjectGetOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get;
var toStringTagSymbol = Symbol.toStringTag;
var iteratorSymbol = Symbol.iterator;
var realm = globalThis;

var customInspectSymbol = Symbol.for("nodejs.util.inspect.custom");

var KIND_OBJECT = kinds.object, KIND_ARRAY = kinds.array, KIND_FUNCTION = kinds.function;
var KIND_GENERATOR_FUNCTION = kinds.generatorFunction, KIND_ASYNC_FUNCTION = kinds.asyncFunction;
var KIND_ASYNC_GENERATOR_FUNCTION = kinds.asyncGeneratorFunction, KIND_CLASS = kinds.classConstructor;
var KIND_ERROR = kinds.error, KIND_DATE = kinds.date, KIND_REGEXP = kinds.regexp, KIND_MAP = kinds.map;
var KIND_SET = kinds.set, KIND_WEAK_MAP = kinds.weakMap, KIND_WEAK_SET = kinds.weakSet;
var KIND_MAP_ITERATOR = kinds.mapIterator, KIND_SET_ITERATOR = kinds.setIterator;
var KIND_PROMISE = kinds.promise, KIND_PROXY = kinds.proxy, KIND_TYPED_ARRAY = kinds.typedArray;
var KIND_ARRAY_BUFFER = kinds.arrayBuffer, KIND_SHARED_ARRAY_BUFFER = kinds.sharedArrayBuffer;
var KIND_DATA_VIEW = kinds.dataView, KIND_NUMBER_OBJECT = kinds.numberObject;
var KIND_STRING_OBJECT = kinds.stringObject, KIND_BOOLEAN_OBJECT = kinds.booleanObject;
var KIND_SYMBOL_OBJECT = kinds.symbolObject, KIND_BIGINT_OBJECT = kinds.bigintObject;
var KIND_ARGUMENTS = kinds.arguments, KIND_MODULE_NAMESPACE = kinds.moduleNamespace;

// How an entry prints: an object's member as "key: value", an array-like's element as its value
// alone, and a named key of an array-like as "key: value" indented like its elements.
var ENTRY_NAMED = 0;
var ENTRY_BARE = 1;
var ENTRY_EXTRA = 2;
// The longest string left on one line however narrow the room.
var SHORT_STRING = 16;
// Output beyond this many characters at one indentation stops further nesting.
var OUTPUT_BUDGET = 2 ** 27;
// Objects nested deeper than this print as cut short (about where node's stack ends).
var NESTING_LIMIT = 1000;
var NOT_DATA = {};
var NOT_A_DIRECTIVE = {};

var defaultOptions = Object.seal({
  showHidden: false,
  depth: 2,
  colors: false,
  customInspect: true,
  showProxy: false,
  maxArrayLength: 100,
  maxStringLength: 10000,
  breakLength: 80,
  compact: 3,
  sorted: false,
  getters: false,
  numericSeparator: false,
});

// Globals named like constructors: their prototypes' members are not listed with showHidden.
var builtinConstructorNames = new Set();
for (var globalName of ObjectGetOwnPropertyNames(realm)) {
  if (@regExpBuiltinExec.@call(/^[A-Z][a-zA-Z0-9]+$/, globalName) !== null) setAdd.@call(builtinConstructorNames, globalName);
}
// Node takes its list before SharedArrayBuffer is a global, so that one's members do show.
builtinConstructorNames.delete("SharedArrayBuffer");

// The language's own constructors, whose instances' toString counts as built-in for %s: node takes
// that list while it starts, before the runtime's globals (Buffer, URL, the Web classes) exist, so
// util.format("%s", url) and console.log("%s", buffer) call the object's own toString.
var languageConstructorNames = new Set();
for (var globalName of ["AggregateError", "Array", "ArrayBuffer", "AsyncDisposableStack", "BigInt", "BigInt64Array", "BigUint64Array",
  "Boolean", "DataView", "Date", "DisposableStack", "Error", "EvalError", "FinalizationRegistry", "Float16Array", "Float32Array",
  "Float64Array", "Function", "Infinity", "Int16Array", "Int32Array", "Int8Array", "Intl", "Iterator", "JSON", "Map", "Math", "NaN",
  "Number", "Object", "Promise", "Proxy", "RangeError", "ReferenceError", "Reflect", "RegExp", "Set", "String", "SuppressedError",
  "Symbol", "SyntaxError", "TypeError", "URIError", "Uint16Array", "Uint32Array", "Uint8Array", "Uint8ClampedArray", "WeakMap",
  "WeakRef", "WeakSet"]) {
  if (hasOwn.@call(realm, globalName)) setAdd.@call(languageConstructorNames, globalName);
}

function stylizeNoColor(text) {
  return text;
}

function stylizeWithColor(text, styleType) {
  var style = inspect.styles[styleType];
  if (style === @undefined) return text;
  var color = inspect.colors[style];
  if (color === @undefined) return text;
  return "\u001b[" + color[0] + "m" + text + "\u001b[" + color[1] + "m";
}

function spaces(count) {
  return stringRepeat.@call(" ", count);
}

function pluralS(count) {
  return count > 1 ? "s" : "";
}

function moreItems(count) {
  return "... " + count + " more item" + pluralS(count);
}

// The state of one inspect call.
function newPrinter(options) {
  return {
    budget: {},
    indentationLvl: 0,
    seen: [],
    currentDepth: 0,
    circular: @undefined,
    userOptions: @undefined,
    stylize: stylizeNoColor,
    showHidden: options.showHidden,
    depth: options.depth,
    colors: options.colors,
    customInspect: options.customInspect,
    showProxy: options.showProxy,
    maxArrayLength: options.maxArrayLength,
    maxStringLength: options.maxStringLength,
    breakLength: options.breakLength,
    compact: options.compact,
    sorted: options.sorted,
    getters: options.getters,
    numericSeparator: options.numericSeparator,
  };
}

function inspect(value, options) {
  var printer = newPrinter(defaultOptions);
  var count = arguments.length;
  if (count > 1) {
    // The old positional form: inspect(value, showHidden, depth, colors).
    if (count > 2) {
      if (arguments[2] !== @undefined) printer.depth = arguments[2];
      if (count > 3 && arguments[3] !== @undefined) printer.colors = arguments[3];
    }
    if (typeof options === "boolean") {
      printer.showHidden = options;
    } else if (options) {
      var names = ObjectKeys(options);
      for (var i = 0; i < names.length; i++) {
        var name = names[i];
        if (hasOwn.@call(defaultOptions, name) || name === "stylize") printer[name] = options[name];
        else if (printer.userOptions === @undefined) printer.userOptions = options;
      }
    }
  }
  return formatWithPrinter(printer, value);
}

function formatWithPrinter(printer, value) {
  if (printer.colors) printer.stylize = stylizeWithColor;
  if (printer.maxArrayLength === null) printer.maxArrayLength = Infinity;
  if (printer.maxStringLength === null) printer.maxStringLength = Infinity;
  return formatValue(printer, value, 0);
}

// inspect(value, { showHidden: true, showProxy: true, depth: 4 }) for util.format's %o, without
// the options object and the walk over its keys on every directive.
function inspectHidden(value) {
  var printer = newPrinter(defaultOptions);
  printer.showHidden = true;
  printer.showProxy = true;
  printer.depth = 4;
  return formatWithPrinter(printer, value);
}

// The options a custom inspect function receives: the effective ones, then what the caller
// passed beyond them.
function optionsForCustom(printer, foreign) {
  var options = {
    stylize: printer.stylize,
    showHidden: printer.showHidden,
    depth: printer.depth,
    colors: printer.colors,
    customInspect: printer.customInspect,
    showProxy: printer.showProxy,
    maxArrayLength: printer.maxArrayLength,
    maxStringLength: printer.maxStringLength,
    breakLength: printer.breakLength,
    compact: printer.compact,
    sorted: printer.sorted,
    getters: printer.getters,
    numericSeparator: printer.numericSeparator,
    ...printer.userOptions,
  };
  if (foreign) {
    // An object of another realm gets nothing it could reach this realm's objects through; its
    // stylize hands back strings only.
    ObjectSetPrototypeOf(options, null);
    for (var name of ObjectKeys(options)) {
      var option = options[name];
      if ((typeof option === "object" || typeof option === "function") && option !== null) delete options[name];
    }
    var stylize = printer.stylize;
    options.stylize = ObjectSetPrototypeOf((text, styleType) => {
      var styled;
      try {
        styled = `${stylize(text, styleType)}`;
      } catch {}
      return typeof styled === "string" ? styled : text;
    }, null);
  }
  return options;
}

function isUndetectable(value) {
  return typeof value === "undefined" && value !== @undefined;
}

function formatValue(printer, value, level, insideTypedArray) {
  if (typeof value !== "object" && typeof value !== "function" && !isUndetectable(value))
    return formatPrimitive(printer.stylize, value, printer);
  if (value === null) return printer.stylize("null", "null");
  var receiver = value;
  var kind = valueKind(value);
  var proxied = false;
  if (kind === KIND_PROXY) {
    proxied = true;
    var target = @getProxyInternalField(value, @proxyFieldTarget);
    if (target === null || @getProxyInternalField(value, @proxyFieldHandler) === null)
      return printer.stylize("<Revoked Proxy>", "special");
    if (printer.showProxy) return formatProxy(printer, value, level);
    // Shown as its target, without running the traps.
    value = target;
    kind = valueKind(value);
  }
  if (printer.customInspect) {
    var custom = value[customInspectSymbol];
    if (typeof custom === "function" && custom !== inspect && !isPrototypeOfItsConstructor(value)) {
      var depth = printer.depth === null ? null : printer.depth - level;
      var foreign = proxied || !(receiver instanceof realm.Object);
      var result = custom.@call(receiver, depth, optionsForCustom(printer, foreign), inspect);
      if (result !== receiver) {
        if (typeof result !== "string") return formatValue(printer, result, level);
        return stringReplaceAll.@call(result, "\n", "\n" + spaces(printer.indentationLvl));
      }
    }
  }
  if (arrayIncludes.@call(printer.seen, value)) return circularMarker(printer, value);
  return formatObject(printer, value, kind, level, insideTypedArray);
}

function isPrototypeOfItsConstructor(value) {
  var constructor = value.constructor;
  return !!constructor && constructor.prototype === value;
}

function circularMarker(printer, value) {
  if (printer.circular === @undefined) printer.circular = new MapCtor();
  var index = mapGet.@call(printer.circular, value);
  if (index === @undefined) {
    index = mapSize.@call(printer.circular) + 1;
    mapSet.@call(printer.circular, value, index);
  }
  return printer.stylize(`[Circular *${index}]`, "special");
}

function formatProxy(printer, proxy, level) {
  if (printer.depth !== null && level > printer.depth) return printer.stylize("Proxy [Array]", "special");
  level += 1;
  printer.indentationLvl += 2;
  var parts = [
    formatValue(printer, @getProxyInternalField(proxy, @proxyFieldTarget), level),
    formatValue(printer, @getProxyInternalField(proxy, @proxyFieldHandler), level),
  ];
  printer.indentationLvl -= 2;
  return foldEntries(printer, parts, "", ["Proxy [", "]"], ENTRY_EXTRA, level);
}

// ---- Primitives ----

// A number's or bigint's text; the natives add separators and keep negative zero's sign.
function numberText(value, separators) {
  if (separators) return separatedNumberText(value, true);
  if (typeof value === "bigint") return `${value}n`;
  if (value === 0 && 1 / value < 0) return "-0";
  return `${value}`;
}

function formatNumber(stylize, number, separators) {
  return stylize(numberText(number, separators), "number");
}

function formatBigInt(stylize, bigint, separators) {
  return stylize(numberText(bigint, separators), "bigint");
}

function formatPrimitive(stylize, value, printer) {
  switch (typeof value) {
    case "string": {
      var trailer = "";
      if (value.length > printer.maxStringLength) {
        var cut = value.length - printer.maxStringLength;
        value = @stringSubstring.@call(value, 0, printer.maxStringLength);
        trailer = `... ${cut} more character${pluralS(cut)}`;
      }
      // A long string breaks after each line feed, one quoted piece a line.
      if (printer.compact !== true && value.length > SHORT_STRING && value.length > printer.breakLength - printer.indentationLvl - 4)
        return quoteLines(stylize, value, printer.indentationLvl) + trailer;
      return stylize(quoteString(value), "string") + trailer;
    }
    case "number":
      return formatNumber(stylize, value, printer.numericSeparator);
    case "bigint":
      return formatBigInt(stylize, value, printer.numericSeparator);
    case "boolean":
      return stylize(value ? "true" : "false", "boolean");
    case "symbol":
      return stylize(symbolToString.@call(value), "symbol");
  }
  return stylize("undefined", "undefined");
}

function quoteLines(stylize, text, indentation) {
  var out = "";
  var start = 0;
  var joiner = " +\n" + spaces(indentation + 2);
  while (start < text.length) {
    var end = stringIndexOf.@call(text, "\n", start);
    end = end === -1 ? text.length : end + 1;
    if (start !== 0) out += joiner;
    out += stylize(quoteString(@stringSubstring.@call(text, start, end)), "string");
    start = end;
  }
  return start === 0 ? stylize(quoteString(text), "string") : out;
}

// ---- Names and prefixes ----

function safeInstanceOf(object, constructor) {
  try {
    return object instanceof constructor;
  } catch {
    return false;
  }
}


// The name of the nearest constructor on the prototype chain whose prototype the value is an
// instance of; null for a chain without one. With showHidden, the members of user prototypes
// passed on the way are collected into `protoEntries`.
function constructorNameOf(printer, value, level, protoEntries) {
  var object = value;
  var first;
  while (object || isUndetectable(object)) {
    var constructor = ownConstructor(object);
    if (typeof constructor === "function" && constructor.name !== "" && safeInstanceOf(value, constructor)) {
      var name = String(constructor.name);
      if (protoEntries !== @undefined && (first !== object || !setHas.@call(builtinConstructorNames, name)))
        collectPrototypeEntries(printer, value, first || value, level, protoEntries);
      return name;
    }
    object = ObjectGetPrototypeOf(object);
    if (first === @undefined) first = object;
  }
  if (first === null) return null;
  var ownClass = className(value);
  if (printer.depth !== null && level > printer.depth) return `${ownClass} <Complex prototype>`;
  var prototypeName = constructorNameOf(printer, first, level + 1, protoEntries);
  if (prototypeName === null) {
    var shown = inspect(first, { __proto__: null, ...printer, customInspect: false, depth: -1 });
    return `${ownClass} <${shown}>`;
  }
  return `${ownClass} <${prototypeName}>`;
}

// An object's own "constructor" when it is a data property; read without a descriptor where the
// engine can, as nearly every object on the way has one.
function ownConstructor(object) {
  var constructor = ownDataValue(object, "constructor", NOT_DATA, true, @undefined);
  if (constructor !== NOT_DATA) return constructor;
  var descriptor = ObjectGetOwnPropertyDescriptor(object, "constructor");
  return descriptor === @undefined ? @undefined : descriptor.value;
}

// showHidden lists what up to three user prototypes add (their non-method members), dimmed.
function collectPrototypeEntries(printer, main, object, level, output) {
  var passed = new Set();
  for (var layer = 0; layer < 3; layer++) {
    if (layer !== 0 || main === object) {
      object = ObjectGetPrototypeOf(object);
      if (object === null) return;
      var descriptor = ObjectGetOwnPropertyDescriptor(object, "constructor");
      if (descriptor !== @undefined && typeof descriptor.value === "function" && setHas.@call(builtinConstructorNames, descriptor.value.name)) return;
    }
    var keys = ReflectOwnKeys(object);
    @putByValDirect(printer.seen, printer.seen.length, main);
    for (var key of keys) {
      if (key === "constructor" || hasOwn.@call(main, key) || (layer !== 0 && setHas.@call(passed, key))) continue;
      var member = ObjectGetOwnPropertyDescriptor(object, key);
      if (typeof member.value === "function") continue;
      var text = formatProperty(printer, object, level, key, ENTRY_NAMED, member, main);
      @putByValDirect(output, output.length, printer.colors ? `\u001b[2m${text}\u001b[22m` : text);
    }
    printer.seen.length--;
    for (var seenKey of keys) setAdd.@call(passed, seenKey);
  }
}

// "Foo(2) [tag] ": what stands before an object's braces.
function prefixOf(constructor, tag, fallback, size) {
  size = size || "";
  if (constructor === null) {
    if (tag !== "" && fallback !== tag) return `[${fallback}${size}: null prototype] [${tag}] `;
    return `[${fallback}${size}: null prototype] `;
  }
  if (tag !== "" && constructor !== tag) return `${constructor}${size} [${tag}] `;
  return `${constructor}${size} `;
}

function plainPrefixOf(value, constructor, tag) {
  var fallback = "";
  if (constructor === null) {
    fallback = className(value);
    if (fallback === tag) fallback = "Object";
  }
  return prefixOf(constructor, tag, fallback);
}

// ---- Keys ----

function enumerableKeys(value, showHidden) {
  var keys;
  var symbols = ObjectGetOwnPropertySymbols(value);
  if (showHidden) {
    var names = ObjectGetOwnPropertyNames(value);
    for (var i = 0; i < symbols.length; i++) @putByValDirect(names, names.length, symbols[i]);
    return names;
  }
  try {
    keys = ObjectKeys(value);
  } catch {
    // A module namespace with an uninitialized binding throws from Object.keys.
    return withEnumerableSymbols(value, ObjectGetOwnPropertyNames(value), symbols);
  }
  return withEnumerableSymbols(value, keys, symbols);
}

function withEnumerableSymbols(value, keys, symbols) {
  for (var j = 0; j < symbols.length; j++) {
    if (isEnumerable.@call(value, symbols[j])) @putByValDirect(keys, keys.length, symbols[j]);
  }
  return keys;
}

function nonIndexKeys(value, showHidden) {
  return ownNonIndexKeys(value, true, showHidden);
}

function isIndexKey(key) {
  if (typeof key !== "string" || key.length === 0 || key.length > 10) return false;
  var number = +key;
  return number >>> 0 === number && number !== 4294967295 && `${number}` === key;
}

// ---- Objects ----

// What one object shows: the text before its braces and the braces, its entries (made by
// `entries` and then its keys), and whether the entries are bare values (array-like).
function newShape() {
  return {
    base: "",
    open: "{",
    close: "}",
    keys: @undefined,
    entries: @undefined,
    bare: false,
    subject: @undefined,
    size: 0,
    names: @undefined,
  };
}

function formatObject(printer, value, kind, level, insideTypedArray) {
  var protoEntries;
  if (printer.showHidden && (printer.depth === null || level <= printer.depth)) protoEntries = [];
  var constructor = constructorNameOf(printer, value, level, protoEntries);
  if (protoEntries !== @undefined && protoEntries.length === 0) protoEntries = @undefined;
  var tag = value[toStringTagSymbol];
  // A tag that is an own (enumerable, unless showHidden) property prints as a key already.
  if (typeof tag !== "string" || (tag !== "" && (printer.showHidden ? hasOwn : isEnumerable).@call(value, toStringTagSymbol))) tag = "";

  var shape = newShape();
  var done = describe(printer, value, kind, level, insideTypedArray, constructor, tag, shape, protoEntries === @undefined);
  if (done !== @undefined) return done;

  if (printer.depth !== null && level > printer.depth) {
    var name = stringSlice.@call(plainPrefixOf(value, constructor, tag), 0, -1);
    if (constructor !== null) name = `[${name}]`;
    return printer.stylize(name, "special");
  }
  // Nesting past the limit reads as the stack overflow it would come to: the engine's stack
  // holds far more levels than node's, and their text would run to hundreds of megabytes.
  if (printer.seen.length >= NESTING_LIMIT) return interrupted(printer, value, constructor, tag);
  level += 1;
  @putByValDirect(printer.seen, printer.seen.length, value);
  printer.currentDepth = level;
  var indentation = printer.indentationLvl;
  var output;
  var keys = shape.keys;
  try {
    output = shape.entries === @undefined ? [] : shape.entries(printer, shape.subject === @undefined ? value : shape.subject, level, shape);
    var entryKind = shape.bare ? ENTRY_EXTRA : ENTRY_NAMED;
    if (keys.length !== 0) {
      // Plain data members are read in one call; accessors and the rest take their descriptor.
      // With showHidden each value comes with its enumerability.
      var hidden = printer.showHidden;
      var values = ownDataValues(value, keys, NOT_DATA, hidden);
      for (var i = 0; i < keys.length; i++) {
        var known = hidden ? values[i * 2] : values[i];
        var entry = known !== NOT_DATA
          ? formatDataEntry(printer, level, keys[i], entryKind, known, !hidden || values[i * 2 + 1])
          : formatProperty(printer, value, level, keys[i], entryKind, null);
        @putByValDirect(output, output.length, entry);
      }
    }
    if (protoEntries !== @undefined) {
      for (var j = 0; j < protoEntries.length; j++) @putByValDirect(output, output.length, protoEntries[j]);
    }
  } catch (error) {
    if (!isStackOverflow(error)) throw error;
    printer.seen.length--;
    printer.indentationLvl = indentation;
    return interrupted(printer, value, constructor, tag);
  }
  if (printer.circular !== @undefined) {
    var index = mapGet.@call(printer.circular, value);
    if (index !== @undefined) {
      var reference = printer.stylize(`<ref *${index}>`, "special");
      if (printer.compact !== true) shape.base = shape.base === "" ? reference : `${reference} ${shape.base}`;
      else shape.open = `${reference} ${shape.open}`;
    }
  }
  printer.seen.length--;
  if (printer.sorted) sortEntries(printer, output, keys.length, shape.bare);
  var text = foldEntries(printer, output, shape.base, [shape.open, shape.close], shape.bare ? ENTRY_EXTRA : ENTRY_NAMED, level, value);
  var used = (printer.budget[printer.indentationLvl] || 0) + text.length;
  printer.budget[printer.indentationLvl] = used;
  // Past the budget nothing nests further, which keeps a huge structure from exhausting memory.
  if (used > OUTPUT_BUDGET) printer.depth = -1;
  return text;
}

function interrupted(printer, value, constructor, tag) {
  var label = stringSlice.@call(plainPrefixOf(value, constructor, tag), 0, -1);
  return printer.stylize(`[${label}: Inspection interrupted prematurely. Maximum call stack size exceeded.]`, "special");
}

function sortEntries(printer, output, keyCount, bare) {
  var comparator = printer.sorted === true ? @undefined : printer.sorted;
  if (!bare) {
    arraySort.@call(output, comparator);
    return;
  }
  // Array-likes keep their elements in order; only the named keys after them sort.
  if (keyCount < 2) return;
  var start = output.length - keyCount;
  var named = arraySort.@call(arraySlice.@call(output, start), comparator);
  for (var i = 0; i < named.length; i++) output[start + i] = named[i];
}

function isStackOverflow(error) {
  return error instanceof RangeError && stringStartsWith.@call(`${error.message}`, "Maximum call stack size exceeded");
}

// Fills `shape` for a value of `kind`, or returns the finished text of an object that shows no
// entries. `noProtoEntries`: nothing inherited is listed, so an object without keys is short.
function describe(printer, value, kind, level, insideTypedArray, constructor, tag, shape, noProtoEntries) {
  var showHidden = printer.showHidden;
  var keys;
  var size;
  var prefix;
  var iterable = (kind === KIND_ARRAY || kind === KIND_SET || kind === KIND_MAP || kind === KIND_TYPED_ARRAY || kind === KIND_MAP_ITERATOR || kind === KIND_SET_ITERATOR)
    && (iteratorSymbol in value || constructor === null);
  if (iterable) {
    switch (kind) {
      case KIND_ARRAY:
        prefix = constructor !== "Array" || tag !== "" ? prefixOf(constructor, tag, "Array", `(${value.length})`) : "";
        keys = nonIndexKeys(value, showHidden);
        shape.open = `${prefix}[`;
        shape.close = "]";
        if (value.length === 0 && keys.length === 0 && noProtoEntries) return `${shape.open}]`;
        shape.bare = true;
        shape.entries = arrayEntries;
        break;
      case KIND_SET:
      case KIND_MAP: {
        var isSet = kind === KIND_SET;
        size = (isSet ? setSize : mapSize).@call(value);
        prefix = prefixOf(constructor, tag, isSet ? "Set" : "Map", `(${size})`);
        keys = enumerableKeys(value, showHidden);
        shape.entries = isSet ? setEntries : mapEntriesOf;
        shape.size = size;
        // Without its prototype a collection has no iterator method: the entries come from one made here.
        if (constructor === null) shape.subject = (isSet ? setValues : mapEntries).@call(value);
        if (size === 0 && keys.length === 0 && noProtoEntries) return `${prefix}{}`;
        shape.open = `${prefix}{`;
        break;
      }
      case KIND_TYPED_ARRAY: {
        keys = nonIndexKeys(value, showHidden);
        var fallback = "";
        if (constructor === null) {
          fallback = typedArrayTag.@call(value);
          // A null-prototype view reads its elements through a view of its own class.
          shape.subject = new realm[fallback](value);
        }
        size = typedArrayLength.@call(value);
        shape.open = `${prefixOf(constructor, tag, fallback, `(${size})`)}[`;
        shape.close = "]";
        if (value.length === 0 && keys.length === 0 && !showHidden) return `${shape.open}]`;
        shape.entries = typedArrayEntries;
        shape.bare = true;
        break;
      }
      case KIND_MAP_ITERATOR:
      case KIND_SET_ITERATOR: {
        keys = enumerableKeys(value, showHidden);
        var type = kind === KIND_MAP_ITERATOR ? "Map" : "Set";
        var label = tag;
        if (label !== `${type} Iterator`) label = (label !== "" ? label + "] [" : "") + `${type} Iterator`;
        shape.open = `[${label}] {`;
        shape.entries = iteratorEntries;
        break;
      }
    }
    shape.keys = keys;
    return @undefined;
  }

  keys = enumerableKeys(value, showHidden);
  shape.keys = keys;
  var empty = keys.length === 0 && noProtoEntries;
  // The runtime's load errors keep their text in prototype getters; they print as the runtime's
  // own formatter prints them.
  if ((tag === "BuildMessage" || tag === "ResolveMessage") && !showHidden && keys.length === 0) return formatLoadMessage(printer, value);
  if (constructor === "Object") {
    // Its indices print as keys, as they do for any object.
    if (kind === KIND_ARGUMENTS) shape.open = "[Arguments] {";
    else if (tag !== "") shape.open = `${prefixOf(constructor, tag, "Object")}{`;
    if (empty) return `${shape.open}}`;
    return @undefined;
  }
  if (typeof value === "function") {
    shape.base = functionBase(value, kind, constructor, tag);
    if (empty) return printer.stylize(shape.base, "special");
    return @undefined;
  }
  switch (kind) {
    case KIND_REGEXP: {
      var source = regexpToString.@call(constructor !== null ? value : new RegExpCtor(value));
      prefix = prefixOf(constructor, tag, "RegExp");
      shape.base = prefix !== "RegExp " ? prefix + source : source;
      if (empty || (printer.depth !== null && level > printer.depth)) return printer.stylize(shape.base, "regexp");
      return @undefined;
    }
    case KIND_DATE: {
      var time = dateGetTime.@call(value);
      var text = time !== time ? dateToString.@call(value) : dateToISOString.@call(value);
      prefix = prefixOf(constructor, tag, "Date");
      shape.base = prefix !== "Date " ? prefix + text : text;
      if (empty) return printer.stylize(shape.base, "date");
      return @undefined;
    }
    case KIND_ARRAY_BUFFER:
    case KIND_SHARED_ARRAY_BUFFER: {
      prefix = prefixOf(constructor, tag, kind === KIND_ARRAY_BUFFER ? "ArrayBuffer" : "SharedArrayBuffer");
      // Inside a typed array's hidden members the buffer prints without its bytes.
      if (insideTypedArray === @undefined) shape.entries = arrayBufferEntries;
      else if (empty) return `${prefix}{ byteLength: ${formatNumber(printer.stylize, value.byteLength, false)} }`;
      shape.open = `${prefix}{`;
      arrayUnshift.@call(keys, "byteLength");
      return @undefined;
    }
    case KIND_DATA_VIEW:
      shape.open = `${prefixOf(constructor, tag, "DataView")}{`;
      arrayUnshift.@call(keys, "byteLength", "byteOffset", "buffer");
      return @undefined;
    case KIND_PROMISE:
      shape.open = `${prefixOf(constructor, tag, "Promise")}{`;
      shape.entries = promiseEntries;
      return @undefined;
    case KIND_WEAK_SET:
      shape.open = `${prefixOf(constructor, tag, "WeakSet")}{`;
      shape.entries = showHidden ? weakEntries : unknownEntries;
      return @undefined;
    case KIND_WEAK_MAP:
      shape.open = `${prefixOf(constructor, tag, "WeakMap")}{`;
      shape.entries = showHidden ? weakEntries : unknownEntries;
      return @undefined;
    case KIND_MODULE_NAMESPACE:
      shape.open = `${prefixOf(constructor, tag, "Module")}{`;
      // Its bindings print by the namespace's own rule, the keys list stays empty.
      shape.names = arraySlice.@call(keys);
      shape.entries = namespaceEntries;
      keys.length = 0;
      return @undefined;
    case KIND_NUMBER_OBJECT:
    case KIND_STRING_OBJECT:
    case KIND_BOOLEAN_OBJECT:
    case KIND_SYMBOL_OBJECT:
    case KIND_BIGINT_OBJECT:
      shape.base = boxedBase(printer, value, kind, keys, constructor, tag);
      if (keys.length === 0 && noProtoEntries) return shape.base;
      return @undefined;
  }
  if (kind === KIND_ERROR || isErrorLike(value)) {
    shape.base = formatError(printer, value, constructor, tag, keys);
    if (keys.length === 0 && noProtoEntries) return shape.base;
    return @undefined;
  }
  if (isURL(value) && !(printer.depth !== null && level > printer.depth)) {
    shape.base = value.href;
    if (empty) return shape.base;
    return @undefined;
  }
  var open = plainPrefixOf(value, constructor, tag);
  if (empty) return `${open}{}`;
  shape.open = `${open}{`;
  return @undefined;
}

function isErrorLike(value) {
  return objectToString.@call(value) === "[object Error]" || value instanceof ErrorCtor;
}

// node:url is loaded for objects that may be URLs only, not on the first inspect of any object.
var urlModule;
function isURL(value) {
  if (typeof value.href !== "string")
    return false;
  urlModule ??= require("node:url");
  return value instanceof urlModule.URL;
}

var runtimeInspect;
function formatLoadMessage(printer, message) {
  runtimeInspect ??= require("kiv").inspect;
  var text = runtimeInspect(message, { colors: printer.colors });
  if (printer.indentationLvl !== 0) text = stringReplaceAll.@call(text, "\n", "\n" + spaces(printer.indentationLvl));
  return text;
}

function functionBase(value, kind, constructor, tag) {
  if (kind === KIND_CLASS) return classBase(value, constructor, tag);
  var type = "Function";
  if (kind === KIND_GENERATOR_FUNCTION) type = "GeneratorFunction";
  else if (kind === KIND_ASYNC_FUNCTION) type = "AsyncFunction";
  else if (kind === KIND_ASYNC_GENERATOR_FUNCTION) type = "AsyncGeneratorFunction";
  var base = `[${type}`;
  if (constructor === null) base += " (null prototype)";
  base += value.name === "" ? " (anonymous)" : `: ${value.name}`;
  base += "]";
  if (constructor !== type && constructor !== null) base += ` ${constructor}`;
  if (tag !== "" && constructor !== tag) base += ` [${tag}]`;
  return base;
}

function classBase(value, constructor, tag) {
  var name = (hasOwn.@call(value, "name") && value.name) || "(anonymous)";
  var base = `class ${name}`;
  if (constructor !== "Function" && constructor !== null) base += ` [${constructor}]`;
  if (tag !== "" && constructor !== tag) base += ` [${tag}]`;
  if (constructor !== null) {
    var parent = ObjectGetPrototypeOf(value).name;
    if (parent) base += ` extends ${parent}`;
  } else {
    base += " extends [null prototype]";
  }
  return `[${base}]`;
}

var boxedStyles = { __proto__: null, Number: "number", String: "string", Boolean: "boolean", BigInt: "bigint", Symbol: "symbol" };

function boxedBase(printer, value, kind, keys, constructor, tag) {
  var type;
  var primitive;
  switch (kind) {
    case KIND_NUMBER_OBJECT: type = "Number"; primitive = numberValueOf.@call(value); break;
    case KIND_STRING_OBJECT:
      type = "String";
      primitive = stringValueOf.@call(value);
      // Its characters are index keys; they are the value, not members.
      arraySplice.@call(keys, 0, value.length);
      break;
    case KIND_BOOLEAN_OBJECT: type = "Boolean"; primitive = booleanValueOf.@call(value); break;
    case KIND_BIGINT_OBJECT: type = "BigInt"; primitive = bigintValueOf.@call(value); break;
    default: type = "Symbol"; primitive = symbolValueOf.@call(value); break;
  }
  var base = `[${type}`;
  if (type !== constructor) base += constructor === null ? " (null prototype)" : ` (${constructor})`;
  base += `: ${formatPrimitive(stylizeNoColor, primitive, printer)}]`;
  if (tag !== "" && tag !== constructor) base += ` [${tag}]`;
  if (keys.length !== 0 || printer.stylize === stylizeNoColor) return base;
  return printer.stylize(base, boxedStyles[type]);
}

// ---- Entries ----

function arrayEntries(printer, array, level) {
  var length = array.length;
  var shown = mathMin(mathMax(0, printer.maxArrayLength), length);
  var output = [];
  // A dense array (no hole, no accessor) reads its elements directly.
  var dense = denseLength(array, shown) === length;
  printer.indentationLvl += 2;
  for (var i = 0; i < shown; i++) {
    if (dense) {
      @putByValDirect(output, i, formatValue(printer, array[i], level));
      continue;
    }
    if (!hasOwn.@call(array, i)) {
      printer.indentationLvl -= 2;
      return sparseEntries(printer, array, level, shown, output, i);
    }
    printer.indentationLvl -= 2;
    @putByValDirect(output, i, formatProperty(printer, array, level, i, ENTRY_BARE));
    printer.indentationLvl += 2;
  }
  printer.indentationLvl -= 2;
  if (length > shown) @putByValDirect(output, output.length, moreItems(length - shown));
  return output;
}

// From the first hole on: each run of holes is one entry, "<n empty items>".
function sparseEntries(printer, array, level, limit, output, next) {
  var keys = ObjectKeys(array);
  var position = next;
  for (var k = 0; k < keys.length && output.length < limit; k++) {
    var key = keys[k];
    if (!isIndexKey(key)) break;
    var index = +key;
    if (index < position) continue;
    if (index !== position) {
      @putByValDirect(output, output.length, printer.stylize(`<${index - position} empty item${pluralS(index - position)}>`, "undefined"));
      position = index;
      if (output.length === limit) break;
    }
    @putByValDirect(output, output.length, formatProperty(printer, array, level, key, ENTRY_BARE));
    position++;
  }
  var rest = array.length - position;
  if (output.length !== limit) {
    if (rest > 0) @putByValDirect(output, output.length, printer.stylize(`<${rest} empty item${pluralS(rest)}>`, "undefined"));
  } else if (rest > 0) {
    @putByValDirect(output, output.length, moreItems(rest));
  }
  return output;
}

function typedArrayEntries(printer, view, level) {
  var length = typedArrayLength.@call(view);
  var shown = mathMin(mathMax(0, printer.maxArrayLength), length);
  var output = [];
  var separators = printer.numericSeparator;
  var stylize = printer.stylize;
  // The element kind is judged by the first element as `length` reports it, as node does.
  var style = view.length > 0 && typeof view[0] === "number" ? "number" : "bigint";
  var suffix = style === "bigint" && typeof view[0] !== "bigint" ? "n" : "";
  for (var i = 0; i < shown; i++) @putByValDirect(output, i, stylize(numberText(view[i], separators) + suffix, style));
  if (length > shown) @putByValDirect(output, shown, moreItems(length - shown));
  if (printer.showHidden) {
    printer.indentationLvl += 2;
    for (var name of ["BYTES_PER_ELEMENT", "length", "byteLength", "byteOffset", "buffer"])
      @putByValDirect(output, output.length, `[${name}]: ${formatValue(printer, view[name], level, true)}`);
    printer.indentationLvl -= 2;
  }
  return output;
}

function arrayBufferEntries(printer, buffer) {
  var length;
  try {
    length = arrayBufferByteLength.@call(buffer);
  } catch {
    length = buffer.byteLength;
  }
  var hex = byteHex(buffer, printer.maxArrayLength);
  if (hex === null) return [printer.stylize("(detached)", "special")];
  var rest = length - printer.maxArrayLength;
  if (rest > 0) hex += ` ... ${rest} more byte${pluralS(rest)}`;
  return [`${printer.stylize("[Uint8Contents]", "special")}: <${hex}>`];
}

function setEntries(printer, set, level, shape) {
  var size = shape.size;
  var shown = mathMin(mathMax(0, printer.maxArrayLength), size);
  var output = [];
  printer.indentationLvl += 2;
  for (var item of set) {
    if (output.length >= shown) break;
    @putByValDirect(output, output.length, formatValue(printer, item, level));
  }
  if (size > shown) @putByValDirect(output, output.length, moreItems(size - shown));
  printer.indentationLvl -= 2;
  return output;
}

function mapEntriesOf(printer, map, level, shape) {
  var size = shape.size;
  var shown = mathMin(mathMax(0, printer.maxArrayLength), size);
  var output = [];
  printer.indentationLvl += 2;
  for (var entry of map) {
    if (output.length >= shown) break;
    @putByValDirect(output, output.length, `${formatValue(printer, entry[0], level)} => ${formatValue(printer, entry[1], level)}`);
  }
  if (size > shown) @putByValDirect(output, output.length, moreItems(size - shown));
  printer.indentationLvl -= 2;
  return output;
}

function iteratorEntries(printer, iterator, level, shape) {
  var preview = previewEntries(iterator, true);
  var items = preview[0];
  if (preview[1]) {
    shape.open = @stringSubstring.@call(shape.open, 0, shape.open.length - " Iterator] {".length) + " Entries] {";
    return pairEntries(printer, items, level, false);
  }
  return listEntries(printer, items, level, false);
}

function listEntries(printer, items, level, weak) {
  var shown = mathMin(mathMax(printer.maxArrayLength, 0), items.length);
  var output = [];
  printer.indentationLvl += 2;
  for (var i = 0; i < shown; i++) @putByValDirect(output, i, formatValue(printer, items[i], level));
  printer.indentationLvl -= 2;
  // A weak collection has no order of its own.
  if (weak && !printer.sorted) arraySort.@call(output);
  if (items.length > shown) @putByValDirect(output, output.length, moreItems(items.length - shown));
  return output;
}

function pairEntries(printer, items, level, weak) {
  var limit = mathMax(printer.maxArrayLength, 0);
  var count = items.length / 2;
  var shown = mathMin(limit, count);
  var output = [];
  printer.indentationLvl += 2;
  for (var i = 0; i < shown; i++) {
    var key = formatValue(printer, items[i * 2], level);
    var item = formatValue(printer, items[i * 2 + 1], level);
    if (weak) @putByValDirect(output, i, `${key} => ${item}`);
    else @putByValDirect(output, i, foldEntries(printer, [key, item], "", ["[", "]"], ENTRY_EXTRA, level));
  }
  printer.indentationLvl -= 2;
  if (weak && !printer.sorted) arraySort.@call(output);
  if (count > limit) @putByValDirect(output, output.length, moreItems(count - limit));
  return output;
}

function weakEntries(printer, collection, level) {
  var items = weakCollectionEntries(collection);
  return valueKind(collection) === KIND_WEAK_MAP ? pairEntries(printer, items, level, true) : listEntries(printer, items, level, true);
}

function unknownEntries(printer) {
  return [printer.stylize("<items unknown>", "special")];
}

function promiseEntries(printer, promise, level) {
  var state = @getPromiseInternalField(promise, @promiseFieldFlags) & @promiseStateMask;
  if (state === @promiseStatePending) return [printer.stylize("<pending>", "special")];
  printer.indentationLvl += 2;
  var text = formatValue(printer, @getPromiseInternalField(promise, @promiseFieldReactionsOrResult), level);
  printer.indentationLvl -= 2;
  return [state === @promiseStateRejected ? `${printer.stylize("<rejected>", "special")} ${text}` : text];
}

function namespaceEntries(printer, namespace, level, shape) {
  var keys = shape.names;
  var output = [];
  for (var i = 0; i < keys.length; i++) {
    var text;
    try {
      text = formatProperty(printer, namespace, level, keys[i], ENTRY_NAMED);
    } catch {
      // A binding read before its module ran throws: print its name and mark it.
      var stand = { [keys[i]]: "" };
      text = formatProperty(printer, stand, level, keys[i], ENTRY_NAMED);
      text = @stringSubstring.@call(text, 0, stringLastIndexOf.@call(text, " ") + 1) + printer.stylize("<uninitialized>", "special");
    }
    @putByValDirect(output, i, text);
  }
  return output;
}

// The entries a Map or Set iterator has yet to give, without advancing it; [entries, isPairs]
// when `asPairs`.
function previewEntries(value, asPairs) {
  var items = [];
  var pairs = false;
  if (@isMapIterator(value)) {
    var kind = @getMapIteratorInternalField(value, @mapIteratorFieldKind);
    var storage = @getMapIteratorInternalField(value, @mapIteratorFieldStorage);
    var entry = @getMapIteratorInternalField(value, @mapIteratorFieldEntry);
    pairs = kind === @iterationKindEntries;
    while (storage !== @orderedHashTableSentinel) {
      storage = @mapIterationNext(storage, entry);
      if (storage === @orderedHashTableSentinel) break;
      entry = @mapIterationEntry(storage) + 1;
      if (kind !== @iterationKindValue) @putByValDirect(items, items.length, @mapIterationEntryKey(storage));
      if (kind !== @iterationKindKey) @putByValDirect(items, items.length, @mapIterationEntryValue(storage));
    }
  } else if (@isSetIterator(value)) {
    var setKind = @getSetIteratorInternalField(value, @setIteratorFieldKind);
    var setStorage = @getSetIteratorInternalField(value, @setIteratorFieldStorage);
    var setEntry = @getSetIteratorInternalField(value, @setIteratorFieldEntry);
    pairs = setKind === @iterationKindEntries;
    while (setStorage !== @orderedHashTableSentinel) {
      setStorage = @setIterationNext(setStorage, setEntry);
      if (setStorage === @orderedHashTableSentinel) break;
      setEntry = @setIterationEntry(setStorage) + 1;
      var key = @setIterationEntryKey(setStorage);
      @putByValDirect(items, items.length, key);
      if (pairs) @putByValDirect(items, items.length, key);
    }
  }
  return asPairs ? [items, pairs] : items;
}

// One "key: value" entry (or the bare value of an array-like). `owner` is the object a getter
// runs on when the property was found on one of its prototypes; a null `descriptor` says the key
// is known not to be a plain data member.
function formatProperty(printer, object, level, key, entryKind, descriptor, owner) {
  var text;
  var data = descriptor === @undefined ? ownDataValue(object, key, NOT_DATA) : NOT_DATA;
  var enumerable = true;
  if (data === NOT_DATA) {
    descriptor = descriptor || ObjectGetOwnPropertyDescriptor(object, key) || { value: object[key], enumerable: true };
    enumerable = descriptor.enumerable !== false;
    if (descriptor.value !== @undefined) data = descriptor.value;
  }
  if (data !== NOT_DATA) return formatDataEntry(printer, level, key, entryKind, data, enumerable);
  if (descriptor.get !== @undefined) {
    text = formatAccessor(printer, descriptor, owner === @undefined ? object : owner, level);
  } else if (descriptor.set !== @undefined) {
    text = printer.stylize("[Setter]", "special");
  } else {
    text = printer.stylize("undefined", "undefined");
  }
  if (entryKind === ENTRY_BARE) return text;
  return `${keyText(printer, key, enumerable)}: ${text}`;
}

function formatDataEntry(printer, level, key, entryKind, data, enumerable) {
  // With compact === true an object's member sits three columns in, and a value too wide for
  // the line moves below its key.
  var step = printer.compact !== true || entryKind !== ENTRY_NAMED ? 2 : 3;
  var gap = " ";
  printer.indentationLvl += step;
  var text = formatValue(printer, data, level);
  if (step === 3 && printer.breakLength < stringWidth(text, printer.colors)) gap = "\n" + spaces(printer.indentationLvl);
  printer.indentationLvl -= step;
  if (entryKind === ENTRY_BARE) return text;
  return `${keyText(printer, key, enumerable)}:${gap}${text}`;
}

var FUNCTION_GETTER_MESSAGE = "Symbol.prototype.toString requires that 'this' be a Symbol";

function formatAccessor(printer, descriptor, receiver, level) {
  var label = descriptor.set !== @undefined ? "Getter/Setter" : "Getter";
  var stylize = printer.stylize;
  var getters = printer.getters;
  var shows = getters && (getters === true || (getters === "get" && descriptor.set === @undefined) || (getters === "set" && descriptor.set !== @undefined));
  if (!shows) return stylize(`[${label}]`, "special");
  try {
    var result = descriptor.get.@call(receiver);
    printer.indentationLvl += 2;
    var text;
    if (result === null) text = `${stylize(`[${label}:`, "special")} ${stylize("null", "null")}${stylize("]", "special")}`;
    else if (typeof result === "object") text = `${stylize(`[${label}]`, "special")} ${formatValue(printer, result, level)}`;
    // Node takes a function a getter returns for a symbol and fails on it: it prints V8's message,
    // and the indentation raised above stays raised for the rest of the output.
    else if (typeof result === "function") return `${stylize(`[${label}:`, "special")} <Inspection threw (${FUNCTION_GETTER_MESSAGE})>${stylize("]", "special")}`;
    else text = `${stylize(`[${label}:`, "special")} ${formatPrimitive(stylize, result, printer)}${stylize("]", "special")}`;
    printer.indentationLvl -= 2;
    return text;
  } catch (error) {
    return `${stylize(`[${label}:`, "special")} <Inspection threw (${error.message})>${stylize("]", "special")}`;
  }
}

// A key printed bare: ASCII letters, digits and underscores, not starting with a digit. Checked by
// hand, as a regular expression's match costs more than the few characters of a key.
function isPlainKey(key) {
  var length = key.length;
  if (length === 0) return false;
  for (var i = 0; i < length; i++) {
    var code = stringCharCodeAt.@call(key, i);
    var letter = (code >= 97 && code <= 122) || (code >= 65 && code <= 90) || code === 95;
    if (!letter && (i === 0 || code < 48 || code > 57)) return false;
  }
  return true;
}

function keyText(printer, key, enumerable) {
  if (typeof key === "symbol") return `[${printer.stylize(escapeKey(symbolToString.@call(key)), "symbol")}]`;
  if (key === "__proto__") return "['__proto__']";
  // A plain name has nothing to escape: the native call is only for the others.
  if (!enumerable) return isPlainKey(key) ? `[${key}]` : `[${escapeKey(key)}]`;
  if (isPlainKey(key)) return printer.stylize(key, "name");
  return printer.stylize(quoteString(key), "string");
}

// ---- Errors ----

function stackOf(error) {
  return error.stack ? String(error.stack) : errorToString.@call(error);
}

function formatError(printer, error, constructor, tag, keys) {
  var name = error.name != null ? String(error.name) : "Error";
  var stack = stackOf(error);
  dropStackKeys(printer, error, keys, stack);
  if ("cause" in error && !arrayIncludes.@call(keys, "cause")) @putByValDirect(keys, keys.length, "cause");
  if (@isArray(error.errors) && !arrayIncludes.@call(keys, "errors")) @putByValDirect(keys, keys.length, "errors");
  stack = renameStack(stack, constructor, name, tag);

  // The frames start after the message, which may itself hold "\n    at".
  var message = error.message;
  var from = (message && stringIndexOf.@call(stack, message)) || -1;
  if (from !== -1) from += message.length;
  var framesAt = stringIndexOf.@call(stack, "\n    at", from);
  if (framesAt === -1) {
    stack = `[${stack}]`;
  } else {
    var frames = stackFrames(printer, error, @stringSubstring.@call(stack, framesAt + 1));
    var head = @stringSubstring.@call(stack, 0, framesAt);
    if (printer.colors) {
      var cwd = currentDirectory();
      for (var i = 0; i < frames.length; i++) frames[i] = highlightFrame(printer, frames[i], cwd);
    }
    stack = head + "\n" + joinWith(frames, "\n");
  }
  if (printer.indentationLvl !== 0) stack = stringReplaceAll.@call(stack, "\n", "\n" + spaces(printer.indentationLvl));
  return stack;
}

// name, message and stack are already in the stack's text; the engine's own position records
// are not the error's data.
function dropStackKeys(printer, error, keys, stack) {
  if (!printer.showHidden) {
    if (keys.length === 0) return;
    for (var name of ["name", "message", "stack"]) {
      var at = arrayIndexOf.@call(keys, name);
      if (at !== -1 && stringIncludes.@call(stack, error[name])) arraySplice.@call(keys, at, 1);
    }
    return;
  }
  for (var position of ["line", "column", "sourceURL", "originalLine", "originalColumn"]) {
    var index = arrayIndexOf.@call(keys, position);
    if (index !== -1 && !isEnumerable.@call(error, position)) arraySplice.@call(keys, index, 1);
  }
  var stackAt = arrayIndexOf.@call(keys, "stack");
  if (stackAt > 0 && !isEnumerable.@call(error, "stack")) {
    arraySplice.@call(keys, stackAt, 1);
    arrayUnshift.@call(keys, "stack");
  }
}

// A stack that starts with the error's name gets the constructor's name (and tag) when they
// differ from it, so a subclass or a renamed error reads for what it is.
function renameStack(stack, constructor, name, tag) {
  var length = name.length;
  var regular = stringEndsWith.@call(name, "Error") && stringStartsWith.@call(stack, name) && (stack.length === length || stack[length] === ":" || stack[length] === "\n");
  if (constructor !== null && !regular) return stack;
  var fallback = "Error";
  if (constructor === null) {
    var found = @regExpBuiltinExec.@call(/^([A-Z][a-z_ A-Z0-9[\]()-]+)(?::|\n {4}at)/, stack) || @regExpBuiltinExec.@call(/^([a-z_A-Z0-9-]*Error)$/, stack);
    fallback = (found && found[1]) || "";
    length = fallback.length;
    fallback = fallback || "Error";
  }
  var prefix = stringSlice.@call(prefixOf(constructor, tag, fallback), 0, -1);
  if (name === prefix) return stack;
  if (stringIncludes.@call(prefix, name)) return length === 0 ? `${prefix}: ${stack}` : prefix + @stringSubstring.@call(stack, length);
  return `${prefix} [${name}]${@stringSubstring.@call(stack, length)}`;
}

// The frames of a stack, with the run it shares with its cause's stack cut to a count.
function stackFrames(printer, error, text) {
  var frames = stringSplit.@call(text, "\n");
  var cause;
  try {
    cause = error.cause;
  } catch {}
  if (cause == null || !isErrorLike(cause)) return frames;
  var causeStack = stackOf(cause);
  var causeAt = stringIndexOf.@call(causeStack, "\n    at");
  if (causeAt === -1) return frames;
  var causeFrames = stringSplit.@call(@stringSubstring.@call(causeStack, causeAt + 1), "\n");
  var shared = identicalSequenceRange(frames, causeFrames);
  if (shared.len > 0) {
    var hidden = shared.len - 2;
    arraySplice.@call(frames, shared.offset + 1, hidden, printer.stylize(`    ... ${hidden} lines matching cause stack trace ...`, "undefined"));
  }
  return frames;
}

// The longest run (over three) of `a` found in `b` that starts at the first place they meet.
function identicalSequenceRange(a, b) {
  for (var i = 0; i < a.length - 3; i++) {
    var at = arrayIndexOf.@call(b, a[i]);
    if (at === -1) continue;
    var room = b.length - at;
    if (room <= 3) continue;
    var limit = mathMin(a.length - i, room);
    var run = 1;
    while (run < limit && a[i + run] === b[at + run]) run++;
    if (run > 3) return { len: run, offset: i };
  }
  return { len: 0, offset: 0 };
}

function currentDirectory() {
  try {
    return process.cwd();
  } catch {
    return @undefined;
  }
}

// With colors: frames of built-in modules grey, package names underlined, the working directory
// grey.
function highlightFrame(printer, frame, cwd) {
  var core = @regExpBuiltinExec.@call(/^ {4}at (?:[^/\\(]+ \(|)node:(.+):\d+:\d+\)?$/, frame);
  if (core !== null && require("node:module").isBuiltin(core[1])) return printer.stylize(frame, "undefined");
  frame = underlinePackages(printer, frame);
  if (cwd === @undefined) return frame;
  var marked = greyDirectory(printer, frame, cwd);
  if (marked === frame) marked = greyDirectory(printer, frame, require("node:url").pathToFileURL(cwd).href);
  return marked;
}

function underlinePackages(printer, frame) {
  var out = "";
  var copied = 0;
  var from = 0;
  for (;;) {
    var at = stringIndexOf.@call(frame, "node_modules", from);
    if (at === -1) break;
    var before = frame[at - 1];
    var after = frame[at + 12];
    if ((after !== "/" && after !== "\\") || (before !== "/" && before !== "\\")) {
      from = at + 1;
      continue;
    }
    var start = at + 13;
    var end = stringIndexOf.@call(frame, before, start);
    if (frame[start] === "@") end = stringIndexOf.@call(frame, before, end + 1);
    out += @stringSubstring.@call(frame, copied, start) + printer.stylize(@stringSubstring.@call(frame, start, end), "module");
    copied = end;
    from = end;
  }
  return copied === 0 ? frame : out + @stringSubstring.@call(frame, copied);
}

function greyDirectory(printer, frame, directory) {
  var at = stringIndexOf.@call(frame, directory);
  if (at === -1) return frame;
  var length = directory.length;
  if (stringSlice.@call(frame, at - 7, at) === "file://") {
    at -= 7;
    length += 7;
  }
  var start = frame[at - 1] === "(" ? at - 1 : at;
  var closes = start !== at && stringEndsWith.@call(frame, ")");
  var end = closes ? frame.length - 1 : frame.length;
  var after = at + length + 1;
  var out = @stringSubstring.@call(frame, 0, start) + printer.stylize(@stringSubstring.@call(frame, start, after), "undefined") + @stringSubstring.@call(frame, after, end);
  if (closes) out += printer.stylize(")", "undefined");
  return out;
}

// ---- Layout ----

// The engine's join takes a slow path for short lists; concatenation builds a rope.
function joinWith(list, separator) {
  if (list.length === 0) return "";
  var text = list[0];
  for (var i = 1; i < list.length; i++) text += separator + list[i];
  return text;
}

function visibleLength(printer, text) {
  return printer.colors ? stripControlSequences(text).length : text.length;
}

// Whether the entries, with `start` columns already taken, fit in breakLength on one line.
function fitsOnOneLine(printer, output, start, base) {
  var total = output.length + start;
  if (total + output.length > printer.breakLength) return false;
  for (var i = 0; i < output.length; i++) {
    total += visibleLength(printer, output[i]);
    if (total > printer.breakLength) return false;
  }
  return base === "" || stringIndexOf.@call(base, "\n") === -1;
}

// Joins an object's entries: on one line when they fit (and the object nests at most `compact`
// levels of objects below it), else one entry a line; array entries first group into columns.
function foldEntries(printer, output, base, braces, entryKind, level, value) {
  var open = braces[0];
  var close = braces[1];
  if (printer.compact !== true) {
    if (typeof printer.compact === "number" && printer.compact >= 1) {
      var count = output.length;
      if (entryKind === ENTRY_EXTRA && count > 6) output = groupIntoColumns(printer, output, value);
      if (printer.currentDepth - level < printer.compact && count === output.length) {
        var start = output.length + printer.indentationLvl + open.length + base.length + 10;
        if (fitsOnOneLine(printer, output, start, base)) {
          var line = joinWith(output, ", ");
          // indexOf, not includes: the compilers search in place, where includes is a native call.
          if (stringIndexOf.@call(line, "\n") === -1) return (base ? base + " " : "") + open + " " + line + " " + close;
        }
      }
    }
    var newline = "\n" + spaces(printer.indentationLvl);
    return (base ? base + " " : "") + open + newline + "  " + joinWith(output, "," + newline + "  ") + newline + close;
  }
  if (fitsOnOneLine(printer, output, 0, base)) return open + (base ? " " + base : "") + " " + joinWith(output, ", ") + " " + close;
  var indentation = spaces(printer.indentationLvl);
  var lead = base === "" && open.length === 1 ? " " : (base ? " " + base : "") + "\n" + indentation + "  ";
  return open + lead + joinWith(output, ",\n" + indentation + "  ") + " " + close;
}

// Many short array entries print as a table: about as many columns as make the block square
// for characters 2.5 times as tall as wide, at most 15, at most compact * 4, within breakLength.
function groupIntoColumns(printer, output, value) {
  var totalLength = 0;
  var maxLength = 0;
  var count = output.length;
  // The "... more items" entry stays on a line of its own.
  if (printer.maxArrayLength < output.length) count--;
  var separatorSpace = 2;
  var widths = [];
  for (var i = 0; i < count; i++) {
    var width = stringWidth(output[i], printer.colors);
    widths[i] = width;
    totalLength += width + separatorSpace;
    if (maxLength < width) maxLength = width;
  }
  var widest = maxLength + separatorSpace;
  // Three columns must fit, and a few very long entries among short ones keep the list plain.
  if (widest * 3 + printer.indentationLvl >= printer.breakLength || (totalLength / widest <= 5 && maxLength > 6)) return output;
  var averageBias = mathSqrt(widest - totalLength / output.length);
  var biasedMax = mathMax(widest - 3 - averageBias, 1);
  var columns = mathMin(
    mathRound(mathSqrt(2.5 * biasedMax * count) / biasedMax),
    mathFloor((printer.breakLength - printer.indentationLvl) / widest),
    printer.compact * 4,
    15,
  );
  if (columns <= 1) return output;
  var columnWidths = [];
  for (var column = 0; column < columns; column++) {
    var widestInColumn = 0;
    for (var row = column; row < output.length; row += columns) {
      if (widths[row] > widestInColumn) widestInColumn = widths[row];
    }
    @putByValDirect(columnWidths, column, widestInColumn + separatorSpace);
  }
  // Numbers align right, anything else left.
  var alignRight = value !== @undefined;
  if (alignRight) {
    for (var k = 0; k < output.length; k++) {
      if (typeof value[k] !== "number" && typeof value[k] !== "bigint") {
        alignRight = false;
        break;
      }
    }
  }
  var lines = [];
  for (var first = 0; first < count; first += columns) {
    var last = mathMin(first + columns, count);
    var line = "";
    var j = first;
    for (; j < last - 1; j++) {
      var cell = output[j] + ", ";
      line += pad(cell, columnWidths[j - first] + output[j].length - widths[j], alignRight);
    }
    if (alignRight) line += pad(output[j], columnWidths[j - first] + output[j].length - widths[j] - separatorSpace, true);
    else line += output[j];
    @putByValDirect(lines, lines.length, line);
  }
  if (printer.maxArrayLength < output.length) @putByValDirect(lines, lines.length, output[count]);
  return lines;
}

function pad(text, width, before) {
  if (text.length >= width) return text;
  return before ? spaces(width - text.length) + text : text + spaces(width - text.length);
}

// ---- util.format ----

// Whether %s should inspect an object rather than call its toString: it has no toString of
// its own or of a user prototype.
function toStringIsBuiltin(value) {
  if (@isProxyObject(value)) {
    var target = @getProxyInternalField(value, @proxyFieldTarget);
    if (target === null) return true;
    value = target;
  }
  if (typeof value.toString !== "function") return true;
  if (hasOwn.@call(value, "toString")) return false;
  var holder = value;
  do {
    holder = ObjectGetPrototypeOf(holder);
  } while (!hasOwn.@call(holder, "toString"));
  var descriptor = ObjectGetOwnPropertyDescriptor(holder, "constructor");
  return descriptor !== @undefined && typeof descriptor.value === "function" && setHas.@call(languageConstructorNames, descriptor.value.name);
}

var cyclicMessage;
function jsonOf(value) {
  try {
    return jsonStringify(value);
  } catch (error) {
    // Only a cyclic structure prints as such (known by the engine's own message for one); other
    // failures are the caller's.
    if (cyclicMessage === @undefined) {
      var cycle = {};
      cycle.cycle = cycle;
      try {
        jsonStringify(cycle);
      } catch (cyclic) {
        cyclicMessage = cyclic.message;
      }
    }
    if (error instanceof TypeError && error.message === cyclicMessage) return "[Circular]";
    throw error;
  }
}

function format(...args) {
  return formatWith(@undefined, args);
}

function formatWithOptions(inspectOptions, ...args) {
  // Arrays and functions pass, as node's check allows them here.
  if (inspectOptions === null || (typeof inspectOptions !== "object" && typeof inspectOptions !== "function")) validateObject(inspectOptions, "inspectOptions");
  return formatWith(inspectOptions, args);
}

function formatDirective(code, argument, inspectOptions) {
  var separators = !!((inspectOptions && inspectOptions.numericSeparator) ?? defaultOptions.numericSeparator);
  switch (code) {
    case 115: // s
      if (typeof argument === "number" || typeof argument === "bigint") return numberText(argument, separators);
      if (typeof argument !== "object" || argument === null || !toStringIsBuiltin(argument)) return String(argument);
      return inspect(argument, { ...inspectOptions, depth: 0, colors: false, compact: 3 });
    case 106: // j
      return jsonOf(argument);
    case 100: // d
      if (typeof argument === "bigint") return numberText(argument, separators);
      if (typeof argument === "symbol") return "NaN";
      return numberText(NumberCtor(argument), separators);
    case 79: // O
      return inspect(argument, inspectOptions);
    case 111: // o
      if (inspectOptions === @undefined) return inspectHidden(argument);
      return inspect(argument, { ...inspectOptions, showHidden: true, showProxy: true, depth: 4 });
    case 105: // i
      if (typeof argument === "bigint") return numberText(argument, separators);
      if (typeof argument === "symbol") return "NaN";
      return numberText(parseIntOf(argument), separators);
    case 102: // f
      if (typeof argument === "symbol") return "NaN";
      return numberText(parseFloatOf(argument), separators);
    case 99: // c: CSS has no meaning in a terminal
      return "";
  }
  return NOT_A_DIRECTIVE;
}

function formatWith(inspectOptions, args) {
  var first = args[0];
  var used = 0;
  var out = "";
  var separator = "";
  if (typeof first === "string") {
    if (args.length === 1) return first;
    var copied = 0;
    for (var i = 0; i < first.length - 1; i++) {
      if (stringCharCodeAt.@call(first, i) !== 37) continue;
      var code = stringCharCodeAt.@call(first, ++i);
      if (used + 1 === args.length) {
        // Arguments ran out: only "%%" still means something.
        if (code === 37) {
          out += @stringSubstring.@call(first, copied, i);
          copied = i + 1;
        }
        continue;
      }
      if (code === 37) {
        out += @stringSubstring.@call(first, copied, i);
        copied = i + 1;
        continue;
      }
      var text = formatDirective(code, args[used + 1], inspectOptions);
      if (text === NOT_A_DIRECTIVE) continue;
      used++;
      if (copied !== i - 1) out += @stringSubstring.@call(first, copied, i - 1);
      out += text;
      copied = i + 1;
    }
    if (copied !== 0) {
      used++;
      separator = " ";
      if (copied < first.length) out += @stringSubstring.@call(first, copied);
    }
  }
  for (; used < args.length; used++) {
    var value = args[used];
    out += separator;
    out += typeof value !== "string" ? inspect(value, inspectOptions) : value;
    separator = " ";
  }
  return out;
}

// ---- Text helpers ----

function getStringWidth(text, removeControlChars = true) {
  return stringWidth(text, removeControlChars);
}

function isZeroWidthCodePoint(code) {
  return stringWidth(String.fromCodePoint(code), false) === 0;
}

function stripVTControlCharacters(text) {
  validateString(text, "str");
  return stripControlSequences(text);
}

// ---- inspect's own members ----

ObjectDefineProperty(inspect, "custom", { __proto__: null, value: customInspectSymbol, enumerable: false, writable: false, configurable: false });
ObjectDefineProperty(inspect, "defaultOptions", {
  __proto__: null,
  get() {
    return defaultOptions;
  },
  set(options) {
    validateObject(options, "options");
    return Object.assign(defaultOptions, options);
  },
});

// SGR codes as [start, end]; the aliases read and write the colour they name.
inspect.colors = { __proto__: null };
var sgr = {
  reset: [0, 0], bold: [1, 22], dim: [2, 22], italic: [3, 23], underline: [4, 24], blink: [5, 25],
  inverse: [7, 27], hidden: [8, 28], strikethrough: [9, 29], doubleunderline: [21, 24],
  black: [30, 39], red: [31, 39], green: [32, 39], yellow: [33, 39], blue: [34, 39], magenta: [35, 39],
  cyan: [36, 39], white: [37, 39], bgBlack: [40, 49], bgRed: [41, 49], bgGreen: [42, 49],
  bgYellow: [43, 49], bgBlue: [44, 49], bgMagenta: [45, 49], bgCyan: [46, 49], bgWhite: [47, 49],
  framed: [51, 54], overlined: [53, 55], gray: [90, 39], redBright: [91, 39], greenBright: [92, 39],
  yellowBright: [93, 39], blueBright: [94, 39], magentaBright: [95, 39], cyanBright: [96, 39],
  whiteBright: [97, 39], bgGray: [100, 49], bgRedBright: [101, 49], bgGreenBright: [102, 49],
  bgYellowBright: [103, 49], bgBlueBright: [104, 49], bgMagentaBright: [105, 49],
  bgCyanBright: [106, 49], bgWhiteBright: [107, 49],
};
for (var colorName of ObjectKeys(sgr)) inspect.colors[colorName] = sgr[colorName];
var colorAliases = [
  ["gray", "grey"], ["gray", "blackBright"], ["bgGray", "bgGrey"], ["bgGray", "bgBlackBright"],
  ["dim", "faint"], ["strikethrough", "crossedout"], ["strikethrough", "strikeThrough"],
  ["strikethrough", "crossedOut"], ["hidden", "conceal"], ["inverse", "swapColors"],
  ["inverse", "swapcolors"], ["doubleunderline", "doubleUnderline"],
];
var colors = inspect.colors;
for (var [colorTarget, colorAlias] of colorAliases) {
  ObjectDefineProperty(colors, colorAlias, aliasDescriptor(colorTarget));
}
function aliasDescriptor(name) {
  return {
    __proto__: null,
    get() {
      return this[name];
    },
    set(value) {
      this[name] = value;
    },
    configurable: true,
    enumerable: false,
  };
}

inspect.styles = Object.assign({ __proto__: null }, {
  special: "cyan",
  number: "yellow",
  bigint: "yellow",
  boolean: "yellow",
  undefined: "grey",
  null: "bold",
  string: "green",
  symbol: "green",
  date: "magenta",
  regexp: "red",
  module: "underline",
});

export default {
  identicalSequenceRange,
  inspect,
  inspectDefaultOptions: defaultOptions,
  format,
  formatWithOptions,
  getStringWidth,
  stripVTControlCharacters,
  isZeroWidthCodePoint,
  customInspectSymbol,
  previewEntries,
};
