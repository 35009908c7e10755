// undici: the Web body classes, Headers, Request, Response and FormData, and the body reads that
// Request and Response share. The globals of the same names are this module's classes.
//
// State lives in private fields, so no script can see or forge it; everything a program could
// replace later (the stream, blob and codec classes, Promise) is kept here when the module loads.

var webStreams = require("node:stream/web");
var { Buffer: $Buffer } = require("node:buffer");

var $ReadableStream = webStreams.ReadableStream;
// A byte stream of one chunk, a Uint8Array it takes over.
var createOwnedBytesStream = $ReadableStream.@createOwnedBytesStream;
// The whole of a body's stream as "text" or "bytes"; the stream stays locked, as a read body's does.
var readBodyStream = $ReadableStream.@readBodyStream;
// A chunk the HTTP client made for one body's stream goes into it without a transfer.
var enqueueOwnedChunk = $ReadableStream.@enqueueOwnedChunk;
var streamTee = $ReadableStream.prototype.tee;
var streamGetReader = $ReadableStream.prototype.getReader;
var streamLocked = Object.getOwnPropertyDescriptor($ReadableStream.prototype, "locked").get;
var readerRead = webStreams.ReadableStreamDefaultReader.prototype.read;
var readerCancel = webStreams.ReadableStreamDefaultReader.prototype.cancel;
// The classes as the global object made them (@lazy(undici_binding)), whatever the program did to the globals.
var classes = @lazy(undici_binding);
var $Blob = classes.Blob;
var $File = classes.File;
var blobWindowBytes = classes.blobBytes;
// A Uint8Array of its own copy of an ArrayBuffer's or a view's bytes, written once.
var copyBytes = classes.copyBytes;
// A Blob over a view's bytes in a store shared with a recent body of the same bytes.
var sharedBytes = classes.sharedBytes;
// A Kiv.Image encoded now into a Blob of its output's type; undefined for other values.
var imageBody = classes.imageBody;
var blobText = $Blob.prototype.text;
var blobBytes = $Blob.prototype.bytes;
var blobStream = $Blob.prototype.stream;
var blobSize = Object.getOwnPropertyDescriptor($Blob.prototype, "size").get;
var blobType = Object.getOwnPropertyDescriptor($Blob.prototype, "type").get;
var blobName = Object.getOwnPropertyDescriptor($Blob.prototype, "name").get;
var $URL = classes.URL;
var urlHref = Object.getOwnPropertyDescriptor($URL.prototype, "href").get;
var urlHash = Object.getOwnPropertyDescriptor($URL.prototype, "hash").get;
var $URLSearchParams = classes.URLSearchParams;
var searchParamsToString = $URLSearchParams.prototype.toString;
var searchParamsEntries = $URLSearchParams.prototype.entries;
var $AbortSignal = classes.AbortSignal;
var $AbortController = classes.AbortController;
var $TextEncoder = classes.TextEncoder;
var $TextDecoder = classes.TextDecoder;
var textEncoderEncode = $TextEncoder.prototype.encode;
var textDecoderDecode = $TextDecoder.prototype.decode;
var $Promise = Promise;
var promiseResolve = Promise.resolve;
var promiseReject = Promise.reject;
var promiseThen = Promise.prototype.then;
var $Map = Map;
var mapGet = Map.prototype.get;
var mapSet = Map.prototype.set;
var weakMapGet = WeakMap.prototype.get;
var weakMapSet = WeakMap.prototype.set;
var mapDelete = Map.prototype.delete;
var mapHas = Map.prototype.has;
var mapKeys = Map.prototype.keys;
var mapValues = Map.prototype.values;
var $TypeError = TypeError;
var $RangeError = RangeError;
var $Error = Error;
var $String = String;
var $Number = Number;
var mathFloor = Math.floor;
var $Uint8Array = Uint8Array;
var $ArrayBuffer = ArrayBuffer;
var ArrayBufferIsView = ArrayBuffer.isView;
var arrayBufferSlice = ArrayBuffer.prototype.slice;
var uint8Set = Uint8Array.prototype.set;
var uint8Subarray = Uint8Array.prototype.subarray;
var arraySort = Array.prototype.sort;
var isArray = Array.isArray;
var stringToLowerCase = String.prototype.toLowerCase;
var stringToUpperCase = String.prototype.toUpperCase;
var stringToWellFormed = String.prototype.toWellFormed;
var stringIndexOf = String.prototype.indexOf;
var stringLastIndexOf = String.prototype.lastIndexOf;
var stringSlice = String.prototype.slice;
var stringCharCodeAt = String.prototype.charCodeAt;
var stringReplace = String.prototype.replace;
var regExpTest = RegExp.prototype.test;
var jsonParse = JSON.parse;
var jsonStringify = JSON.stringify;
var objectDefineProperty = Object.defineProperty;
var objectGetOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
var reflectOwnKeys = Reflect.ownKeys;
var hasOwn = Object.prototype.hasOwnProperty;
var objectGetOwnPropertySymbols = Object.getOwnPropertySymbols;
var ObjectPrototype = Object.prototype;
var objectSetPrototypeOf = Object.setPrototypeOf;
var objectGetPrototypeOf = Object.getPrototypeOf;
var SymbolIterator = Symbol.iterator;
var SymbolAsyncIterator = Symbol.asyncIterator;
var AsyncGeneratorFunctionPrototype = Object.getPrototypeOf(async function* () {});
var SymbolToStringTag = Symbol.toStringTag;
var inspectCustom = Symbol.for("nodejs.util.inspect.custom");
var IteratorPrototype = Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]()));

function isObject(value) {
  return (typeof value === "object" && value !== null) || typeof value === "function";
}

function codedError(Constructor, code, message) {
  var error = new Constructor(message);
  objectDefineProperty(error, "code", { __proto__: null, value: code, writable: true, configurable: true });
  return error;
}

function notEnoughArguments() {
  return codedError($TypeError, "ERR_MISSING_ARGS", "Not enough arguments");
}

function invalidThis(className, name) {
  return codedError($TypeError, "ERR_INVALID_THIS", "Can only call " + className + "." + name + " on instances of " + className);
}

function bodyAlreadyUsed() {
  return codedError($TypeError, "ERR_BODY_ALREADY_USED", "Body already used");
}

function rejected(error) {
  return promiseReject.@call($Promise, error);
}

function resolved(value) {
  return promiseResolve.@call($Promise, value);
}

// One encoder and one decoder serve every call (a whole-text decode leaves no state behind).
var encoder = new $TextEncoder();
var decoder = new $TextDecoder();
// The form parsers decide about a byte order mark themselves.
var decoderKeepingBOM = new $TextDecoder("utf-8", { ignoreBOM: true });

function utf8Encode(text) {
  return textEncoderEncode.@call(encoder, text);
}

function utf8Decode(bytes) {
  return textDecoderDecode.@call(decoder, bytes);
}

function utf8DecodeKeepingBOM(bytes) {
  return textDecoderDecode.@call(decoderKeepingBOM, bytes);
}

// A USVString: unpaired surrogates become U+FFFD.
function usvString(value) {
  return stringToWellFormed.@call(toStr(value));
}

// ToString: a symbol throws.
function toStr(value) {
  return typeof value === "string" ? value : `${value}`;
}

function isBlob(value) {
  return value instanceof $Blob;
}

// ---- Headers ----

// The common header names (lower case), in table order: "cookie" joins repeats with "; ", and
// toJSON lists these before the others.
var commonNames = [
  "accept", "accept-charset", "accept-encoding", "accept-language", "accept-ranges",
  "access-control-allow-credentials", "access-control-allow-headers", "access-control-allow-methods",
  "access-control-allow-origin", "access-control-expose-headers", "access-control-max-age",
  "access-control-request-headers", "access-control-request-method", "age", "authorization", "cache-control",
  "connection", "content-disposition", "content-encoding", "content-language", "content-length",
  "content-location", "content-range", "content-security-policy", "content-security-policy-report-only",
  "content-type", "cookie", "cookie2", "cross-origin-embedder-policy", "cross-origin-embedder-policy-report-only",
  "cross-origin-opener-policy", "cross-origin-opener-policy-report-only", "cross-origin-resource-policy", "dnt",
  "date", "default-style", "etag", "expect", "expires", "host", "icy-metaint", "icy-metadata", "if-match",
  "if-modified-since", "if-none-match", "if-range", "if-unmodified-since", "keep-alive", "last-event-id",
  "last-modified", "link", "location", "origin", "ping-from", "ping-to", "pragma", "proxy-authorization",
  "proxy-connection", "purpose", "range", "referer", "referrer-policy", "refresh", "report-to", "sec-fetch-dest",
  "sec-fetch-mode", "sec-websocket-accept", "sec-websocket-extensions", "sec-websocket-key",
  "sec-websocket-protocol", "sec-websocket-version", "server-timing", "service-worker", "service-worker-allowed",
  "service-worker-navigation-preload", "set-cookie", "set-cookie2", "sourcemap", "strict-transport-security", "te",
  "timing-allow-origin", "trailer", "transfer-encoding", "upgrade", "upgrade-insecure-requests", "user-agent",
  "vary", "via", "x-content-type-options", "x-dns-prefetch-control", "x-frame-options", "x-sourcemap",
  "x-temp-tablet", "x-xss-protection",
];
var commonIndex = new $Map();
for (var i = 0; i < commonNames.length; i++)
  mapSet.@call(commonIndex, commonNames[i], i);

var tokenPattern = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
var invalidValuePattern = /[\0\r\n]/;

function isHTTPWhitespace(code) {
  return code === 9 || code === 10 || code === 13 || code === 32;
}

function trimHTTPWhitespace(value) {
  var length = value.length;
  if (length === 0)
    return value;
  var start = 0;
  var end = length;
  while (start < end && isHTTPWhitespace(stringCharCodeAt.@call(value, start)))
    start++;
  while (end > start && isHTTPWhitespace(stringCharCodeAt.@call(value, end - 1)))
    end--;
  return start === 0 && end === length ? value : stringSlice.@call(value, start, end);
}

function checkName(name) {
  if (!regExpTest.@call(tokenPattern, name))
    throw new $TypeError("Invalid header name: '" + name + "'");
}

// The lower-case key of a valid name (an invalid one throws); names seen before are remembered.
var nameKeys = new $Map();
var mapClear = Map.prototype.clear;
function keyOfName(name) {
  var key = mapGet.@call(nameKeys, name);
  if (key !== undefined)
    return key;
  checkName(name);
  key = stringToLowerCase.@call(name);
  if (nameKeys.size >= 4096)
    mapClear.@call(nameKeys);
  mapSet.@call(nameKeys, name, key);
  return key;
}

class HeaderEntry {
  constructor(key, name, value) {
    this.key = key;
    this.name = name;
    this.value = value;
  }
}

// The list of a served request's header lines ([name, value, ...], names in lower case as the
// parser gives them): repeated names joined as on the wire, cookies with "; ", Set-Cookie kept apart.
function headerListOfFlat(flat) {
  var list = new HeaderList();
  var map = list.map;
  for (var i = 0; i < flat.length; i += 2) {
    var key = flat[i];
    var value = flat[i + 1];
    if (key === "set-cookie") {
      list.cookies.push(value);
      continue;
    }
    var entry = mapGet.@call(map, key);
    if (entry === undefined)
      mapSet.@call(map, key, new HeaderEntry(key, key, value));
    else
      entry.value = entry.value + (key === "cookie" ? "; " : ", ") + value;
  }
  list.counter = flat.length;
  return list;
}

// The store of one Headers object: one entry per name (keyed by its lower-case form, keeping the
// name as first given), and the Set-Cookie values apart, never joined.
class HeaderList {
  constructor() {
    this.map = new $Map();
    this.cookies = [];
    this.guard = 0;
    this.counter = 0;
    // The names in iteration order as of `sortedCounter`, shared by the walks (never changed).
    this.sorted = null;
    this.sortedCounter = 0;
  }

  copy() {
    var result = new HeaderList();
    for (var entry of mapValues.@call(this.map))
      mapSet.@call(result.map, entry.key, new HeaderEntry(entry.key, entry.name, entry.value));
    result.cookies = this.cookies.slice();
    result.guard = this.guard;
    return result;
  }

  append(name, value) {
    value = trimHTTPWhitespace(value);
    var key = keyOfName(name);
    if (regExpTest.@call(invalidValuePattern, value))
      throw new $TypeError("Header '" + name + "' has invalid value: '" + value + "'");
    if (this.guard === 1)
      throw new $TypeError("Headers object's guard is 'immutable'");
    if (key === "set-cookie") {
      this.cookies.push(value);
    } else {
      var entry = mapGet.@call(this.map, key);
      if (entry === undefined)
        mapSet.@call(this.map, key, new HeaderEntry(key, name, value));
      else
        entry.value = entry.value + (key === "cookie" ? "; " : ", ") + value;
    }
    this.counter++;
  }

  set(name, value) {
    value = trimHTTPWhitespace(value);
    var key = keyOfName(name);
    if (regExpTest.@call(invalidValuePattern, value))
      throw new $TypeError("Header '" + name + "' has invalid value: '" + value + "'");
    if (this.guard === 1)
      throw new $TypeError("Headers object's guard is 'immutable'");
    if (key === "set-cookie") {
      this.cookies = [value];
    } else {
      var entry = mapGet.@call(this.map, key);
      if (entry === undefined)
        mapSet.@call(this.map, key, new HeaderEntry(key, name, value));
      else
        entry.value = value;
    }
    this.counter++;
  }

  remove(name) {
    var key = keyOfName(name);
    if (key === "set-cookie")
      this.cookies = [];
    else
      mapDelete.@call(this.map, key);
    this.counter++;
  }

  // The value, or null when absent.
  get(name) {
    var key = keyOfName(name);
    if (key === "set-cookie")
      return this.cookies.length === 0 ? null : this.cookies.join(", ");
    var entry = mapGet.@call(this.map, key);
    return entry === undefined ? null : entry.value;
  }

  // Lookups by a name the caller knows to be a valid lower-case name.
  getKnown(key) {
    var entry = mapGet.@call(this.map, key);
    return entry === undefined ? null : entry.value;
  }

  setKnown(key, value) {
    var entry = mapGet.@call(this.map, key);
    if (entry === undefined)
      mapSet.@call(this.map, key, new HeaderEntry(key, key, value));
    else
      entry.value = value;
    this.counter++;
  }

  has(name) {
    var key = keyOfName(name);
    return key === "set-cookie" ? this.cookies.length !== 0 : mapHas.@call(this.map, key);
  }

  get size() {
    return this.map.size + this.cookies.length;
  }

  // The names in iteration order: lower case, sorted by code unit; null marks the Set-Cookie values.
  sortedKeys() {
    if (this.sorted !== null && this.sortedCounter === this.counter)
      return this.sorted;
    var keys = [];
    for (var key of mapKeys.@call(this.map))
      keys.push(key);
    arraySort.@call(keys);
    if (this.cookies.length !== 0)
      keys.push(null);
    this.sorted = keys;
    this.sortedCounter = this.counter;
    return keys;
  }
}

var listOf;

// A walk over the sorted names that follows changes: when the list changed since the names were
// taken, they are taken again and the walk goes on from the same count of pairs.
class HeaderWalk {
  constructor(list) {
    this.list = list;
    this.keys = null;
    this.counter = 0;
    this.index = 0;
    this.cookie = 0;
  }

  // [name, value], or null at the end.
  next() {
    var list = this.list;
    if (list === null)
      return null;
    if (this.keys === null || this.counter !== list.counter) {
      var consumed = this.index + this.cookie;
      var hadKeys = this.keys !== null;
      this.keys = list.sortedKeys();
      this.counter = list.counter;
      var marker = list.cookies.length !== 0 ? this.keys.length - 1 : this.keys.length;
      if (!hadKeys) {
        this.index = 0;
        this.cookie = 0;
      } else if (consumed < marker || list.cookies.length === 0) {
        this.index = consumed;
        this.cookie = 0;
      } else {
        var past = consumed - marker;
        this.cookie = past < list.cookies.length ? past : list.cookies.length;
        this.index = consumed - this.cookie;
      }
    }
    var keys = this.keys;
    while (this.index < keys.length) {
      var key = keys[this.index];
      if (key === null) {
        if (this.cookie < list.cookies.length)
          return ["set-cookie", list.cookies[this.cookie++]];
        this.index++;
        continue;
      }
      this.index++;
      var entry = mapGet.@call(list.map, key);
      if (entry !== undefined)
        return [key, entry.value];
    }
    this.list = null;
    this.keys = null;
    return null;
  }
}

var ITERATE_KEYS = 0;
var ITERATE_VALUES = 1;
var ITERATE_ENTRIES = 2;

// The prototype of an iterator class: the iterator prototype above it, `next` and the tag only.
function finishIteratorClass(constructor, tag) {
  var prototype = constructor.prototype;
  var next = prototype.next;
  delete prototype.constructor;
  delete prototype.next;
  objectSetPrototypeOf(prototype, IteratorPrototype);
  objectDefineProperty(prototype, "next", { __proto__: null, value: next, writable: true, enumerable: true, configurable: true });
  objectDefineProperty(prototype, SymbolToStringTag, { __proto__: null, value: tag, configurable: true });
}

class HeadersIterator {
  #walk;
  #kind;

  constructor(walk, kind) {
    this.#walk = walk;
    this.#kind = kind;
  }

  next() {
    if (!isObject(this) || !(#walk in this))
      throw invalidThis("Headers Iterator", "next");
    var pair = this.#walk.next();
    if (pair === null)
      return { value: undefined, done: true };
    var kind = this.#kind;
    return { value: kind === ITERATE_ENTRIES ? pair : kind === ITERATE_KEYS ? pair[0] : pair[1], done: false };
  }
}
finishIteratorClass(HeadersIterator, "Headers Iterator");

function checkCallback(callback) {
  if (typeof callback !== "function")
    throw codedError($TypeError, "ERR_INVALID_ARG_TYPE", "Cannot call callback on a non-function");
}

// The pairs of a HeadersInit that is neither undefined nor a Headers object, all converted before
// anything is appended.
function headersInitPairs(init) {
  if (!isObject(init))
    throw new $TypeError("Type error");
  var pairs = [];
  var method = init[SymbolIterator];
  if (method === undefined || method === null) {
    if (objectGetPrototypeOf(init) === ObjectPrototype && objectGetOwnPropertySymbols(init).length === 0) {
      // A plain object without symbol keys: its enumerable own keys in order.
      for (var name in init) {
        if (hasOwn.@call(init, name))
          pairs.push([name, toStr(init[name])]);
      }
      return pairs;
    }
    var keys = reflectOwnKeys(init);
    for (var i = 0; i < keys.length; i++) {
      var key = keys[i];
      var descriptor = objectGetOwnPropertyDescriptor(init, key);
      if (descriptor === undefined || !descriptor.enumerable)
        continue;
      if (typeof key === "symbol")
        throw new $TypeError("Cannot convert a symbol to a string");
      pairs.push([key, toStr(init[key])]);
    }
    return pairs;
  }
  if (typeof method !== "function")
    throw new $TypeError("Symbol.iterator property should be callable");
  var iterator = method.@call(init);
  if (!isObject(iterator))
    throw new $TypeError("Type error");
  var nextMethod = iterator.next;
  for (;;) {
    var step = nextMethod.@call(iterator);
    if (!isObject(step))
      throw new $TypeError("Type error");
    if (step.done)
      break;
    var item = step.value;
    if (!isObject(item))
      throw codedError($TypeError, "ERR_INVALID_ARG_TYPE", "Value is not a sequence");
    var itemMethod = item[SymbolIterator];
    if (typeof itemMethod !== "function")
      throw new $TypeError("Type error");
    var itemIterator = itemMethod.@call(item);
    if (!isObject(itemIterator))
      throw new $TypeError("Type error");
    var parts = [];
    var itemNext = itemIterator.next;
    for (;;) {
      var part = itemNext.@call(itemIterator);
      if (!isObject(part))
        throw new $TypeError("Type error");
      if (part.done)
        break;
      parts.push(toStr(part.value));
    }
    pairs.push(parts);
  }
  return pairs;
}

function fillHeaders(list, init) {
  var pairs = headersInitPairs(init);
  for (var i = 0; i < pairs.length; i++) {
    if (pairs[i].length !== 2)
      throw new $TypeError("Header sub-sequence must contain exactly two items");
  }
  for (var j = 0; j < pairs.length; j++)
    list.append(pairs[j][0], pairs[j][1]);
}

class Headers {
  #list;

  constructor(init = undefined) {
    if (init !== undefined && isObject(init) && #list in init) {
      this.#list = init.#list.copy();
      return;
    }
    var list = new HeaderList();
    if (init !== undefined)
      fillHeaders(list, init);
    this.#list = list;
  }

  static listOf(headers) {
    return headers.#list;
  }

  static isHeaders(value) {
    return isObject(value) && #list in value;
  }

  static setListOf(headers, list) {
    headers.#list = list;
  }

  append(name, value) {
    if (!isObject(this) || !(#list in this))
      throw invalidThis("Headers", "append");
    if (arguments.length < 2)
      throw notEnoughArguments();
    name = toStr(name);
    value = toStr(value);
    this.#list.append(name, value);
  }

  delete(name) {
    if (!isObject(this) || !(#list in this))
      throw invalidThis("Headers", "delete");
    if (arguments.length < 1)
      throw notEnoughArguments();
    this.#list.remove(toStr(name));
  }

  get(name) {
    if (!isObject(this) || !(#list in this))
      throw invalidThis("Headers", "get");
    if (arguments.length < 1)
      throw notEnoughArguments();
    return this.#list.get(toStr(name));
  }

  getAll(name) {
    if (!isObject(this) || !(#list in this))
      return undefined;
    if (arguments.length < 1)
      throw new $TypeError("Missing argument");
    name = toStr(name);
    if (name.length !== 10 || stringToLowerCase.@call(name) !== "set-cookie")
      throw new $TypeError('Only "set-cookie" is supported.');
    return this.#list.cookies.slice();
  }

  has(name) {
    if (!isObject(this) || !(#list in this))
      throw invalidThis("Headers", "has");
    if (arguments.length < 1)
      throw notEnoughArguments();
    return this.#list.has(toStr(name));
  }

  set(name, value) {
    if (!isObject(this) || !(#list in this))
      throw invalidThis("Headers", "set");
    if (arguments.length < 2)
      throw notEnoughArguments();
    name = toStr(name);
    value = toStr(value);
    this.#list.set(name, value);
  }

  entries() {
    if (!isObject(this) || !(#list in this))
      throw invalidThis("Headers", "entries");
    return new HeadersIterator(new HeaderWalk(this.#list), ITERATE_ENTRIES);
  }

  keys() {
    if (!isObject(this) || !(#list in this))
      throw invalidThis("Headers", "keys");
    return new HeadersIterator(new HeaderWalk(this.#list), ITERATE_KEYS);
  }

  values() {
    if (!isObject(this) || !(#list in this))
      throw invalidThis("Headers", "values");
    return new HeadersIterator(new HeaderWalk(this.#list), ITERATE_VALUES);
  }

  forEach(callback, thisArg = undefined) {
    if (!isObject(this) || !(#list in this))
      throw invalidThis("Headers", "forEach");
    checkCallback(callback);
    var walk = new HeaderWalk(this.#list);
    for (var pair = walk.next(); pair !== null; pair = walk.next())
      callback.@call(thisArg, pair[1], pair[0], this);
  }

  // Common names first in the order they were added, then "set-cookie" (always an array), then
  // the other names in lower case.
  toJSON() {
    if (!isObject(this) || !(#list in this))
      throw invalidThis("Headers", "toJSON");
    var list = this.#list;
    var result = {};
    var entry;
    for (entry of mapValues.@call(list.map)) {
      if (mapHas.@call(commonIndex, entry.key))
        @putByValDirect(result, entry.key, entry.value);
    }
    if (list.cookies.length !== 0)
      @putByValDirect(result, "set-cookie", list.cookies.slice());
    for (entry of mapValues.@call(list.map)) {
      if (!mapHas.@call(commonIndex, entry.key))
        @putByValDirect(result, entry.key, entry.value);
    }
    return result;
  }

  get count() {
    if (!isObject(this) || !(#list in this))
      return undefined;
    return this.#list.size;
  }

  getSetCookie() {
    if (!isObject(this) || !(#list in this))
      return undefined;
    return this.#list.cookies.slice();
  }
}

listOf = Headers.listOf;
var isHeaders = Headers.isHeaders;
var setListOf = Headers.setListOf;
delete Headers.listOf;
delete Headers.isHeaders;
delete Headers.setListOf;

function wrapList(list) {
  var headers = new Headers();
  setListOf(headers, list);
  return headers;
}

// ---- FormData ----

// The multipart boundary: 16 random bytes drawn like a version-4 UUID, as 32 hexadecimal digits.
var hexDigits = "0123456789abcdef";
var randomFillSync;
function makeBoundary() {
  var bytes = new $Uint8Array(16);
  if (randomFillSync === undefined)
    randomFillSync = require("node:crypto").randomFillSync;
  randomFillSync(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  var text = "----WebKitFormBoundary";
  for (var i = 0; i < 16; i++)
    text += hexDigits[bytes[i] >> 4] + hexDigits[bytes[i] & 15];
  return text;
}

var escapePattern = /[\n\r"]/g;
function escapeFormName(name) {
  return stringReplace.@call(name, escapePattern, function (c) {
    return c === "\n" ? "%0A" : c === "\r" ? "%0D" : "%22";
  });
}

var fileTypePattern = /[\r\n]/;

class FormData {
  #entries = [];

  constructor() {}

  static entriesOf(form) {
    return form.#entries;
  }

  static isFormData(value) {
    return isObject(value) && #entries in value;
  }

  static from(input, boundary) {
    return formDataFrom(arguments.length, input, boundary);
  }

  append(name, value, filename = undefined) {
    if (!isObject(this) || !(#entries in this))
      throw invalidThis("FormData", "append");
    this.#entries.push(makeEntry(arguments.length, name, value, filename));
  }

  set(name, value, filename = undefined) {
    if (!isObject(this) || !(#entries in this))
      throw invalidThis("FormData", "set");
    var entry = makeEntry(arguments.length, name, value, filename);
    var entries = this.#entries;
    var kept = [];
    var placed = false;
    for (var i = 0; i < entries.length; i++) {
      if (entries[i].name !== entry.name) {
        kept.push(entries[i]);
      } else if (!placed) {
        kept.push(entry);
        placed = true;
      }
    }
    if (!placed)
      kept.push(entry);
    this.#entries = kept;
  }

  delete(name) {
    if (!isObject(this) || !(#entries in this))
      throw invalidThis("FormData", "delete");
    if (arguments.length < 1)
      throw notEnoughArguments();
    name = usvString(name);
    var entries = this.#entries;
    var kept = [];
    for (var i = 0; i < entries.length; i++) {
      if (entries[i].name !== name)
        kept.push(entries[i]);
    }
    this.#entries = kept;
  }

  get(name) {
    if (!isObject(this) || !(#entries in this))
      throw invalidThis("FormData", "get");
    if (arguments.length < 1)
      throw notEnoughArguments();
    name = toStr(name);
    var entries = this.#entries;
    for (var i = 0; i < entries.length; i++) {
      if (entries[i].name === name)
        return entryValue(entries[i]);
    }
    return null;
  }

  getAll(name) {
    if (!isObject(this) || !(#entries in this))
      throw invalidThis("FormData", "getAll");
    if (arguments.length < 1)
      throw notEnoughArguments();
    name = toStr(name);
    var entries = this.#entries;
    var result = [];
    for (var i = 0; i < entries.length; i++) {
      if (entries[i].name === name)
        result.push(entryValue(entries[i]));
    }
    return result;
  }

  has(name) {
    if (!isObject(this) || !(#entries in this))
      throw invalidThis("FormData", "has");
    if (arguments.length < 1)
      throw notEnoughArguments();
    name = usvString(name);
    var entries = this.#entries;
    for (var i = 0; i < entries.length; i++) {
      if (entries[i].name === name)
        return true;
    }
    return false;
  }

  entries() {
    if (!isObject(this) || !(#entries in this))
      throw invalidThis("FormData", "entries");
    return new FormDataIterator(this, ITERATE_ENTRIES);
  }

  keys() {
    if (!isObject(this) || !(#entries in this))
      throw invalidThis("FormData", "keys");
    return new FormDataIterator(this, ITERATE_KEYS);
  }

  values() {
    if (!isObject(this) || !(#entries in this))
      throw invalidThis("FormData", "values");
    return new FormDataIterator(this, ITERATE_VALUES);
  }

  forEach(callback, thisArg = undefined) {
    if (!isObject(this) || !(#entries in this))
      throw invalidThis("FormData", "forEach");
    checkCallback(callback);
    for (var i = 0; i < this.#entries.length; i++) {
      var entry = this.#entries[i];
      callback.@call(thisArg, entryValue(entry), entry.name, this);
    }
  }

  // Repeated names gather their values in an array.
  toJSON() {
    if (!isObject(this) || !(#entries in this))
      throw invalidThis("FormData", "toJSON");
    var entries = this.#entries.slice();
    var result = {};
    if (entries.length === 0)
      return result;
    objectDefineProperty(result, SymbolToStringTag, { __proto__: null, value: "FormData" });
    var seen = new $Map();
    for (var i = 0; i < entries.length; i++) {
      var name = entries[i].name;
      var value = entryValue(entries[i]);
      if (!mapHas.@call(seen, name)) {
        mapSet.@call(seen, name, true);
        @putByValDirect(result, name, value);
        continue;
      }
      var current = result[name];
      if (isArray(current))
        current.push(value);
      else
        @putByValDirect(result, name, [current, value]);
    }
    return result;
  }

  get length() {
    if (!isObject(this) || !(#entries in this))
      throw new $TypeError("Type error");
    return this.#entries.length;
  }
}

var entriesOf = FormData.entriesOf;
var isFormData = FormData.isFormData;
delete FormData.entriesOf;
delete FormData.isFormData;
objectDefineProperty(FormData, "from", { __proto__: null, writable: false, configurable: false, enumerable: true });

// An entry { name, value, filename }: a string value, or a Blob with the file name it is read as.
function makeEntry(count, name, value, filename) {
  if (count >= 3)
    return blobEntry(count, name, value, filename);
  if (count < 2)
    throw notEnoughArguments();
  if (isBlob(value))
    return blobEntry(count, name, value, filename);
  name = usvString(name);
  return { __proto__: null, name, value: usvString(value), filename: undefined };
}

function blobEntry(count, name, value, filename) {
  name = usvString(name);
  if (!isBlob(value))
    throw new $TypeError("Expected argument to be a Blob.");
  if (count < 3 || filename === undefined)
    filename = value instanceof $File ? blobName.@call(value) : "blob";
  else
    filename = usvString(filename);
  return { __proto__: null, name, value, filename };
}

// A Blob entry reads as a new File of the entry's name over the same bytes.
function entryValue(entry) {
  var value = entry.value;
  if (typeof value === "string")
    return value;
  var options = { type: blobType.@call(value) };
  if (value instanceof $File)
    options.lastModified = value.lastModified;
  return new $File([value], entry.filename, options);
}

class FormDataIterator {
  #form;
  #index = 0;
  #kind;

  constructor(form, kind) {
    this.#form = form;
    this.#kind = kind;
  }

  next() {
    if (!isObject(this) || !(#kind in this))
      throw invalidThis("FormData Iterator", "next");
    if (this.#form === null)
      return { value: undefined, done: true };
    var entries = entriesOf(this.#form);
    if (this.#index >= entries.length) {
      this.#form = null;
      return { value: undefined, done: true };
    }
    var entry = entries[this.#index++];
    var kind = this.#kind;
    var value = kind === ITERATE_KEYS ? entry.name : kind === ITERATE_VALUES ? entryValue(entry) : [entry.name, entryValue(entry)];
    return { value, done: false };
  }
}
finishIteratorClass(FormDataIterator, "FormData Iterator");

// The multipart/form-data body of a form and its content type (the Blob keeps no type, since a
// Blob's type is lower case and the boundary is not); file entries share their Blobs' bytes.
function formToBody(form) {
  var boundary = makeBoundary();
  var entries = entriesOf(form);
  var parts = [];
  for (var i = 0; i < entries.length; i++) {
    var entry = entries[i];
    var head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + escapeFormName(entry.name);
    if (typeof entry.value === "string") {
      parts.push(head + "\"\r\n\r\n", entry.value, "\r\n");
      continue;
    }
    var type = blobType.@call(entry.value);
    if (type === "" || regExpTest.@call(fileTypePattern, type))
      type = "application/octet-stream";
    parts.push(head + "\"; filename=\"" + escapeFormName(entry.filename) + "\"\r\nContent-Type: " + type + "\r\n\r\n", entry.value, "\r\n");
  }
  parts.push("--" + boundary + "--\r\n");
  var body = makeBody(BODY_BLOB, new $Blob(parts));
  body.contentType = "multipart/form-data; boundary=" + boundary;
  return body;
}

// The kind of a form body from its content type: "urlencoded", the multipart boundary as
// { boundary }, or null.
function formEncodingOf(contentType) {
  if (contentType === null || contentType === "")
    return null;
  var lower = stringToLowerCase.@call(contentType);
  if (stringIndexOf.@call(lower, "application/x-www-form-urlencoded") !== -1)
    return "urlencoded";
  if (stringIndexOf.@call(lower, "multipart/form-data") === -1)
    return null;
  var at = stringIndexOf.@call(lower, "boundary=");
  if (at === -1)
    return null;
  var start = at + 9;
  var boundary;
  if (stringCharCodeAt.@call(contentType, start) === 34) {
    var close = stringIndexOf.@call(contentType, "\"", start + 1);
    boundary = stringSlice.@call(contentType, start + 1, close === -1 ? contentType.length : close);
  } else {
    var end = stringIndexOf.@call(contentType, ";", start);
    boundary = trimHTTPWhitespace(stringSlice.@call(contentType, start, end === -1 ? contentType.length : end));
  }
  if (boundary === "")
    return null;
  return { __proto__: null, boundary };
}

class FormParseError {
  constructor(name) {
    this.name = name;
  }
}

function latin1Of(bytes) {
  return $Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).latin1Slice();
}

function skipByteOrderMark(bytes) {
  if (bytes.length > 2 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf)
    return uint8Subarray.@call(bytes, 3);
  return bytes;
}

// A body's urlencoded parser keeps a leading byte order mark as part of the first name;
// FormData.from drops it.
function formFromURLEncoded(bytes, keepBOM) {
  var form = new FormData();
  var text = keepBOM ? utf8DecodeKeepingBOM(bytes) : utf8Decode(skipByteOrderMark(bytes));
  var params = new $URLSearchParams(text);
  var entries = entriesOf(form);
  for (var pair of searchParamsEntries.@call(params))
    entries.push({ __proto__: null, name: pair[0], value: pair[1], filename: undefined });
  return form;
}

var imageSignatures = [
  [[0x42, 0x4d], "image/bmp"],
  [[0xff, 0xd8, 0xff], "image/jpeg"],
  [[0x49, 0x49, 0x2a, 0x00], "image/tiff"],
  [[0x4d, 0x4d, 0x00, 0x2a], "image/tiff"],
  [[0x47, 0x49, 0x46, 0x38, 0x39, 0x61], "image/gif"],
  [[0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], "image/png"],
];

function sniffImageType(bytes) {
  for (var i = 0; i < imageSignatures.length; i++) {
    var signature = imageSignatures[i][0];
    if (bytes.length < signature.length)
      continue;
    var same = true;
    for (var j = 0; j < signature.length && same; j++)
      same = bytes[j] === signature[j];
    if (same)
      return imageSignatures[i][1];
  }
  return "";
}

var extensionTypes = {
  __proto__: null,
  txt: "text/plain;charset=utf-8", html: "text/html;charset=utf-8", htm: "text/html;charset=utf-8",
  css: "text/css;charset=utf-8", js: "text/javascript;charset=utf-8", mjs: "text/javascript;charset=utf-8",
  json: "application/json;charset=utf-8", xml: "application/xml", csv: "text/csv", md: "text/markdown",
  png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", gif: "image/gif", webp: "image/webp",
  svg: "image/svg+xml", ico: "image/x-icon", bmp: "image/bmp", tif: "image/tiff", tiff: "image/tiff",
  pdf: "application/pdf", zip: "application/zip", gz: "application/gzip", tar: "application/x-tar",
  wasm: "application/wasm", mp3: "audio/mpeg", wav: "audio/wav", mp4: "video/mp4", webm: "video/webm",
  bin: "application/octet-stream",
};

function typeOfFileName(filename) {
  var slash = stringLastIndexOf.@call(filename, "/");
  var base = slash === -1 ? filename : stringSlice.@call(filename, slash + 1);
  var dot = stringLastIndexOf.@call(base, ".");
  if (dot <= 0)
    return "";
  var type = extensionTypes[stringToLowerCase.@call(stringSlice.@call(base, dot + 1))];
  return type === undefined ? "" : type;
}

function trimSpaces(text) {
  var start = 0;
  var end = text.length;
  while (start < end && stringCharCodeAt.@call(text, start) === 32)
    start++;
  while (end > start && stringCharCodeAt.@call(text, end - 1) === 32)
    end--;
  return stringSlice.@call(text, start, end);
}

function trimKey(text) {
  var start = 0;
  var end = text.length;
  var c;
  while (start < end && ((c = stringCharCodeAt.@call(text, start)) === 32 || c === 59))
    start++;
  while (end > start && ((c = stringCharCodeAt.@call(text, end - 1)) === 32 || c === 59))
    end--;
  return stringSlice.@call(text, start, end);
}

var printableTypePattern = /^[\t\x20-\x7e]*$/;

// Reads the Content-Disposition value of one part into `part` (name, filename).
function readDisposition(value, part) {
  value = trimSpaces(value);
  if (value === "")
    return;
  if (value.length >= 10 && stringSlice.@call(value, 0, 10) === "form-data;") {
    value = stringSlice.@call(value, 10);
    var skip = 0;
    while (skip < value.length && stringCharCodeAt.@call(value, skip) === 32)
      skip++;
    value = stringSlice.@call(value, skip);
    if (value === "")
      return;
  }
  for (;;) {
    var equals = stringIndexOf.@call(value, "=");
    if (equals === -1)
      return;
    var key = stringToLowerCase.@call(trimKey(stringSlice.@call(value, 0, equals)));
    var rest = stringSlice.@call(value, equals + 1);
    var text;
    var after;
    if (stringCharCodeAt.@call(rest, 0) === 34) {
      var close = 1;
      while (close < rest.length && !(stringCharCodeAt.@call(rest, close) === 34 && stringCharCodeAt.@call(rest, close - 1) !== 92))
        close++;
      text = stringSlice.@call(rest, 1, close);
      after = stringSlice.@call(rest, close + 1);
    } else {
      var semicolon = stringIndexOf.@call(rest, ";");
      text = semicolon === -1 ? rest : stringSlice.@call(rest, 0, semicolon);
      after = semicolon === -1 ? "" : stringSlice.@call(rest, semicolon);
    }
    if (key === "filename") {
      part.filename = text;
      if (part.name !== null)
        return;
    } else if (key === "name") {
      part.name = text;
      if (part.filename !== null)
        return;
    }
    var next = stringIndexOf.@call(after, ";");
    if (next === -1)
      return;
    value = stringSlice.@call(after, next + 1);
  }
}

// Splits a multipart/form-data body into a new FormData; a malformed body throws a FormParseError
// named after the fault.
function formFromMultipart(bytes, boundary) {
  var form = new FormData();
  var entries = entriesOf(form);
  if (boundary.length > 72)
    throw new FormParseError("boundary is too long");
  var text = latin1Of(bytes);
  var finalDelimiter = "--" + boundary + "--";
  var end = stringLastIndexOf.@call(text, finalDelimiter);
  if (end === -1)
    throw new FormParseError("missing final boundary");
  var delimiter = "--" + boundary + "\r\n";
  var at = stringIndexOf.@call(text, delimiter);
  if (at === -1 || at >= end)
    return form;
  at += delimiter.length;
  while (at <= end) {
    var next = stringIndexOf.@call(text, delimiter, at);
    var partEnd = next === -1 || next > end ? end : next;
    readPart(bytes, text, at, partEnd, entries);
    if (partEnd === end)
      break;
    at = partEnd + delimiter.length;
  }
  return form;
}

function readPart(bytes, text, start, end, entries) {
  var headerEnd = stringIndexOf.@call(text, "\r\n\r\n", start);
  if (end - start < 4 || headerEnd === -1 || headerEnd + 4 > end)
    throw new FormParseError("is missing header end");
  var part = { __proto__: null, name: null, filename: null, type: null };
  var line = start;
  var blockEnd = headerEnd + 2;
  while (line < blockEnd) {
    var lineEnd = stringIndexOf.@call(text, "\r\n", line);
    if (blockEnd - line < 2 || lineEnd === -1 || lineEnd + 2 > blockEnd)
      throw new FormParseError("is missing header line end");
    var header = stringSlice.@call(text, line, lineEnd);
    line = lineEnd + 2;
    var colon = stringIndexOf.@call(header, ":");
    if (header === "" || colon === -1)
      throw new FormParseError("is missing header colon separator");
    var headerName = stringToLowerCase.@call(stringSlice.@call(header, 0, colon));
    var value = stringSlice.@call(header, colon + 1);
    if (headerName === "content-disposition") {
      readDisposition(value, part);
    } else if (headerName === "content-type" && value !== "" && part.type === null) {
      var type = value;
      var s = 0;
      var e = type.length;
      var c;
      while (s < e && ((c = stringCharCodeAt.@call(type, s)) === 9 || c === 32 || c === 59))
        s++;
      while (e > s && ((c = stringCharCodeAt.@call(type, e - 1)) === 9 || c === 32 || c === 59))
        e--;
      type = stringSlice.@call(type, s, e);
      if (regExpTest.@call(printableTypePattern, type))
        part.type = type;
    }
  }
  if (part.name === null || part.name === "")
    return;
  var contentStart = headerEnd + 4;
  var contentEnd = end;
  if (contentEnd - contentStart >= 2 && stringCharCodeAt.@call(text, contentEnd - 2) === 13 && stringCharCodeAt.@call(text, contentEnd - 1) === 10)
    contentEnd -= 2;
  var content = uint8Subarray.@call(bytes, contentStart, contentEnd);
  // Names and file names are UTF-8 on the wire.
  var name = utf8Decode(latin1Bytes(part.name));
  if (part.filename === null) {
    entries.push({ __proto__: null, name, value: utf8Decode(skipByteOrderMark(content)), filename: undefined });
    return;
  }
  var filename = utf8Decode(latin1Bytes(part.filename));
  var contentType = part.type !== null ? part.type : typeOfFileName(filename);
  if (contentType === "")
    contentType = sniffImageType(content);
  var copy = new $Uint8Array(content.length);
  uint8Set.@call(copy, content);
  entries.push({ __proto__: null, name, value: new $Blob([copy], { type: contentType }), filename });
}

function latin1Bytes(text) {
  return $Buffer.from(text, "latin1");
}

function formDataFrom(count, input, boundary) {
  if (count === 0 || input === undefined || input === null)
    throw codedError($TypeError, "ERR_INVALID_ARG_TYPE", "input must not be empty");
  var boundaryText = null;
  if (boundary !== undefined && boundary !== null) {
    if (typeof boundary === "string" || boundary instanceof $String)
      boundaryText = latin1Of(utf8Encode(toStr(boundary)));
    else if (boundary instanceof $ArrayBuffer || ArrayBufferIsView(boundary))
      boundaryText = latin1Of(bytesOfBuffer(boundary));
    else
      throw codedError($TypeError, "ERR_INVALID_ARG_TYPE", "boundary must be a string or ArrayBufferView");
    if (boundaryText === "")
      boundaryText = null;
  }
  var bytes;
  if (typeof input === "string" || input instanceof $String)
    bytes = utf8Encode(toStr(input));
  else if (input instanceof $ArrayBuffer || ArrayBufferIsView(input))
    bytes = bytesOfBuffer(input);
  else if (isBlob(input))
    bytes = bytesOfBuffer(blobWindowBytes(input));
  else
    throw codedError($TypeError, "ERR_INVALID_ARG_TYPE", "input must be a string or ArrayBufferView");
  if (boundaryText === null)
    return formFromURLEncoded(bytes);
  try {
    return formFromMultipart(bytes, boundaryText);
  } catch (error) {
    if (error instanceof FormParseError)
      throw new $Error(error.name + " while parsing FormData");
    throw error;
  }
}

function bytesOfBuffer(value) {
  if (value instanceof $ArrayBuffer)
    return new $Uint8Array(value);
  return new $Uint8Array(value.buffer, value.byteOffset, value.byteLength);
}

// ---- Bodies ----

// A body's state: absent, empty, a string, owned bytes, a Blob, a stream (its content is still to
// come, or it was asked for as a stream), or used.
var BODY_NULL = 0;
var BODY_EMPTY = 1;
var BODY_STRING = 2;
var BODY_BYTES = 3;
var BODY_BLOB = 4;
var BODY_STREAM = 5;
var BODY_USED = 6;

// Records like this one are object literals made by a function, not `new` of it: a function of
// the built-in modules has no prototype of its own, so `new` took the engine's slow path (a lookup
// of the missing prototype on every call) where a literal is allocated inline.
function makeBody(kind, value) {
  return {
    kind,
    value,
    // A read started on the stream: the body counts as used.
    reading: false,
    // The content type a Blob body names when it is not the Blob's own.
    contentType: null,
    // A Blob body holding a Response's bytes (a large buffer, in a shared store): read as bytes.
    ofBytes: false,
  };
}

function bodyContentType(body) {
  if (body.kind !== BODY_BLOB)
    return "";
  return body.contentType !== null ? body.contentType : blobType.@call(body.value);
}

// The Content-Type a body gives its request or response when the headers name none: a string
// is text, as the fetch standard extracts it.
var textContentType = "text/plain;charset=UTF-8";
function headerContentType(body) {
  if (body.kind === BODY_STRING)
    return textContentType;
  if (body.kind === BODY_EMPTY)
    return body.contentType !== null ? body.contentType : "";
  return bodyContentType(body);
}

function isTextBody(body) {
  return body.kind === BODY_STRING || (body.kind === BODY_EMPTY && body.contentType === textContentType);
}

// The empty string is text still; empty bytes have no type.
function emptyTextBody() {
  var body = makeBody(BODY_EMPTY, null);
  body.contentType = textContentType;
  return body;
}

function isReadableStream(value) {
  return isObject(value) && value.@readableStreamController !== undefined;
}

function isDisturbed(stream) {
  return stream.@disturbed === true;
}

// The stream of a body whose content was taken: read to its end, so closed, locked and disturbed.
function usedStream() {
  var stream = new $ReadableStream({ type: "bytes", start(controller) { controller.close(); } });
  readerRead.@call(streamGetReader.@call(stream));
  return stream;
}

function streamAlreadyUsed() {
  return codedError($TypeError, "ERR_INVALID_ARG_TYPE", "ReadableStream has already been used");
}

// From this size on a Response's bytes are kept in a store that Responses of the same bytes
// share: a handler answering each request with a new Response of one large buffer holds one copy
// of it, not one per Response until the next full collection.
var SHARED_BYTES_SIZE = 1 << 20;

// The body of a value given to a Response: bytes, as bodyFromValue, large ones shared.
function responseBodyFromValue(value) {
  if (typeof value === "object" && (value instanceof $ArrayBuffer || ArrayBufferIsView(value)) && value.byteLength >= SHARED_BYTES_SIZE) {
    var body = makeBody(BODY_BLOB, sharedBytes(value));
    body.ofBytes = true;
    return body;
  }
  return bodyFromValue(value);
}

// A body of bytes in a shared store, read: its bytes copied out (the store is never written).
function ownBytesBody(body) {
  if (body.kind === BODY_BLOB && body.ofBytes) {
    body.kind = BODY_BYTES;
    body.value = copyBytes(body.value);
    body.ofBytes = false;
  }
}

// The body of a value given to a Request or Response.
function bodyFromValue(value) {
  if (value === undefined || value === null)
    return makeBody(BODY_NULL, null);
  // The commonest body first, before the native ArrayBuffer.isView call.
  if (typeof value === "string")
    return value.length === 0 ? emptyTextBody() : makeBody(BODY_STRING, value);
  if (value instanceof $ArrayBuffer || ArrayBufferIsView(value)) {
    if (value.byteLength === 0)
      return makeBody(BODY_EMPTY, null);
    return makeBody(BODY_BYTES, copyBytes(value));
  }
  if (typeof value === "string" || value instanceof $String) {
    value = toStr(value);
    return value.length === 0 ? emptyTextBody() : makeBody(BODY_STRING, value);
  }
  if (isFormData(value))
    return formToBody(value);
  if (value instanceof $URLSearchParams) {
    var params = makeBody(BODY_BLOB, new $Blob([searchParamsToString.@call(value)], { type: "application/x-www-form-urlencoded;charset=UTF-8" }));
    params.contentType = "application/x-www-form-urlencoded;charset=UTF-8";
    return params;
  }
  if (isBlob(value))
    return makeBody(BODY_BLOB, value);
  if (isReadableStream(value)) {
    if (isDisturbed(value))
      throw streamAlreadyUsed();
    return makeBody(BODY_STREAM, value);
  }
  // An async iterable (a node:stream Readable, an async generator) or an async generator
  // function is read as a stream.
  if (isObject(value) && typeof value[SymbolAsyncIterator] === "function")
    return makeBody(BODY_STREAM, streamOfIterable(value));
  if (typeof value === "function" && objectGetPrototypeOf(value) === AsyncGeneratorFunctionPrototype)
    return makeBody(BODY_STREAM, streamOfIterable(value()));
  if (isObject(value)) {
    var image = imageBody(value);
    if (image !== undefined)
      return makeBody(BODY_BLOB, image);
  }
  // Anything else is read as the parts of a Blob.
  if (!isArray(value))
    throw codedError($TypeError, "ERR_INVALID_ARG_TYPE", "new Blob() expects an Array");
  return makeBody(BODY_BLOB, new $Blob(value));
}

// Chunks as bytes: text as UTF-8, views and buffers as they are.
function streamOfIterable(iterable) {
  var iterator = null;
  return new $ReadableStream({
    async pull(controller) {
      if (iterator === null)
        iterator = iterable[SymbolAsyncIterator]();
      var step = await iterator.next();
      if (step.done) {
        controller.close();
        return;
      }
      var chunk = step.value;
      if (typeof chunk === "string")
        chunk = utf8Encode(chunk);
      else if (chunk instanceof $ArrayBuffer)
        chunk = new $Uint8Array(chunk);
      else if (ArrayBufferIsView(chunk) && !(chunk instanceof $Uint8Array))
        chunk = new $Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
      controller.enqueue(chunk);
    },
    async cancel(reason) {
      if (iterator !== null && typeof iterator.return === "function")
        await iterator.return(reason);
    },
  });
}

// The content of a body in data form as a Blob (for streams and clones).
function blobOfBody(body) {
  switch (body.kind) {
  case BODY_STRING:
    return new $Blob([body.value]);
  case BODY_BYTES:
    return new $Blob([body.value]);
  case BODY_BLOB:
    return body.value;
  }
  return new $Blob([]);
}

// The stream of a body: a data body becomes a stream over its bytes.
function bodyStream(body) {
  switch (body.kind) {
  case BODY_NULL:
    return null;
  case BODY_USED:
    return usedStream();
  case BODY_STREAM:
    // Being read or read: the stream itself, locked by its reader.
    return body.value;
  }
  // The bytes a body owns, or its text encoded, are the stream's one chunk, as in node: no copy.
  ownBytesBody(body);
  var stream;
  // An empty body too is a byte stream, readable until read: a read of the body then reads it.
  if (body.kind === BODY_BYTES)
    stream = createOwnedBytesStream(body.value);
  else if (body.kind === BODY_EMPTY)
    stream = createOwnedBytesStream(new $Uint8Array(0));
  else if (body.kind === BODY_STRING)
    stream = createOwnedBytesStream(utf8Encode(body.value));
  else
    stream = blobStream.@call(blobOfBody(body));
  body.kind = BODY_STREAM;
  body.value = stream;
  return stream;
}

function bodyUsed(body) {
  if (body.kind === BODY_USED)
    return true;
  if (body.kind !== BODY_STREAM)
    return false;
  return body.reading || isDisturbed(body.value);
}

function streamLockedError() {
  return new $TypeError("ReadableStream is locked");
}

// A body read, being read, or whose stream someone else holds cannot be read again nor cloned:
// the error that says why, or null.
function unusableBodyError(body) {
  if (bodyUsed(body))
    return bodyAlreadyUsed();
  if (body.kind === BODY_STREAM && streamLocked.@call(body.value))
    return streamLockedError();
  return null;
}

// A second body with the same content: data is shared (owned bytes become a Blob both read), a
// stream is split in two and each body keeps one branch.
function cloneBody(body) {
  switch (body.kind) {
  case BODY_NULL:
    return makeBody(BODY_NULL, null);
  case BODY_USED:
  case BODY_EMPTY:
    return makeBody(BODY_EMPTY, null);
  case BODY_STRING:
    return makeBody(BODY_STRING, body.value);
  case BODY_BYTES:
    body.kind = BODY_BLOB;
    body.value = new $Blob([body.value]);
    return makeBody(BODY_BLOB, body.value);
  case BODY_BLOB:
    // Shared bytes become a Blob both read, as owned bytes do.
    body.ofBytes = false;
    var copy = makeBody(BODY_BLOB, body.value);
    copy.contentType = body.contentType;
    return copy;
  }
  if (body.reading || isDisturbed(body.value))
    return makeBody(BODY_USED, null);
  var branches = streamTee.@call(body.value);
  body.value = branches[0];
  return makeBody(BODY_STREAM, branches[1]);
}

var ACTION_TEXT = 0;
var ACTION_JSON = 1;
var ACTION_ARRAY_BUFFER = 2;
var ACTION_BYTES = 3;
var ACTION_BLOB = 4;
var ACTION_FORM_DATA = 5;

function arrayBufferOf(bytes) {
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength)
    return bytes.buffer;
  return arrayBufferSlice.@call(bytes.buffer, bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}

function parseJSON(text) {
  return text.length === 0 ? null : jsonParse(text);
}

function decodeText(bytes) {
  return utf8Decode(bytes);
}

// The body's content read as `action`; `contentType` is the owner's (for blob() and formData()).
function readBody(body, action, contentType) {
  var kind = body.kind;
  if (kind === BODY_USED)
    return rejected(bodyAlreadyUsed());
  if (action === ACTION_FORM_DATA)
    return readFormData(body, contentType);
  // A blob() of bytes is that Blob; any other read takes them as the bytes they are.
  if (action !== ACTION_BLOB) {
    ownBytesBody(body);
    kind = body.kind;
  }
  if (kind === BODY_STREAM) {
    var stream = body.value;
    if (body.reading || isDisturbed(stream))
      return rejected(bodyAlreadyUsed());
    // Another reader holds the stream: the read fails and the body stays as it was.
    if (streamLocked.@call(stream))
      return rejected(streamLockedError());
    body.reading = true;
    if (action === ACTION_TEXT)
      return readBodyStream(stream, "text");
    var bytesRead = readBodyStream(stream, "bytes");
    return promiseThen.@call(bytesRead, function (bytes) {
      return convertBytes(bytes, action, contentType, true);
    });
  }
  var value = body.value;
  if (kind !== BODY_NULL) {
    body.kind = BODY_USED;
    body.value = null;
  }
  try {
    switch (kind) {
    case BODY_NULL:
    case BODY_EMPTY:
      return resolved(convertBytes(new $Uint8Array(0), action, contentType, false));
    case BODY_STRING:
      if (action === ACTION_TEXT)
        return resolved(value);
      if (action === ACTION_JSON)
        return resolved(jsonParse(value));
      if (action === ACTION_BLOB)
        return resolved(blobWithType(new $Blob([value]), contentType, true));
      return resolved(convertBytes(utf8Encode(value), action, contentType, true));
    case BODY_BYTES:
      return resolved(convertBytes(value, action, contentType, true));
    case BODY_BLOB:
      if (action === ACTION_BLOB)
        return resolved(blobWithType(value, contentType, blobSize.@call(value) !== 0));
      if (action === ACTION_TEXT)
        return blobText.@call(value);
      return promiseThen.@call(blobBytes.@call(value), function (bytes) {
        return convertBytes(bytes, action, contentType, true);
      });
    }
  } catch (error) {
    return rejected(error);
  }
  return rejected(bodyAlreadyUsed());
}

// `hasContent` says whether the bytes came from content (a Blob of them gets the text type when
// nothing else names one).
function convertBytes(bytes, action, contentType, hasContent) {
  switch (action) {
  case ACTION_TEXT:
    return decodeText(bytes);
  case ACTION_JSON:
    return parseJSON(decodeText(bytes));
  case ACTION_ARRAY_BUFFER:
    return arrayBufferOf(bytes);
  case ACTION_BYTES:
    return bytes;
  case ACTION_BLOB:
    return blobWithType(new $Blob(bytes.length === 0 ? [] : [bytes]), contentType, hasContent && bytes.length !== 0);
  }
}

// The Blob a blob() read gives: its own type, else the owner's Content-Type, else the text type
// for content that had none.
function blobWithType(blob, contentType, hasContent) {
  var type = blobType.@call(blob);
  if (type === "" && contentType !== null && contentType !== "")
    type = contentType;
  else if (type === "" && hasContent)
    type = "text/plain;charset=utf-8";
  if (type === blobType.@call(blob))
    return blob;
  return new $Blob([blob], { type });
}

function formParseError(message) {
  return codedError($TypeError, "ERR_FORMDATA_PARSE_ERROR", message);
}

function parseForm(bytes, encoding) {
  if (encoding === "urlencoded")
    return formFromURLEncoded(bytes, true);
  try {
    return formFromMultipart(bytes, latin1Of(utf8Encode(encoding.boundary)));
  } catch (error) {
    if (error instanceof FormParseError)
      throw formParseError("FormData parse error " + error.name);
    throw error;
  }
}

function readFormData(body, contentType) {
  if (body.kind === BODY_STREAM) {
    var unusable = unusableBodyError(body);
    if (unusable !== null)
      return rejected(unusable);
  }
  var encoding = formEncodingOf(contentType);
  if (encoding === null)
    return rejected(formParseError("Can't decode form data from body because of incorrect MIME type/boundary"));
  ownBytesBody(body);
  var kind = body.kind;
  var value = body.value;
  var bytesRead;
  if (kind === BODY_STREAM) {
    body.reading = true;
    bytesRead = readBodyStream(value, "bytes");
  } else {
    if (kind !== BODY_NULL) {
      body.kind = BODY_USED;
      body.value = null;
    }
    if (kind === BODY_BLOB)
      bytesRead = blobBytes.@call(value);
    else if (kind === BODY_STRING)
      bytesRead = resolved(utf8Encode(value));
    else if (kind === BODY_BYTES)
      bytesRead = resolved(value);
    else
      bytesRead = resolved(new $Uint8Array(0));
  }
  return promiseThen.@call(bytesRead, function (bytes) {
    return parseForm(bytes, encoding);
  });
}

// The body members Request and Response share, over `bodyOf` (the body record) and `typeOf` (the
// content type that blob() and formData() use).
function defineBodyMembers(prototype, className, bodyOf, typeOf) {
  function member(name, action) {
    objectDefineProperty(prototype, name, {
      __proto__: null,
      value: {
        [name]() {
          var body = bodyOf(this);
          if (body === undefined)
            return rejected(invalidThis(className, name));
          return readBody(body, action, action === ACTION_BLOB || action === ACTION_FORM_DATA ? typeOf(this) : null);
        },
      }[name],
      writable: true,
      enumerable: true,
      configurable: true,
    });
  }
  member("text", ACTION_TEXT);
  member("json", ACTION_JSON);
  member("arrayBuffer", ACTION_ARRAY_BUFFER);
  member("bytes", ACTION_BYTES);
  member("blob", ACTION_BLOB);
  member("formData", ACTION_FORM_DATA);
}

// ---- Request ----

var knownMethods = [
  "ACL", "BIND", "CHECKOUT", "CONNECT", "COPY", "DELETE", "GET", "HEAD", "LINK", "LOCK", "M-SEARCH", "MERGE",
  "MKACTIVITY", "MKADDRESSBOOK", "MKCALENDAR", "MKCOL", "MOVE", "NOTIFY", "OPTIONS", "PATCH", "POST", "PROPFIND",
  "PROPPATCH", "PURGE", "PUT", "QUERY", "REBIND", "REPORT", "SEARCH", "SOURCE", "SUBSCRIBE", "TRACE", "UNBIND",
  "UNLINK", "UNLOCK", "UNSUBSCRIBE",
];
var methodNames = new $Map();
for (var m = 0; m < knownMethods.length; m++) {
  mapSet.@call(methodNames, knownMethods[m], knownMethods[m]);
  mapSet.@call(methodNames, stringToLowerCase.@call(knownMethods[m]), knownMethods[m]);
}

// The method table's name for its upper- or lower-case form; any other token is kept as given,
// except the methods a request may not use.
function normalizeMethod(value) {
  var text = toStr(value);
  var known = mapGet.@call(methodNames, text);
  if (known === undefined) {
    if (!regExpTest.@call(tokenPattern, text))
      throw new $TypeError("'" + text + "' is not a valid HTTP method.");
    var upper = stringToUpperCase.@call(text);
    if (upper === "CONNECT" || upper === "TRACE" || upper === "TRACK")
      throw new $TypeError("'" + text + "' HTTP method is unsupported.");
    if (upper === "DELETE" || upper === "GET" || upper === "HEAD" || upper === "OPTIONS" || upper === "POST" || upper === "PUT")
      return upper;
    return text;
  }
  if (known === "CONNECT" || known === "TRACE")
    throw new $TypeError("'" + text + "' HTTP method is unsupported.");
  return known;
}

var redirectValues = ["follow", "manual", "error"];
var modeValues = ["same-origin", "no-cors", "cors", "navigate"];
var cacheValues = ["default", "no-store", "reload", "no-cache", "force-cache", "only-if-cached"];
var redirectList = "'follow', 'manual' or 'error'";
var modeList = "'same-origin', 'no-cors', 'cors' or 'navigate'";
var cacheList = "'default', 'no-store', 'reload', 'no-cache', 'force-cache' or 'only-if-cached'";

function readEnumeration(source, name, values, list) {
  var value = source[name];
  if (value === undefined || value === null)
    return undefined;
  if (typeof value !== "string")
    throw new $Error(name + " must be a string");
  for (var i = 0; i < values.length; i++) {
    if (values[i] === value)
      return value;
  }
  throw new $Error(name + " must be one of " + list);
}

// The headers an init's `headers` value gives: a copy of a Headers object (none when it is empty),
// new headers read from any other object, none for undefined.
function headersFromInit(value) {
  if (value === undefined)
    return null;
  if (isHeaders(value)) {
    var list = listOf(value);
    return list.size === 0 ? null : list.copy();
  }
  var result = new HeaderList();
  fillHeaders(result, value);
  return result;
}

var DECIDED_METHOD = 1;
var DECIDED_HEADERS = 2;
var DECIDED_BODY = 4;
var DECIDED_MODE = 8;
var DECIDED_REDIRECT = 16;
var DECIDED_CACHE = 32;
var DECIDED_SIGNAL = 64;
var DECIDED_URL = 128;
var DECIDED_ALL = 255;

var requestState;
var isRequest;
var responseState;
var isResponse;

var kMakeRequest = Symbol("make");

class Request {
  #url = "";
  #method = "GET";
  #headers = null;
  #headersObject = null;
  #signal = null;
  #body = null;
  #bodyCache = undefined;
  #redirect = "follow";
  #cache = "default";
  #mode = "cors";
  // The fetch standard's keepalive flag (the request may outlive its page); fetch() does not read it.
  #keepalive = false;
  #controller = null;
  // The server's record of a request it received: { server, id } (null for any other request).
  #served = null;

  constructor(input, init = undefined) {
    if (input === kMakeRequest)
      return;
    if (arguments.length === 0)
      throw new $Error("Failed to construct 'Request': 1 argument required, but only 0 present.");
    var body = makeBody(BODY_NULL, null);
    var decided = 0;
    var url = "";
    if (input === undefined || input === null || (typeof input !== "string" && typeof input !== "object" && typeof input !== "function" && typeof input !== "symbol" && typeof input !== "bigint"))
      throw new $Error("Failed to construct 'Request': expected non-empty string or object, got undefined");
    if (typeof input === "symbol" || typeof input === "bigint")
      throw new $Error("Failed to construct 'Request': expected non-empty string or object");
    if (typeof input === "string" || input instanceof $String || input instanceof $URL) {
      url = toStr(input);
      if (url !== "")
        decided |= DECIDED_URL;
    }
    var sources = [];
    if (isObject(init))
      sources.push(init);
    if (isObject(input))
      sources.push(input);
    var inputIsMessage = isObject(input) && (#url in input || isResponse(input));
    var keepalive = isObject(init) ? init.keepalive : undefined;
    if (keepalive !== undefined)
      this.#keepalive = !!keepalive;
    else if (isObject(input) && #url in input)
      this.#keepalive = input.#keepalive;
    var hasBody = false;
    var urlOwner = null;
    for (var s = 0; s < sources.length && decided !== DECIDED_ALL; s++) {
      var w = sources[s];
      if (#url in w) {
        if (sources.length === 1) {
          this.#copyFrom(w, (decided & DECIDED_URL) !== 0 ? url : null);
          return;
        }
        if (!(decided & DECIDED_METHOD))
          this.#method = w.#method;
        if (!(decided & DECIDED_REDIRECT))
          this.#redirect = w.#redirect;
        if (!(decided & DECIDED_CACHE))
          this.#cache = w.#cache;
        if (!(decided & DECIDED_MODE))
          this.#mode = w.#mode;
        decided |= DECIDED_METHOD | DECIDED_REDIRECT | DECIDED_CACHE | DECIDED_MODE;
        if (!(decided & DECIDED_HEADERS)) {
          this.#headers = w.#headerList().copy();
          decided |= DECIDED_HEADERS;
        }
        if (!(decided & DECIDED_BODY) && w.#body.kind !== BODY_USED && w.#body.kind !== BODY_EMPTY && w.#body.kind !== BODY_NULL) {
          body = cloneBody(w.#body);
          hasBody = true;
          decided |= DECIDED_BODY;
        }
      } else if (isResponse(w)) {
        var response = responseState(w);
        if (!(decided & DECIDED_METHOD)) {
          this.#method = response.method;
          decided |= DECIDED_METHOD;
        }
        if (!(decided & DECIDED_HEADERS) && response.headers !== null) {
          this.#headers = response.headerList().copy();
          decided |= DECIDED_HEADERS;
        }
        if (!(decided & DECIDED_URL) && response.url !== "") {
          url = response.url;
          decided |= DECIDED_URL;
        }
        if (!(decided & DECIDED_BODY) && response.body.kind !== BODY_USED && response.body.kind !== BODY_EMPTY && response.body.kind !== BODY_NULL) {
          body = cloneBody(response.body);
          hasBody = true;
          decided |= DECIDED_BODY;
        }
      }
      if (!(decided & DECIDED_BODY)) {
        var bodyValue = w.body;
        if (bodyValue !== undefined) {
          body = bodyFromValue(bodyValue);
          hasBody = bodyValue !== null;
          decided |= DECIDED_BODY;
          // A stream is never whole before the request goes, as a keepalive request must be.
          if (this.#keepalive && body.kind === BODY_STREAM)
            throw new $TypeError("Failed to construct 'Request': a keepalive request cannot have a stream body.");
        }
      }
      if (!(decided & DECIDED_URL)) {
        var urlValue = w.url;
        var text = "";
        if (urlValue === undefined) {
          if (w === input && typeof w.toString === "function")
            text = toStr(w);
        } else {
          text = toStr(urlValue);
        }
        if (text !== "") {
          url = text;
          decided |= DECIDED_URL;
          if (#url in w)
            urlOwner = w;
        }
      }
      if (!(decided & DECIDED_SIGNAL)) {
        var signal = w.signal;
        if (signal !== undefined && signal !== null && signal !== "") {
          if (!(signal instanceof $AbortSignal))
            throw new $Error("Failed to construct 'Request': signal is not of type AbortSignal.");
          this.#signal = signal;
          decided |= DECIDED_SIGNAL;
        }
      }
      if ((decided & (DECIDED_METHOD | DECIDED_HEADERS)) !== (DECIDED_METHOD | DECIDED_HEADERS)) {
        var onlyGiven = w === init && inputIsMessage;
        var headersValue = w.headers;
        var methodValue = w.method;
        if (!(decided & DECIDED_HEADERS) && (!onlyGiven || headersValue !== undefined)) {
          var list = headersFromInit(headersValue);
          if (list !== null || onlyGiven) {
            this.#headers = list;
            decided |= DECIDED_HEADERS;
          }
        }
        if (!(decided & DECIDED_METHOD) && (!onlyGiven || methodValue !== undefined)) {
          this.#method = methodValue === undefined ? "GET" : normalizeMethod(methodValue);
          decided |= DECIDED_METHOD;
        }
      }
      if (!(decided & DECIDED_REDIRECT)) {
        var redirect = readEnumeration(w, "redirect", redirectValues, redirectList);
        if (redirect !== undefined) {
          this.#redirect = redirect;
          decided |= DECIDED_REDIRECT;
        }
      }
      if (!(decided & DECIDED_CACHE)) {
        var cache = readEnumeration(w, "cache", cacheValues, cacheList);
        if (cache !== undefined) {
          this.#cache = cache;
          decided |= DECIDED_CACHE;
        }
      }
      if (!(decided & DECIDED_MODE)) {
        var mode = readEnumeration(w, "mode", modeValues, modeList);
        if (mode !== undefined) {
          this.#mode = mode;
          decided |= DECIDED_MODE;
        }
      }
    }
    if (url === "")
      throw new $Error("Failed to construct 'Request': url is required.");
    var parsed;
    try {
      parsed = new $URL(url);
    } catch {
      throw codedError($TypeError, "ERR_INVALID_URL", "Failed to construct 'Request': Invalid URL \"" + url + "\"");
    }
    this.#url = urlHref.@call(parsed);
    if (isBlobHref(this.#url))
      weakMapSet.@call(blobEntries, this, urlOwner !== null && urlOwner.#url === this.#url ? weakMapGet.@call(blobEntries, urlOwner) : resolveBlobEntry(parsed, this.#url));
    if (hasBody && body.kind !== BODY_NULL && (this.#method === "GET" || this.#method === "HEAD"))
      throw new $TypeError("Request with GET/HEAD method cannot have body.");
    this.#body = body;
    if (body.kind !== BODY_NULL) {
      var type = headerContentType(body);
      if (type !== "") {
        var headerList = this.#headerList();
        if (headerList.getKnown("content-type") === null)
          headerList.setKnown("content-type", type);
      }
    }
  }

  // A served request keeps its header lines as they came until something reads them.
  #headerList() {
    var headers = this.#headers;
    if (headers === null)
      this.#headers = headers = new HeaderList();
    else if (isArray(headers))
      this.#headers = headers = headerListOfFlat(headers);
    return headers;
  }

  #copyFrom(source, keptURL) {
    if (bodyUsed(source.#body))
      throw new $TypeError("Cannot construct a Request with a Request object that has already been used.");
    this.#body = cloneBody(source.#body);
    if (keptURL !== null) {
      var parsed = new $URL(keptURL);
      this.#url = urlHref.@call(parsed);
      if (isBlobHref(this.#url))
        weakMapSet.@call(blobEntries, this, resolveBlobEntry(parsed, this.#url));
    } else {
      this.#url = source.#url;
      if (isBlobHref(this.#url))
        weakMapSet.@call(blobEntries, this, weakMapGet.@call(blobEntries, source));
    }
    this.#headers = source.#headers === null ? null : source.#headerList().copy();
    this.#method = source.#method;
    this.#redirect = source.#redirect;
    this.#cache = source.#cache;
    this.#mode = source.#mode;
    this.#keepalive = source.#keepalive;
    this.#signal = source.#signal;
  }

  static isRequest(value) {
    return isObject(value) && #url in value;
  }

  // A request the server received: its URL is already absolute and its headers already checked.
  static makeServed(url, method, headers, body, served) {
    var request = new KivRequest(kMakeRequest);
    request.#url = url;
    request.#method = method;
    request.#headers = headers;
    request.#body = body;
    request.#served = served;
    return request;
  }

  static servedOf(value) {
    return isObject(value) && #url in value ? value.#served : null;
  }

  // The client went away: the request's signal aborts (made now when nobody asked for it yet).
  static abortServed(request, reason) {
    if (request.#signal === null) {
      request.#controller = new $AbortController();
      request.#signal = request.#controller.signal;
    }
    if (request.#controller !== null)
      request.#controller.abort(reason);
  }

  static bodyOf(value) {
    return isObject(value) && #url in value ? value.#body : undefined;
  }

  // The blob a request's blob: URL named when it was made, while the URL is still its own.
  static blobEntryOf(request, href) {
    return request.#url === href ? weakMapGet.@call(blobEntries, request) : undefined;
  }

  static typeOf(request) {
    var type = request.#headers === null ? null : request.#headerList().getKnown("content-type");
    if (type === null && request.#body.kind === BODY_BLOB)
      type = bodyContentType(request.#body);
    return type;
  }

  get method() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "method");
    return this.#method;
  }

  get url() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "url");
    return this.#url;
  }

  get headers() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "headers");
    if (this.#headersObject === null)
      this.#headersObject = wrapList(this.#headerList());
    return this.#headersObject;
  }

  get signal() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "signal");
    if (this.#signal === null) {
      this.#controller = new $AbortController();
      this.#signal = this.#controller.signal;
    }
    return this.#signal;
  }

  get redirect() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "redirect");
    return this.#redirect;
  }

  get cache() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "cache");
    return this.#cache;
  }

  get mode() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "mode");
    return this.#mode;
  }

  get credentials() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "credentials");
    return "include";
  }

  get destination() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "destination");
    return "";
  }

  get integrity() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "integrity");
    return "";
  }

  get referrerPolicy() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "referrerPolicy");
    return "";
  }

  get keepalive() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "keepalive");
    return this.#keepalive;
  }

  // Only a browser's navigations reload or walk the history.
  get isReloadNavigation() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "isReloadNavigation");
    return false;
  }

  get isHistoryNavigation() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "isHistoryNavigation");
    return false;
  }

  get referrer() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "referrer");
    var value = this.#headers === null ? null : this.#headerList().getKnown("referrer");
    return value === null ? "" : value;
  }

  get body() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "body");
    if (this.#bodyCache === undefined)
      this.#bodyCache = bodyStream(this.#body);
    return this.#bodyCache;
  }

  get bodyUsed() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "bodyUsed");
    return bodyUsed(this.#body);
  }

  clone() {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "clone");
    return cloneRequestAs(this, Request);
  }

  static cloneAs(request, Constructor) {
    var unusable = unusableBodyError(request.#body);
    if (unusable !== null)
      throw unusable;
    var copy = new Constructor(request);
    if (request.#body.kind === BODY_STREAM && request.#bodyCache !== undefined)
      request.#bodyCache = request.#body.value;
    return copy;
  }

  [inspectCustom](depth, options, inspect) {
    if (!isObject(this) || !(#url in this))
      throw invalidThis("Request", "inspect");
    var shown = {
      method: this.#method,
      url: this.#url,
      headers: this.headers,
      destination: "",
      referrer: this.referrer,
      referrerPolicy: "",
      mode: this.#mode,
      credentials: "include",
      cache: this.#cache,
      redirect: this.#redirect,
      integrity: "",
      keepalive: this.#keepalive,
      isReloadNavigation: false,
      isHistoryNavigation: false,
      signal: this.signal,
    };
    return inspectFields("Request", shown, options, inspect, 2);
  }
}

isRequest = Request.isRequest;
var makeServedRequest = Request.makeServed;
var servedOf = Request.servedOf;
var abortServedRequest = Request.abortServed;
var cloneRequestAs = Request.cloneAs;
delete Request.makeServed;
delete Request.servedOf;
delete Request.abortServed;
delete Request.cloneAs;

var cookieBinding = null;
var objectCreate = Object.create;
var objectGetPrototypeOf = Object.getPrototypeOf;
var objectAssign = Object.assign;
var objectHasOwn = Object.hasOwn;

// The requests the server hands to its handlers: a Request with the request's cookies (made on
// first read and written into the response as Set-Cookie headers) and a clone that copies them.
class KivRequest extends Request {
  #cookies = null;

  // A request the server handed over, or a clone of one.
  static isKivRequest(value) {
    return isObject(value) && #cookies in value;
  }

  get cookies() {
    if (!isObject(this) || !(#cookies in this))
      throw invalidThis("Request", "cookies");
    if (this.#cookies === null) {
      if (cookieBinding === null)
        cookieBinding = @lazy(cookie_binding);
      var header = this.headers.get("cookie");
      this.#cookies = cookieBinding.fromHeader(header === null ? "" : header);
      var served = servedOf(this);
      if (served !== null)
        served.cookies = this.#cookies;
    }
    return this.#cookies;
  }

  clone() {
    if (!isObject(this) || !(#cookies in this))
      throw invalidThis("Request", "clone");
    var copy = cloneRequestAs(this, KivRequest);
    if (this.#cookies !== null)
      copy.#cookies = cookieBinding.copy(this.#cookies);
    if (objectHasOwn(this, "params")) {
      var params = this.params;
      copy.params = isObject(params) ? objectAssign(objectCreate(objectGetPrototypeOf(params)), params) : params;
    }
    return copy;
  }
}
objectDefineProperty(KivRequest.prototype, "cookies", { __proto__: null, enumerable: false, configurable: false });
var isKivRequest = KivRequest.isKivRequest;
delete KivRequest.isKivRequest;
var requestBodyOf = Request.bodyOf;
var requestTypeOf = Request.typeOf;
var requestBlobEntryOf = Request.blobEntryOf;
delete Request.isRequest;
delete Request.bodyOf;
delete Request.typeOf;
delete Request.blobEntryOf;
defineBodyMembers(Request.prototype, "Request", requestBodyOf, requestTypeOf);

// ---- Response ----

var nullBodyStatus = [101, 103, 204, 205, 304];
var redirectStatus = [301, 302, 303, 307, 308];

function statusRangeError(status) {
  return new $RangeError("The status provided (" + status + ") must be 101 or in the range of [200, 599]");
}

// Reads a ResponseInit (or a Request or Response given as one) into `fields`.
function readResponseInit(init, fields) {
  if (isRequest(init)) {
    fields.headers = listOfRequest(init).copy();
    return;
  }
  if (isResponse(init)) {
    var other = responseState(init);
    fields.headers = other.scriptHeaderList().copy();
    fields.status = other.status;
    fields.statusText = other.statusText;
    fields.method = other.method;
    return;
  }
  var headers = init.headers;
  var status = init.status;
  var statusText = init.statusText;
  var method = init.method;
  if (headers !== undefined)
    fields.headers = headersFromInit(headers);
  if (status !== undefined) {
    var code = unsignedShort(status);
    if (!(code === 101 || (code >= 200 && code <= 599)))
      throw statusRangeError(code);
    fields.status = code;
  }
  if (statusText !== undefined)
    fields.statusText = toStr(statusText);
  if (method !== undefined)
    fields.method = normalizeMethod(method);
}

// WebIDL's unsigned short: the number truncated, modulo 2^16.
function unsignedShort(value) {
  var number = $Number(value);
  if (number !== number || number === 1 / 0 || number === -1 / 0)
    return 0;
  number = number < 0 ? -mathFloor(-number) : mathFloor(number);
  number = number % 65536;
  return number < 0 ? number + 65536 : number;
}

function listOfRequest(request) {
  return listOf(request.headers);
}

function makeResponseFields() {
  return { headers: null, status: 200, statusText: "", method: "GET", url: "", redirected: false };
}

var kMake = Symbol("make");

// Framework rendering (the development server's React framework): the slot holds the framework's
// AsyncLocalStorage while a framework app is served, and `wrapElement` makes a response given a
// React element renderable as that element.
var frameworkSlot = { __proto__: null, storage: undefined, wrapElement: null };
var reactElementSymbols = [Symbol.for("react.transitional.element"), Symbol.for("react.element")];

function isReactElement(value) {
  if (!isObject(value))
    return false;
  var tag = value.$$typeof;
  return tag === reactElementSymbols[0] || tag === reactElementSymbols[1];
}

// The framework's request store of the render this call runs in, checked for `api`; undefined
// outside a framework render (the slot is set for the whole life of the server, and its other
// handlers answer as any server's do).
function frameworkStore(api) {
  var storage = frameworkSlot.storage;
  if (storage === undefined || storage === null)
    return undefined;
  if (!isObject(storage))
    throw new $Error("store value must be an object");
  var getStore = storage.getStore;
  if (getStore === undefined)
    throw new $Error("store value must have a \"getStore\" field");
  if (typeof getStore !== "function")
    throw new $Error("\"getStore\" must be a function");
  var store = getStore.@call(storage);
  if (store === undefined || store === null)
    return undefined;
  var streaming = store.streaming;
  if (streaming === undefined)
    throw new $Error("store value must have a \"streaming\" field");
  if (typeof streaming !== "boolean")
    throw new $Error("\"streaming\" field must be a boolean");
  if (streaming)
    throw new $Error("\"" + api + "\" is not available when `export const streaming = true`");
  return store;
}

class Response {
  #body;
  #bodyCache = undefined;
  #status = 200;
  #statusText = "";
  #headers = null;
  #headersObject = null;
  // A string body's Content-Type goes into the headers when a script first reads them: a response
  // nobody asks the headers of allocates none, and the server writes its own type for it.
  #textBody = false;
  #method = "GET";
  #url = "";
  #redirected = false;
  #type = "default";
  // -1: an ordinary response; 0: a React element (#frameworkElement), 1: a framework redirect,
  // 2: a framework render of another route.
  #frameworkKind = -1;
  #frameworkElement = undefined;

  constructor(body = undefined, init = undefined) {
    if (body === kMake) {
      this.#body = init;
      return;
    }
    if (isReactElement(body)) {
      frameworkStore("new Response(<jsx />, { ... })");
      this.#frameworkKind = 0;
      this.#frameworkElement = body;
      // The element is rendered, not written: the response itself has no body.
      body = undefined;
    }
    var fields = makeResponseFields();
    if (init !== undefined && init !== null) {
      if (!isObject(init))
        throw codedError($TypeError, "ERR_INVALID_ARG_TYPE", "Failed to construct 'Response': The provided body value is not of type 'ResponseInit'");
      readResponseInit(init, fields);
    }
    var record = body === undefined || body === null ? makeBody(BODY_NULL, null) : responseBodyFromValue(body);
    if (record.kind !== BODY_NULL) {
      for (var i = 0; i < nullBodyStatus.length; i++) {
        if (nullBodyStatus[i] === fields.status)
          throw new $TypeError("Response constructor: Invalid response status code " + fields.status);
      }
    }
    this.#body = record;
    this.#status = fields.status;
    this.#statusText = fields.statusText;
    this.#headers = fields.headers;
    this.#method = fields.method;
    if (this.#frameworkKind === 0 && frameworkSlot.wrapElement !== null)
      frameworkSlot.wrapElement(this.#frameworkElement, this, fields);
    if (isTextBody(record))
      this.#textBody = true;
    else if (record.kind === BODY_BLOB && !record.ofBytes) {
      var type = bodyContentType(record);
      if (type !== "") {
        var list = this.#headerList();
        if (list.getKnown("content-type") === null)
          list.setKnown("content-type", type);
      }
    }
  }

  #headerList() {
    if (this.#headers === null)
      this.#headers = new HeaderList();
    return this.#headers;
  }

  // The headers as scripts see them.
  #scriptHeaderList() {
    var list = this.#headerList();
    if (this.#textBody) {
      this.#textBody = false;
      if (list.getKnown("content-type") === null)
        list.setKnown("content-type", textContentType);
    }
    return list;
  }

  static make(body, fields) {
    var response = new Response(kMake, body);
    response.#status = fields.status;
    response.#statusText = fields.statusText;
    response.#headers = fields.headers;
    response.#method = fields.method;
    response.#url = fields.url;
    response.#redirected = fields.redirected;
    return response;
  }

  static isResponse(value) {
    return isObject(value) && #status in value;
  }

  static state(response) {
    var self = response;
    return {
      __proto__: null,
      method: response.#method,
      headers: response.#headers,
      headerList() {
        return self.#headerList();
      },
      scriptHeaderList() {
        return self.#scriptHeaderList();
      },
      url: response.#url,
      body: response.#body,
      status: response.#status,
      statusText: response.#statusText,
    };
  }

  static bodyOf(value) {
    return isObject(value) && #status in value ? value.#body : undefined;
  }

  // What the server writes of a response, into `out` (one record the server reuses).
  static serverFields(response, out) {
    out.status = response.#status;
    out.headers = response.#headers;
    out.body = response.#body;
    return out;
  }

  static typeOf(response) {
    var type = response.#headers === null ? null : response.#headers.getKnown("content-type");
    if ((type === null || type === "") && response.#body.kind === BODY_BLOB && !response.#body.ofBytes)
      type = bodyContentType(response.#body);
    return type;
  }

  static setError(response) {
    response.#type = "error";
    response.#status = 0;
    response.#headerList().guard = 1;
  }

  static json(data = undefined, init = undefined) {
    var fields = makeResponseFields();
    var body = makeBody(BODY_EMPTY, null);
    if (arguments.length >= 1) {
      if (data === undefined || typeof data === "symbol" || typeof data === "function")
        throw new $TypeError("Value is not JSON serializable");
      if (typeof data === "bigint")
        throw new $TypeError("Do not know how to serialize a BigInt");
      var text = jsonStringify(data);
      if (text !== undefined && text.length !== 0)
        body = makeBody(BODY_STRING, text);
    }
    if (init !== undefined && init !== null) {
      if (typeof init === "number") {
        var status = init !== init ? 0 : init | 0;
        fields.status = status < 0 ? 0 : status > 65535 ? 65535 : status;
      } else if (isObject(init)) {
        readResponseInit(init, fields);
      }
    }
    if (fields.headers === null)
      fields.headers = new HeaderList();
    if (fields.headers.getKnown("content-type") === null)
      fields.headers.setKnown("content-type", "application/json;charset=utf-8");
    return makeResponse(body, fields);
  }

  static redirect(url = undefined, status = undefined) {
    var fields = makeResponseFields();
    fields.status = 302;
    var location = arguments.length >= 1 ? toStr(url) : "";
    if (status !== undefined && status !== null) {
      if (typeof status === "number") {
        var code = status !== status ? 0 : status | 0;
        if (!isRedirectStatus(code))
          throw new $RangeError("Failed to execute 'redirect' on 'Response': Invalid status code");
        fields.status = code;
      } else if (isObject(status)) {
        fields.status = 200;
        readResponseInit(status, fields);
        if (fields.status !== 200 && !isRedirectStatus(fields.status))
          throw new $RangeError("Failed to execute 'redirect' on 'Response': Invalid status code");
      }
    }
    if (fields.headers === null)
      fields.headers = new HeaderList();
    fields.headers.set("Location", location);
    var response = makeResponse(makeBody(BODY_EMPTY, null), fields);
    if (frameworkStore("Response.redirect") !== undefined)
      response.#frameworkKind = 1;
    return response;
  }

  // Inside a framework render: render the route of `path` in place of this one.
  static render(path = undefined) {
    if (frameworkStore("Response.render") === undefined)
      throw new $Error("Response.render() is only available in the Kiv dev server");
    if (typeof path !== "string" && !(path instanceof $String))
      throw new $Error("Response.render() path must be a string");
    var fields = makeResponseFields();
    fields.headers = new HeaderList();
    fields.headers.set("Location", toStr(path));
    var response = makeResponse(makeBody(BODY_EMPTY, null), fields);
    response.#frameworkKind = 2;
    return response;
  }

  static frameworkKindOf(value) {
    return isObject(value) && #status in value ? value.#frameworkKind : -1;
  }

  static frameworkElementOf(value) {
    return isObject(value) && #status in value ? value.#frameworkElement : undefined;
  }

  static error() {
    var response = makeResponse(makeBody(BODY_EMPTY, null), makeResponseFields());
    setResponseError(response);
    return response;
  }

  get status() {
    if (!isObject(this) || !(#status in this))
      throw invalidThis("Response", "status");
    return this.#status;
  }

  get statusText() {
    if (!isObject(this) || !(#status in this))
      throw invalidThis("Response", "statusText");
    return this.#statusText;
  }

  get ok() {
    if (!isObject(this) || !(#status in this))
      throw invalidThis("Response", "ok");
    return this.#status >= 200 && this.#status <= 299;
  }

  get headers() {
    if (!isObject(this) || !(#status in this))
      throw invalidThis("Response", "headers");
    if (this.#headersObject === null)
      this.#headersObject = wrapList(this.#scriptHeaderList());
    return this.#headersObject;
  }

  get type() {
    if (!isObject(this) || !(#status in this))
      throw invalidThis("Response", "type");
    return this.#type;
  }

  get url() {
    if (!isObject(this) || !(#status in this))
      throw invalidThis("Response", "url");
    return this.#url;
  }

  get redirected() {
    if (!isObject(this) || !(#status in this))
      throw invalidThis("Response", "redirected");
    return this.#redirected;
  }

  get body() {
    if (!isObject(this) || !(#status in this))
      throw invalidThis("Response", "body");
    if (this.#bodyCache === undefined)
      this.#bodyCache = bodyStream(this.#body);
    return this.#bodyCache;
  }

  get bodyUsed() {
    if (!isObject(this) || !(#status in this))
      throw invalidThis("Response", "bodyUsed");
    return bodyUsed(this.#body);
  }

  clone() {
    if (!isObject(this) || !(#status in this))
      throw invalidThis("Response", "clone");
    var unusable = unusableBodyError(this.#body);
    if (unusable !== null)
      throw unusable;
    var copy = new Response(kMake, cloneBody(this.#body));
    copy.#status = this.#status;
    copy.#statusText = this.#statusText;
    copy.#method = this.#method;
    copy.#url = this.#url;
    copy.#redirected = this.#redirected;
    copy.#type = this.#type;
    copy.#textBody = this.#textBody;
    copy.#headers = this.#headers === null ? null : this.#headers.copy();
    if (this.#body.kind === BODY_STREAM && this.#bodyCache !== undefined)
      this.#bodyCache = this.#body.value;
    return copy;
  }

  [inspectCustom](depth, options, inspect) {
    if (!isObject(this) || !(#status in this))
      throw invalidThis("Response", "inspect");
    var shown = {
      status: this.#status,
      statusText: this.#statusText,
      headers: this.headers,
      // Shown without turning the body into a stream: the byte stream it would be.
      body: this.#bodyCache !== undefined ? this.#bodyCache : this.#body.kind === BODY_NULL ? null : unmadeBodyView(this.bodyUsed),
      bodyUsed: this.bodyUsed,
      ok: this.ok,
      redirected: this.#redirected,
      type: this.#type,
      url: this.#url,
    };
    return inspectFields("Response", shown, options, inspect, 2);
  }
}

isResponse = Response.isResponse;
responseState = Response.state;
var makeResponse = Response.make;
var responseBodyOf = Response.bodyOf;
var responseServerFields = Response.serverFields;
delete Response.serverFields;
var responseTypeOf = Response.typeOf;
var setResponseError = Response.setError;
delete Response.isResponse;
delete Response.state;
delete Response.make;
delete Response.bodyOf;
delete Response.typeOf;
delete Response.setError;
var frameworkKindOf = Response.frameworkKindOf;
var frameworkElementOf = Response.frameworkElementOf;
delete Response.frameworkKindOf;
delete Response.frameworkElementOf;
defineBodyMembers(Response.prototype, "Response", responseBodyOf, responseTypeOf);

function isRedirectStatus(code) {
  for (var i = 0; i < redirectStatus.length; i++) {
    if (redirectStatus[i] === code)
      return true;
  }
  return false;
}

// ---- fetch ----

// The native HTTP client (request, abort, write, end, pause), made on first use.
var httpClient = null;
function client() {
  if (httpClient === null)
    httpClient = @lazy(node_http_client);
  return httpClient;
}
var $DOMException = typeof DOMException === "function" ? DOMException : undefined;
var processEnv = null;
function environment() {
  if (processEnv === null)
    processEnv = require("node:process").env;
  return processEnv;
}

var EVENT_HEAD = 1;
var EVENT_DATA = 2;
var EVENT_END = 3;
var EVENT_ERROR = 4;
var EVENT_DRAIN = 5;
var EVENT_CERTIFICATE = 6;

var FLAG_REDIRECT_MANUAL = 1;
var FLAG_REDIRECT_ERROR = 2;
var FLAG_NO_DECOMPRESS = 4;
var FLAG_NO_TIMEOUT = 8;
var FLAG_NO_KEEPALIVE = 16;
var FLAG_REJECT_UNAUTHORIZED = 32;
var FLAG_STREAMED_BODY = 64;
var FLAG_CHUNKED_BODY = 128;
var FLAG_VERBOSE_HEADERS = 256;
var FLAG_VERBOSE_CURL = 512;
var FLAG_CHECK_IDENTITY = 1024;
var FLAG_PRECONNECT = 2048;
var FLAG_HTTP2 = 4096;
var FLAG_HTTP3 = 8192;
var FLAG_HTTP1 = 32768;

var verboseSuffix = ". For more information, pass `verbose: true` in the second argument to fetch()";
var connectionMessages = {
  __proto__: null,
  ConnectionClosed: "The socket connection was closed unexpectedly" + verboseSuffix,
  FailedToOpenSocket: "Was there a typo in the url or port?",
  TooManyRedirects: "The response redirected too many times" + verboseSuffix,
  ConnectionRefused: "Unable to connect. Is the computer able to access the url?",
  RedirectURLInvalid: "Redirect URL in Location header is invalid.",
};
var certificateMessages = {
  __proto__: null,
  UNABLE_TO_GET_ISSUER_CERT: "unable to get issuer certificate",
  UNABLE_TO_GET_CRL: "unable to get certificate CRL",
  UNABLE_TO_DECRYPT_CERT_SIGNATURE: "unable to decrypt certificate's signature",
  UNABLE_TO_DECRYPT_CRL_SIGNATURE: "unable to decrypt CRL's signature",
  UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: "unable to decode issuer public key",
  CERT_SIGNATURE_FAILURE: "certificate signature failure",
  CRL_SIGNATURE_FAILURE: "CRL signature failure",
  CERT_NOT_YET_VALID: "certificate is not yet valid",
  CRL_NOT_YET_VALID: "CRL is not yet valid",
  CERT_HAS_EXPIRED: "certificate has expired",
  CRL_HAS_EXPIRED: "CRL has expired",
  ERROR_IN_CERT_NOT_BEFORE_FIELD: "format error in certificate's notBefore field",
  ERROR_IN_CERT_NOT_AFTER_FIELD: "format error in certificate's notAfter field",
  ERROR_IN_CRL_LAST_UPDATE_FIELD: "format error in CRL's lastUpdate field",
  ERROR_IN_CRL_NEXT_UPDATE_FIELD: "format error in CRL's nextUpdate field",
  OUT_OF_MEM: "out of memory",
  DEPTH_ZERO_SELF_SIGNED_CERT: "self signed certificate",
  SELF_SIGNED_CERT_IN_CHAIN: "self signed certificate in certificate chain",
  UNABLE_TO_GET_ISSUER_CERT_LOCALLY: "unable to get local issuer certificate",
  UNABLE_TO_VERIFY_LEAF_SIGNATURE: "unable to verify the first certificate",
  CERT_CHAIN_TOO_LONG: "certificate chain too long",
  CERT_REVOKED: "certificate revoked",
  INVALID_CA: "invalid CA certificate",
  INVALID_NON_CA: "invalid non-CA certificate (has CA markings)",
  PATH_LENGTH_EXCEEDED: "path length constraint exceeded",
  PROXY_PATH_LENGTH_EXCEEDED: "proxy path length constraint exceeded",
  PROXY_CERTIFICATES_NOT_ALLOWED: "proxy certificates not allowed, please set the appropriate flag",
  INVALID_PURPOSE: "unsupported certificate purpose",
  CERT_UNTRUSTED: "certificate not trusted",
  CERT_REJECTED: "certificate rejected",
  APPLICATION_VERIFICATION: "application verification failure",
  SUBJECT_ISSUER_MISMATCH: "subject issuer mismatch",
  AKID_SKID_MISMATCH: "authority and subject key identifier mismatch",
  AKID_ISSUER_SERIAL_MISMATCH: "authority and issuer serial number mismatch",
  KEYUSAGE_NO_CERTSIGN: "key usage does not include certificate signing",
  UNABLE_TO_GET_CRL_ISSUER: "unable to get CRL issuer certificate",
  UNHANDLED_CRITICAL_EXTENSION: "unhandled critical extension",
  KEYUSAGE_NO_CRL_SIGN: "key usage does not include CRL signing",
  KEYUSAGE_NO_DIGITAL_SIGNATURE: "key usage does not include digital signature",
  UNHANDLED_CRITICAL_CRL_EXTENSION: "unhandled critical CRL extension",
  INVALID_EXTENSION: "invalid or inconsistent certificate extension",
  INVALID_POLICY_EXTENSION: "invalid or inconsistent certificate policy extension",
  NO_EXPLICIT_POLICY: "no explicit policy",
  DIFFERENT_CRL_SCOPE: "Different CRL scope",
  UNSUPPORTED_EXTENSION_FEATURE: "Unsupported extension feature",
  UNNESTED_RESOURCE: "RFC 3779 resource not subset of parent's resources",
  PERMITTED_VIOLATION: "permitted subtree violation",
  EXCLUDED_VIOLATION: "excluded subtree violation",
  SUBTREE_MINMAX: "name constraints minimum and maximum not supported",
  UNSUPPORTED_CONSTRAINT_TYPE: "unsupported name constraint type",
  UNSUPPORTED_CONSTRAINT_SYNTAX: "unsupported or invalid name constraint syntax",
  UNSUPPORTED_NAME_SYNTAX: "unsupported or invalid name syntax",
  CRL_PATH_VALIDATION_ERROR: "CRL path validation error",
  SUITE_B_INVALID_VERSION: "Suite B: certificate version invalid",
  SUITE_B_INVALID_ALGORITHM: "Suite B: invalid public key algorithm",
  SUITE_B_INVALID_CURVE: "Suite B: invalid ECC curve",
  SUITE_B_INVALID_SIGNATURE_ALGORITHM: "Suite B: invalid signature algorithm",
  SUITE_B_LOS_NOT_ALLOWED: "Suite B: curve not allowed for this LOS",
  SUITE_B_CANNOT_SIGN_P_384_WITH_P_256: "Suite B: cannot sign P-384 with P-256",
  HOSTNAME_MISMATCH: "Hostname mismatch",
  EMAIL_MISMATCH: "Email address mismatch",
  IP_ADDRESS_MISMATCH: "IP address mismatch",
  INVALID_CALL: "Invalid certificate verification context",
  STORE_LOOKUP: "Issuer certificate lookup error",
  NAME_CONSTRAINTS_WITHOUT_SANS: "Issuer has name constraints but leaf has no SANs",
  UNKNOWN_CERTIFICATE_VERIFICATION_ERROR: "unknown certificate verification error",
};

function domException(message, name) {
  return new $DOMException(message, name);
}

// The error a failed request rejects with, by the client's failure name.
function fetchFailure(name, path) {
  if (name === "Timeout")
    return domException("The operation timed out.", "TimeoutError");
  if (name === "Aborted")
    return domException("The operation was aborted.", "AbortError");
  if (name === "RequestBodyNotReusable")
    return new $TypeError("Request body is a ReadableStream and cannot be replayed for this redirect");
  var message = connectionMessages[name];
  if (message === undefined)
    message = certificateMessages[name];
  if (message === undefined)
    message = name + " fetching \"" + path + "\"" + verboseSuffix;
  var error = new $Error(message);
  var fixed = { __proto__: null, writable: true, enumerable: true, configurable: false, value: undefined };
  fixed.value = name === "ConnectionClosed" ? "ECONNRESET" : name;
  objectDefineProperty(error, "code", fixed);
  fixed.value = path;
  objectDefineProperty(error, "path", fixed);
  fixed.value = 0;
  objectDefineProperty(error, "errno", fixed);
  return error;
}

function invalidArgValue(message) {
  return codedError($TypeError, "ERR_INVALID_ARG_VALUE", message);
}

// A flag option: a boolean, or a number (0 after truncation is false); anything else is absent.
function flagValue(value) {
  if (typeof value === "boolean")
    return value;
  if (typeof value === "number")
    return (value | 0) !== 0 || (value >= 1 || value <= -1);
  return undefined;
}

// The object on `object`'s prototype chain that holds the property `name`, or null.
function ownerOf(object, name) {
  for (var holder = object; holder !== null; holder = objectGetPrototypeOf(holder)) {
    if (hasOwn.@call(holder, name))
      return holder;
  }
  return null;
}

// An option from `init`, else from the fallback object.
function optionOf(init, fallback, name) {
  var value = init === undefined ? undefined : init[name];
  if (value === undefined && fallback !== undefined)
    value = fallback[name];
  return value;
}

var protocolNames = "\"http2\", \"h2\", \"http3\", \"h3\", \"http1.1\" or \"h1\"";

// Flat [name, value, ...] of a header list in its own order, names as given.
function flatHeaders(list) {
  var flat = [];
  if (list === null)
    return flat;
  for (var entry of mapValues.@call(list.map)) {
    if (entry.key === "set-cookie")
      continue;
    @putByValDirect(flat, flat.length, entry.name);
    @putByValDirect(flat, flat.length, entry.value);
  }
  for (var i = 0; i < list.cookies.length; i++) {
    @putByValDirect(flat, flat.length, "Set-Cookie");
    @putByValDirect(flat, flat.length, list.cookies[i]);
  }
  return flat;
}

function headerListOf(value) {
  if (isHeaders(value))
    return listOf(value);
  var list = new HeaderList();
  fillHeaders(list, value);
  return list;
}

// no_proxy / NO_PROXY: whether `host` (or `hostWithPort`) is excluded from proxying.
function isNoProxy(env, host, hostWithPort) {
  var value = env.no_proxy;
  if (value === undefined || value === "")
    value = env.NO_PROXY;
  if (value === undefined || value === "" || value === "\"\"" || value === "''" || host === "")
    return false;
  host = stringToLowerCase.@call(host);
  hostWithPort = stringToLowerCase.@call(hostWithPort);
  var entries = value.split(",");
  for (var i = 0; i < entries.length; i++) {
    var entry = stringToLowerCase.@call(entries[i].trim());
    if (entry === "")
      continue;
    if (entry === "*")
      return true;
    if (stringSlice.@call(entry, 0, 1) === ".")
      entry = stringSlice.@call(entry, 1);
    var bracket = stringIndexOf.@call(entry, "]:");
    var colon = stringIndexOf.@call(entry, ":");
    var withPort = bracket >= 0 || (colon >= 0 && stringIndexOf.@call(entry, ":", colon + 1) < 0);
    if (withPort) {
      if (entry === hostWithPort)
        return true;
    } else if (entry === host || (host.length > entry.length && stringSlice.@call(host, host.length - entry.length - 1) === "." + entry)) {
      return true;
    }
  }
  return false;
}

// The proxy the environment names for a URL, or undefined.
function environmentProxy(url) {
  var env = environment();
  var plain = url.protocol === "http:";
  var value = plain ? env.http_proxy : env.https_proxy;
  if (value === undefined || value === "")
    value = plain ? env.HTTP_PROXY : env.HTTPS_PROXY;
  if (value === undefined || value === "" || value === "\"\"" || value === "''")
    return undefined;
  if (isNoProxy(env, url.hostname, url.host))
    return undefined;
  return value;
}

// KIV_CONFIG_VERBOSE_FETCH: "1" or "true" print heads, "curl" the request as a curl command.
var verboseDefault;
function defaultVerbose() {
  if (verboseDefault === undefined) {
    var value = environment().KIV_CONFIG_VERBOSE_FETCH;
    verboseDefault = value === "1" || value === "true" ? FLAG_VERBOSE_HEADERS : value === "curl" ? FLAG_VERBOSE_CURL : 0;
  }
  return verboseDefault;
}

function defaultRejectUnauthorized() {
  var value = environment().NODE_TLS_REJECT_UNAUTHORIZED;
  return !(value === "0" || value === "false");
}

var nullBodyStatuses = nullBodyStatus;

// data: URLs: the payload, percent- or base64-decoded, as a Blob of the declared type.
function fetchDataURL(text) {
  var comma = stringIndexOf.@call(text, ",");
  if (comma < 0)
    return rejected(new $Error("failed to fetch the data URL"));
  var header = stringSlice.@call(text, 5, comma);
  var payload = stringSlice.@call(text, comma + 1);
  var hash = stringIndexOf.@call(payload, "#");
  if (hash >= 0)
    payload = stringSlice.@call(payload, 0, hash);
  var parts = header.split(";");
  var isBase64 = false;
  if (parts.length > 1 && stringToLowerCase.@call(parts[parts.length - 1].trim()) === "base64") {
    isBase64 = true;
    parts.pop();
  }
  var type = trimHTTPWhitespace(parts.join(";"));
  if (type === "" || stringSlice.@call(type, 0, 1) === ";")
    type = "text/plain" + type + (type === "" ? ";charset=US-ASCII" : "");
  var bytes;
  try {
    var decoded = $Buffer.from(decodeURIComponentBytes(payload), "latin1");
    if (isBase64) {
      var compact = stringReplace.@call(decoded.toString("latin1"), /[\t\n\f\r ]/g, "");
      if (compact.length % 4 === 0 && compact.length > 0 && compact[compact.length - 1] === "=") {
        compact = stringReplace.@call(compact, /==?$/, "");
      }
      if (compact.length % 4 === 1 || !regExpTest.@call(/^[A-Za-z0-9+/]*$/, compact))
        return rejected(new $Error("failed to fetch the data URL"));
      bytes = $Buffer.from(compact, "base64");
    } else {
      bytes = decoded;
    }
  } catch (error) {
    return rejected(new $Error("failed to fetch the data URL"));
  }
  var fields = makeResponseFields();
  fields.url = text;
  var blob = new $Blob([bytes], { type: stringToLowerCase.@call(type) });
  var body = makeBody(BODY_BLOB, blob);
  fields.headers = new HeaderList();
  fields.headers.setKnown("content-type", type);
  return resolved(makeResponse(body, fields));
}

// Percent-decoding to latin1 text, one character per byte (invalid escapes stay as they are).
function decodeURIComponentBytes(text) {
  return stringReplace.@call(text, /%([0-9A-Fa-f]{2})/g, function (match, hex) {
    return $String.fromCharCode(parseInt(hex, 16));
  });
}

// A request made with a blob: URL names its blob when it is made, as the URL standard's parser
// resolves the URL: revoking the URL later does not change what the request fetches. The blob (null
// when nothing was there) is kept here, beside the request, so other requests carry nothing more.
var blobEntries = new WeakMap();
var resolveObjectURL = null;

function isBlobHref(href) {
  return stringCharCodeAt.@call(href, 0) === 98 && stringSlice.@call(href, 0, 5) === "blob:";
}

// The blob an object URL names now (the key is the URL without its fragment), or null.
function resolveBlobEntry(parsed, href) {
  var hash = urlHash.@call(parsed);
  var key = hash === "" ? href : stringSlice.@call(href, 0, href.length - hash.length);
  if (key.length !== 41)
    return undefined;
  if (resolveObjectURL === null)
    resolveObjectURL = require("node:buffer").resolveObjectURL;
  var blob = resolveObjectURL(key);
  return blob === undefined ? null : blob;
}

// entry: the blob the request's URL named when the request was made (undefined: look it up now).
function fetchBlobURL(href, entry) {
  var id = stringSlice.@call(href, 5);
  var blob = entry === undefined ? require("node:buffer").resolveObjectURL(href) : entry;
  if (blob === undefined || blob === null)
    return rejected(invalidArgValue("Failed to resolve blob:" + id));
  var fields = makeResponseFields();
  fields.url = "blob:" + id;
  var type = blobType.@call(blob);
  if (type !== "") {
    fields.headers = new HeaderList();
    fields.headers.setKnown("content-type", type);
  }
  return resolved(makeResponse(makeBody(BODY_BLOB, blob), fields));
}

// file: URLs: the file is read when the body is; a missing file fails the read, not the fetch.
function fetchFileURL(url) {
  var path = decodeURIComponent(url.pathname);
  if (path === "" || stringSlice.@call(path, 0, 1) !== "/") {
    var nodePath = require("node:path");
    var main = require("node:process").argv[1];
    path = nodePath.resolve(main === undefined ? "." : nodePath.dirname(main), path);
  }
  var fields = makeResponseFields();
  fields.url = path;
  var fs = require("node:fs");
  var stream = new $ReadableStream({
    type: "bytes",
    start(controller) {
      fs.promises.readFile(path).then(function (bytes) {
        if (bytes.length > 0)
          controller.enqueue(new $Uint8Array(bytes.buffer, bytes.byteOffset, bytes.length));
        controller.close();
      }, function (error) {
        controller.error(error);
      });
    },
  });
  var type = typeOfFileName(path);
  if (type !== "" && type !== undefined) {
    fields.headers = new HeaderList();
    fields.headers.setKnown("content-type", type);
  }
  return resolved(makeResponse(makeBody(BODY_STREAM, stream), fields));
}

// One request in flight: the native id, the promise's functions and, once the head came, the
// response body stream's controller.
// A literal, not `new` of a function: built-in functions have no prototype of their own, so `new`
// takes the engine's slow path.
function makeFetchRun(resolve, reject, signal) {
  return {
    id: 0,
    checkServerIdentity: null,
    resolve,
    reject,
    signal,
    onAbort: undefined,
    controller: null,
    settled: false,
    done: false,
    uploadWaiter: null,
    // Cancels the request body's stream when the request fails while it is being sent.
    cancelUpload: null,
  };
}

function stopWatching(run) {
  if (run.onAbort !== undefined) {
    run.signal.removeEventListener("abort", run.onAbort);
    run.onAbort = undefined;
  }
}

function finishRun(run, error) {
  if (run.done)
    return;
  run.done = true;
  stopWatching(run);
  if (run.uploadWaiter !== null) {
    var waiter = run.uploadWaiter;
    run.uploadWaiter = null;
    waiter();
  }
  if (error !== undefined) {
    if (!run.settled) {
      run.settled = true;
      run.reject(error);
    } else if (run.controller !== null) {
      try {
        run.controller.error(error);
      } catch (ignored) {}
    }
    if (run.cancelUpload !== null)
      run.cancelUpload(error);
  }
}

function responseHeaderList(flat) {
  var list = new HeaderList();
  for (var i = 0; i + 1 < flat.length; i += 2)
    list.append(flat[i], flat[i + 1]);
  return list;
}

function onClientEvent(run, event, a, b, c, d, e, f, g) {
  if (run.done)
    return;
  switch (event) {
  case EVENT_HEAD: {
    var status = a;
    var fields = makeResponseFields();
    fields.status = status;
    fields.statusText = b;
    fields.headers = responseHeaderList(c);
    fields.url = d;
    fields.redirected = e;
    var bytes = f;
    var complete = g;
    var body;
    var nullBody = false;
    for (var i = 0; i < nullBodyStatuses.length; i++) {
      if (nullBodyStatuses[i] === status)
        nullBody = true;
    }
    if (complete || nullBody) {
      body = bytes === undefined ? makeBody(nullBody ? BODY_NULL : BODY_EMPTY, null) : makeBody(BODY_BYTES, bytes);
      if (nullBody && bytes === undefined)
        body = makeBody(BODY_NULL, null);
    } else {
      var id = run.id;
      var stream = new $ReadableStream({
        type: "bytes",
        start(controller) {
          run.controller = controller;
          if (bytes !== undefined && bytes.length > 0)
            controller.enqueue(bytes);
        },
        pull(controller) {
          client().pause(id, false);
        },
        cancel(reason) {
          run.controller = null;
          finishRun(run, undefined);
          client().abort(id);
        },
      }, { highWaterMark: 1048576 });
      body = makeBody(BODY_STREAM, stream);
    }
    run.settled = true;
    var response = makeResponse(body, fields);
    run.resolve(response);
    if (complete || nullBody)
      finishRun(run, undefined);
    return;
  }
  case EVENT_DATA: {
    var controller = run.controller;
    if (controller === null)
      return;
    enqueueOwnedChunk(controller, a);
    if (controller.desiredSize <= 0)
      client().pause(run.id, true);
    return;
  }
  case EVENT_END: {
    var ending = run.controller;
    run.controller = null;
    finishRun(run, undefined);
    if (ending !== null) {
      try {
        ending.close();
        var request = ending.byobRequest;
        if (request)
          request.respond(0);
      } catch (ignored) {}
    }
    return;
  }
  case EVENT_ERROR: {
    var signal = run.signal;
    var error = signal !== null && signal.aborted ? signal.reason : fetchFailure(a, b);
    finishRun(run, error);
    return;
  }
  case EVENT_CERTIFICATE: {
    // checkServerIdentity(hostname, certificate): an Error returned or thrown refuses the server.
    var refusal;
    try {
      var X509Certificate = require("node:crypto").X509Certificate;
      var outcome = run.checkServerIdentity.@call(undefined, b, new X509Certificate(a));
      if (outcome instanceof $Error)
        refusal = outcome;
    } catch (error) {
      if (error instanceof $Error)
        refusal = error;
    }
    if (refusal !== undefined) {
      client().abort(run.id);
      finishRun(run, refusal);
    } else {
      client().resume(run.id);
    }
    return;
  }
  case EVENT_DRAIN: {
    if (run.uploadWaiter !== null) {
      var waiter = run.uploadWaiter;
      run.uploadWaiter = null;
      waiter();
    }
    return;
  }
  }
}

// Sends a ReadableStream request body chunk by chunk, waiting for the client when its buffer fills.
async function pumpRequestBody(run, stream) {
  var reader;
  try {
    reader = stream.getReader();
  } catch (error) {
    client().abort(run.id);
    finishRun(run, error);
    return;
  }
  run.cancelUpload = function (reason) {
    run.cancelUpload = null;
    promiseThen.@call(reader.cancel(reason), undefined, function () {});
  };
  try {
    for (;;) {
      if (run.done)
        return;
      var result = await reader.read();
      if (run.done)
        return;
      if (result.done) {
        client().end(run.id);
        return;
      }
      var chunk = result.value;
      if (typeof chunk === "string")
        chunk = utf8Encode(chunk);
      else if (chunk instanceof $ArrayBuffer)
        chunk = new $Uint8Array(chunk);
      else if (!ArrayBufferIsView(chunk))
        throw new $TypeError("Request body stream chunks must be bytes");
      var buffered = client().write(run.id, chunk);
      if (buffered > 0) {
        await new $Promise(function (resolve) {
          run.uploadWaiter = resolve;
        });
      }
    }
  } catch (error) {
    if (!run.done) {
      client().abort(run.id);
      finishRun(run, error);
    }
    if (run.cancelUpload !== null)
      run.cancelUpload(error);
  }
}

function fetch(input, init = undefined) {
  if (arguments.length === 0)
    return rejected(codedError($TypeError, "ERR_MISSING_ARGS", "fetch() expects a string but received no arguments."));
  var request = isRequest(input) ? input : undefined;
  // A subclass's instance (or one whose prototype changed) is read through its properties: its
  // url, and its options after the init's.
  var fallback = request !== undefined && objectGetPrototypeOf(request) !== Request.prototype ? request : undefined;
  var text;
  if (fallback !== undefined) {
    text = fallback.url;
    text = text === undefined ? "" : toStr(text);
  } else if (request !== undefined)
    text = request.url;
  else if (typeof input === "string")
    text = input;
  else
    text = toStr(input);
  if (text === "")
    return rejected(codedError($TypeError, "ERR_INVALID_URL", "fetch() URL must not be a blank string."));
  if (stringSlice.@call(text, 0, 5) === "data:")
    return fetchDataURL(text);
  var url;
  try {
    url = new $URL(text);
  } catch (error) {
    return rejected(codedError($TypeError, "ERR_INVALID_URL", "fetch() URL is invalid"));
  }
  var href = urlHref.@call(url);
  if (!isObject(init))
    init = undefined;

  // Options, in this order.
  var method = optionOf(init, fallback, "method");
  var methodText;
  if (method === null || method === "" || method === undefined)
    method = request !== undefined ? request.method : "GET";
  else {
    methodText = toStr(method);
    var known = mapGet.@call(methodNames, methodText);
    method = known === undefined ? "GET" : known;
  }
  if (url.protocol === "s3:") {
    // An S3 object is fetched through the https URL presigned for this method, under the
    // environment's S3 settings merged with init.s3.
    try {
      url = new $URL(@lazy(s3_fetch_url)(href, methodText !== undefined ? stringToUpperCase.@call(methodText) : method, init === undefined ? undefined : init.s3));
    } catch (error) {
      return rejected(error);
    }
    href = urlHref.@call(url);
  }
  var flags = 0;
  var decompress = flagValue(optionOf(init, fallback, "decompress"));
  if (decompress === false)
    flags |= FLAG_NO_DECOMPRESS;
  var redirectLimit = 127;
  var maxRedirects = optionOf(init, fallback, "maxRedirects");
  if (maxRedirects !== undefined && maxRedirects !== null) {
    if (typeof maxRedirects !== "number" || !(maxRedirects >= 0) || maxRedirects === Infinity || mathFloor(maxRedirects) !== maxRedirects)
      throw new $Error("fetch: 'maxRedirects' must be a non-negative integer");
    redirectLimit = maxRedirects > 126 ? 126 : maxRedirects;
  }
  var rejectUnauthorized = defaultRejectUnauthorized();
  var tls = undefined;
  var tlsOption = init === undefined ? undefined : init.tls;
  if (!isObject(tlsOption) && fallback !== undefined)
    tlsOption = fallback.tls;
  var checkServerIdentity = null;
  if (isObject(tlsOption)) {
    var reject = flagValue(tlsOption.rejectUnauthorized);
    if (reject !== undefined)
      rejectUnauthorized = reject;
    var check = tlsOption.checkServerIdentity;
    if (typeof check === "function")
      checkServerIdentity = check;
    tls = tlsOption;
  }
  if (rejectUnauthorized)
    flags |= FLAG_REJECT_UNAUTHORIZED;
  if (rejectUnauthorized && checkServerIdentity !== null)
    flags |= FLAG_CHECK_IDENTITY;
  var unix = optionOf(init, fallback, "unix");
  unix = typeof unix === "string" && unix.length > 0 ? unix : undefined;
  var protocol = optionOf(init, fallback, "protocol");
  if (typeof protocol === "string" && protocol !== "http2" && protocol !== "h2" && protocol !== "http3" && protocol !== "h3" && protocol !== "http1.1" && protocol !== "h1")
    throw new $Error("fetch: 'protocol' must be " + protocolNames);
  if (protocol === "http2" || protocol === "h2")
    flags |= FLAG_HTTP2;
  if (protocol === "http3" || protocol === "h3")
    flags |= FLAG_HTTP3;
  if (protocol === "http1.1" || protocol === "h1")
    flags |= FLAG_HTTP1;
  var timeout = flagValue(optionOf(init, fallback, "timeout"));
  if (timeout === false)
    flags |= FLAG_NO_TIMEOUT;
  var redirect = init !== undefined ? readEnumeration(init, "redirect", redirectValues, redirectList) : undefined;
  if (redirect === undefined)
    redirect = request !== undefined ? request.redirect : "follow";
  if (redirect === "manual")
    flags |= FLAG_REDIRECT_MANUAL;
  else if (redirect === "error")
    flags |= FLAG_REDIRECT_ERROR;
  // A subclass inherits Request's keepalive getter, the fetch standard's flag (false unless asked):
  // only a keepalive of its own turns connection reuse off.
  var keepalive = init === undefined ? undefined : init.keepalive;
  if (keepalive === undefined && fallback !== undefined && ownerOf(fallback, "keepalive") !== Request.prototype)
    keepalive = fallback.keepalive;
  keepalive = flagValue(keepalive);
  if (keepalive === false)
    flags |= FLAG_NO_KEEPALIVE;
  var verbose = optionOf(init, fallback, "verbose");
  if (verbose === true)
    flags |= FLAG_VERBOSE_HEADERS;
  else if (verbose === "curl")
    flags |= FLAG_VERBOSE_CURL;
  else if (verbose !== false)
    flags |= defaultVerbose();
  var proxy = optionOf(init, fallback, "proxy");
  var proxyText = undefined;
  var proxyHeaders = undefined;
  if (typeof proxy === "string") {
    if (proxy.length > 0)
      proxyText = proxy;
  } else if (isObject(proxy)) {
    var proxyURL = proxy.url;
    if (proxyURL !== undefined && proxyURL !== null) {
      if (typeof proxyURL !== "string" || proxyURL.length === 0)
        return rejected(invalidArgValue("fetch() proxy.url must be a non-empty string"));
      proxyText = proxyURL;
      var givenProxyHeaders = proxy.headers;
      if (givenProxyHeaders !== undefined && givenProxyHeaders !== null)
        proxyHeaders = flatHeaders(headerListOf(givenProxyHeaders));
    }
  }
  var signal = optionOf(init, fallback, "signal");
  if (!(signal instanceof $AbortSignal))
    signal = request !== undefined ? request.signal : null;

  // Body, then headers.
  var bodyValue = init === undefined ? undefined : init.body;
  var record;
  if (bodyValue !== undefined)
    record = bodyFromValue(bodyValue);
  else if (request !== undefined) {
    record = requestBodyOf(request);
    if (bodyUsed(record))
      throw codedError($TypeError, "ERR_BODY_ALREADY_USED", "Request body already used");
  } else
    record = makeBody(BODY_NULL, null);
  var headersValue = init === undefined ? undefined : init.headers;
  var list = null;
  if (headersValue !== undefined) {
    list = headerListOf(headersValue);
    if (isHeaders(headersValue) && list.map.size === 0 && list.cookies.length === 0)
      list = null;
  } else if (request !== undefined) {
    list = listOf(request.headers);
    if (list.map.size === 0 && list.cookies.length === 0)
      list = null;
  }
  var upgraded = false;
  if (list !== null) {
    var upgrade = list.get("upgrade");
    if (upgrade !== null && upgrade !== "h2" && upgrade !== "h2c")
      upgraded = true;
  }
  var contentType = headerContentType(record);
  var flat = flatHeaders(list);
  if (contentType !== "" && (list === null || list.getKnown("content-type") === null)) {
    @putByValDirect(flat, flat.length, "Content-Type");
    @putByValDirect(flat, flat.length, contentType);
  }

  if (proxyText !== undefined && unix !== undefined)
    return rejected(invalidArgValue("fetch() cannot use a proxy with a unix socket."));
  var scheme = url.protocol;
  if (scheme === "blob:") {
    // The fragment is not part of the object URL, and a blob answers GET only.
    var hash = urlHash.@call(url);
    var key = hash === "" ? href : stringSlice.@call(href, 0, href.length - hash.length);
    if (key.length === 41) {
      if (method !== "GET" || (methodText !== undefined && stringToUpperCase.@call(methodText) !== "GET"))
        return rejected(new $TypeError("fetch() of a blob: URL supports only GET, not " + (methodText !== undefined ? methodText : method)));
      return fetchBlobURL(key, request !== undefined ? requestBlobEntryOf(request, href) : undefined);
    }
  }
  if (scheme === "file:")
    return fetchFileURL(url);
  if (scheme !== "http:" && scheme !== "https:")
    return rejected(invalidArgValue("protocol must be http:, https: or s3:"));

  var payload = null;
  var streamBody = null;
  switch (record.kind) {
  case BODY_STRING:
    payload = record.value;
    break;
  case BODY_BYTES:
    payload = record.value;
    break;
  case BODY_BLOB:
    payload = blobWindowBytes(record.value);
    break;
  case BODY_STREAM:
    if (record.reading || isDisturbed(record.value))
      throw codedError($TypeError, "ERR_BODY_ALREADY_USED", "Request body already used");
    streamBody = record.value;
    break;
  }
  var hasContent = streamBody !== null || (payload !== null && payload.length > 0);
  if (hasContent && !upgraded && (method === "GET" || method === "HEAD" || method === "OPTIONS" || method === "TRACE"))
    return rejected(invalidArgValue("fetch() request with GET/HEAD/OPTIONS method cannot have body."));
  if (streamBody !== null) {
    flags |= FLAG_STREAMED_BODY;
    if (list === null || (list.getKnown("content-length") === null))
      flags |= FLAG_CHUNKED_BODY;
  }

  if (proxyText === undefined) {
    if (unix === undefined)
      proxyText = environmentProxy(url);
  } else if (isNoProxy(environment(), url.hostname, url.host)) {
    proxyText = undefined;
    proxyHeaders = undefined;
  }

  if (signal !== null && signal.aborted)
    return rejected(signal.reason);
  var resolveRun, rejectRun;
  var promise = new $Promise(function (resolve, reject) {
    resolveRun = resolve;
    rejectRun = reject;
  });
  var run = makeFetchRun(resolveRun, rejectRun, signal);
  run.checkServerIdentity = checkServerIdentity;
  var id = client().request(method, href, flat, payload, flags, redirectLimit, proxyText, proxyHeaders, tls, unix,
    function (event, a, b, c, d, e, f, g) {
      onClientEvent(run, event, a, b, c, d, e, f, g);
    });
  if (id === 0)
    return rejected(codedError($TypeError, "ERR_INVALID_URL", "fetch() URL is invalid"));
  if (id === -1)
    return rejected(invalidArgValue("fetch() proxy URL is invalid"));
  run.id = id;
  if (signal !== null && !run.done) {
    run.onAbort = function () {
      client().abort(run.id);
      finishRun(run, signal.reason);
    };
    signal.addEventListener("abort", run.onAbort);
  }
  if (streamBody !== null) {
    record.reading = true;
    pumpRequestBody(run, streamBody);
  }
  return promise;
}

// fetch.preconnect(url): opens a connection to the URL's origin ahead of the first request.
var portPattern = /^\+?[0-9](?:_?[0-9])*$/;
function preconnect(url) {
  if (arguments.length === 0)
    throw codedError($TypeError, "ERR_MISSING_ARGS", "fetch.preconnect requires 1 argument, but only 0 present.");
  var text = toStr(url);
  if (text === "")
    throw codedError($TypeError, "ERR_INVALID_ARG_TYPE", "fetch() URL must not be a blank string.");
  // Split as written: scheme, host and port text (a WHATWG parse would drop a default port).
  var schemeEnd = stringIndexOf.@call(text, "://");
  var scheme = schemeEnd < 0 ? "" : stringSlice.@call(text, 0, schemeEnd);
  if (scheme !== "http" && scheme !== "https" && scheme !== "s3")
    throw new $Error("URL must be HTTP or HTTPS");
  var authority = stringSlice.@call(text, schemeEnd + 3);
  var end = authority.search(/[\/?#]/);
  if (end >= 0)
    authority = stringSlice.@call(authority, 0, end);
  var at = stringLastIndexOf.@call(authority, "@");
  if (at >= 0)
    authority = stringSlice.@call(authority, at + 1);
  var colon = stringLastIndexOf.@call(authority, ":");
  var hasPort = colon >= 0 && colon > stringLastIndexOf.@call(authority, "]");
  var host = hasPort ? stringSlice.@call(authority, 0, colon) : authority;
  if (host === "")
    throw codedError($TypeError, "ERR_INVALID_ARG_TYPE", "fetch() URL must not be a blank string.");
  var portText = hasPort ? stringSlice.@call(authority, colon + 1) : "";
  var port = regExpTest.@call(portPattern, portText) ? $Number(stringReplace.@call(stringReplace.@call(portText, "+", ""), /_/g, "")) : 0;
  if (!(port >= 1 && port <= 65535))
    throw new $Error("Invalid port");
  if (scheme === "s3")
    return undefined;
  var flags = FLAG_PRECONNECT | (defaultRejectUnauthorized() ? FLAG_REJECT_UNAUTHORIZED : 0);
  client().request("GET", scheme + "://" + host + ":" + port + "/", [], null, flags, 0, undefined, undefined, undefined, undefined, undefined);
  return undefined;
}
objectDefineProperty(fetch, "preconnect", { __proto__: null, value: preconnect, writable: true, configurable: true });

// ---- Class shapes ----

// What inspection shows of an object: its fields, under the class's name.
var viewPrototypes = new $Map();
function inspectView(name, fields) {
  var prototype = mapGet.@call(viewPrototypes, name);
  if (prototype === undefined) {
    // util.inspect names a view by its class, the console by its tag.
    prototype = { [name]: class {} }[name].prototype;
    objectDefineProperty(prototype, SymbolToStringTag, { __proto__: null, value: name });
    mapSet.@call(viewPrototypes, name, prototype);
  }
  var view = { __proto__: prototype };
  var keys = reflectOwnKeys(fields);
  for (var i = 0; i < keys.length; i++) {
    if (typeof keys[i] !== "symbol")
      @putByValDirect(view, keys[i], fields[keys[i]]);
  }
  return view;
}

// The view as node's undici makes it: the name, then the fields inspected at the caller's whole
// depth (`nullDepth` standing for an unlimited one), not one level less, so a Headers or a Request
// past the depth still shows in full. Called without inspect's arguments, the view object itself.
function inspectFields(name, fields, options, inspect, nullDepth) {
  if (typeof inspect !== "function" || !isObject(options))
    return inspectView(name, fields);
  var shown = {};
  var keys = reflectOwnKeys(fields);
  for (var i = 0; i < keys.length; i++) {
    if (typeof keys[i] !== "symbol")
      @putByValDirect(shown, keys[i], fields[keys[i]]);
  }
  var inner = {};
  keys = reflectOwnKeys(options);
  for (var k = 0; k < keys.length; k++)
    inner[keys[k]] = options[keys[k]];
  if (inner.depth === undefined || inner.depth === null)
    inner.depth = nullDepth;
  return name + " " + inspect(shown, inner);
}

function unmadeBodyView(used) {
  return inspectView("ReadableStream", { locked: used, state: used ? "closed" : "readable", supportsBYOB: true });
}

function finishClass(constructor, tag, iterable) {
  var prototype = constructor.prototype;
  var names = reflectOwnKeys(prototype);
  for (var i = 0; i < names.length; i++) {
    var name = names[i];
    if (name === "constructor" || typeof name === "symbol")
      continue;
    var descriptor = objectGetOwnPropertyDescriptor(prototype, name);
    if (descriptor.get !== undefined && (name === "count" || name === "length"))
      continue;
    descriptor.enumerable = true;
    objectDefineProperty(prototype, name, descriptor);
  }
  if (iterable)
    objectDefineProperty(prototype, SymbolIterator, { __proto__: null, value: prototype.entries, writable: true, configurable: true });
  objectDefineProperty(prototype, SymbolToStringTag, { __proto__: null, value: tag, configurable: true });
}

finishClass(Headers, "Headers", true);
finishClass(FormData, "FormData", true);
finishClass(Request, "Request", false);
finishClass(Response, "Response", false);

// The constructors scripts see: called without `new` they throw ERR_ILLEGAL_CONSTRUCTOR; with it
// (or through a subclass) they build the class's instance for the new target.
var reflectConstruct = Reflect.construct;
function publicConstructor(Impl, name, length) {
  var fail = function () {
    return codedError($TypeError, "ERR_ILLEGAL_CONSTRUCTOR", "Use `new " + name + "(...)` instead of `" + name + "(...)`");
  };
  var constructor = @functionFromText("Impl", "construct", "fail",
    // Constructed as itself with up to two arguments (nearly every call), the class is constructed
    // directly, without an arguments object and a reflective construct.
    "return function " + name + "(a, b) { if (new.target === undefined) throw fail();" +
    " if (new.target === " + name + ") { switch (arguments.length) { case 0: return new Impl(); case 1: return new Impl(a); case 2: return new Impl(a, b); } }" +
    " return construct(Impl, arguments, new.target); };")(Impl, reflectConstruct, fail);
  objectDefineProperty(constructor, "length", { __proto__: null, value: length, configurable: true });
  objectDefineProperty(constructor, "prototype", { __proto__: null, value: Impl.prototype, writable: false, enumerable: false, configurable: false });
  objectDefineProperty(Impl.prototype, "constructor", { __proto__: null, value: constructor, writable: true, configurable: true });
  var statics = reflectOwnKeys(Impl);
  for (var i = 0; i < statics.length; i++) {
    var key = statics[i];
    if (key !== "length" && key !== "name" && key !== "prototype")
      objectDefineProperty(constructor, key, objectGetOwnPropertyDescriptor(Impl, key));
  }
  return constructor;
}

// What Kiv.serve needs of these classes (internal:serve), out of reach of scripts.
var serverParts = {
  __proto__: null,
  frameworkSlot,
  frameworkKindOf,
  frameworkElementOf,
  HeaderList,
  HeaderEntry,
  headerListOfFlat,
  makeBody,
  BODY_NULL,
  BODY_EMPTY,
  BODY_STRING,
  BODY_BYTES,
  BODY_BLOB,
  BODY_STREAM,
  BODY_USED,
  makeServedRequest,
  servedOf,
  isKivRequest,
  abortServedRequest,
  isRequest,
  isResponse,
  responseState,
  responseServerFields,
  responseBodyOf,
  responseTypeOf,
  bodyContentType,
  bodyFromValue,
  // And what the native hook of WebAssembly.compileStreaming calls.
  wasmResponseSource,
  wasmReadStream,
};

// WebAssembly.compileStreaming's source (the native hook calls these): the bytes of a body already
// in memory, else the body's stream, which wasmReadStream feeds to the compiler. Node's checks,
// in node's order.
function wasmResponseError(message) {
  return codedError($TypeError, "ERR_WEBASSEMBLY_RESPONSE", "WebAssembly response " + message);
}

function wasmResponseSource(source) {
  if (!isResponse(source))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "source", "an instance of Response or an Promise resolving to Response", source);
  var type = responseTypeOf(source);
  if (type !== "application/wasm")
    throw wasmResponseError("has unsupported MIME type '" + type + "'");
  var status = source.status;
  if (status < 200 || status > 299)
    throw wasmResponseError("has status code " + status);
  var body = responseBodyOf(source);
  if (bodyUsed(body))
    throw wasmResponseError("body has already been used");
  ownBytesBody(body);
  switch (body.kind) {
  case BODY_NULL:
  case BODY_EMPTY:
    return new $Uint8Array(0);
  case BODY_STRING:
  case BODY_BYTES:
    var bytes = body.kind === BODY_STRING ? utf8Encode(body.value) : body.value;
    body.kind = BODY_USED;
    body.value = null;
    return bytes;
  }
  var stream = bodyStream(body);
  body.reading = true;
  return stream;
}

function ignoreRejection() {}

// `this` is the native streaming compiler: every chunk goes to it as it arrives.
async function wasmReadStream(stream) {
  var reader;
  try {
    reader = streamGetReader.@call(stream);
    for (;;) {
      var result = await readerRead.@call(reader);
      if (result.done)
        break;
      this.addBytes(result.value);
    }
  } catch (error) {
    this.fail(error);
    // A chunk the compiler refused: the rest of the body is not wanted.
    if (reader !== undefined)
      promiseThen.@call(readerCancel.@call(reader, error), undefined, ignoreRejection);
    return;
  }
  this.finalize();
}

var HeadersConstructor = publicConstructor(Headers, "Headers", 0);
var FormDataConstructor = publicConstructor(FormData, "FormData", 0);
var RequestConstructor = publicConstructor(Request, "Request", 1);
var ResponseConstructor = publicConstructor(Response, "Response", 0);
ResponseConstructor.@undiciServerParts = serverParts;

objectDefineProperty(Headers.prototype, inspectCustom, {
  __proto__: null,
  value: function (depth, options, inspect) {
    return inspectFields("Headers", this.toJSON(), options, inspect, depth);
  },
  configurable: true,
  writable: true,
});

objectDefineProperty(FormData.prototype, inspectCustom, {
  __proto__: null,
  value: function (depth, options, inspect) {
    return inspectFields("FormData", this.toJSON(), options, inspect, depth);
  },
  configurable: true,
  writable: true,
});

// The WebSocket and event classes come on first read, so a fetch does not load their modules; the
// first read leaves a plain value in place of the getter.
var socketClasses = null;
function socketClass(exports, name, index) {
  socketClasses ??= classes.socketClasses();
  var value = socketClasses[index];
  objectDefineProperty(exports, name, { __proto__: null, value, writable: true, enumerable: true, configurable: true });
  return value;
}

export default {
  fetch: fetch,
  Response: ResponseConstructor,
  Request: RequestConstructor,
  Headers: HeadersConstructor,
  FormData: FormDataConstructor,
  File: $File,
  URL: $URL,
  AbortSignal: $AbortSignal,
  URLSearchParams: $URLSearchParams,
  get WebSocket() { return socketClass(this, "WebSocket", 0); },
  get CloseEvent() { return socketClass(this, "CloseEvent", 1); },
  get ErrorEvent() { return socketClass(this, "ErrorEvent", 2); },
  get MessageEvent() { return socketClass(this, "MessageEvent", 3); },
}
