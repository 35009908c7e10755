// Browser-compatible texts of the Node fallback modules that this build carries, as ES modules.
// They are kept as plain text (the program is built without Zstandard).

#include "resolver/node_fallbacks.h"

#include <string_view>

#include "punycode_fallback.inc"

namespace kiv::resolver {

std::optional<std::string_view> node_fallback_source(std::string_view name)
{
    if (name == "assert")
        return std::string_view(R"kivjs(import { inspect } from "node:util";

export class AssertionError extends Error {
  constructor(options = {}) {
    const { message, actual, expected, operator } = options;
    super(message ?? `${inspect(actual)} ${operator} ${inspect(expected)}`);
    this.name = "AssertionError";
    this.code = "ERR_ASSERTION";
    this.actual = actual;
    this.expected = expected;
    this.operator = operator;
    this.generatedMessage = message === undefined;
  }
}

function fail_(actual, expected, message, operator, defaultMessage) {
  if (message instanceof Error) throw message;
  throw new AssertionError({ message: message ?? defaultMessage, actual, expected, operator });
}

function isDeepEqual(a, b, strict, memo) {
  if (strict ? Object.is(a, b) : a == b || (a !== a && b !== b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (strict && Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
  const tagA = Object.prototype.toString.call(a), tagB = Object.prototype.toString.call(b);
  if (tagA !== tagB) return false;
  if (a instanceof Date && b instanceof Date) {
    if (a.getTime() !== b.getTime()) return false;
  } else if (a instanceof RegExp && b instanceof RegExp) {
    if (String(a) !== String(b) || a.lastIndex !== b.lastIndex) return false;
  } else if (a instanceof Error && b instanceof Error) {
    if (a.message !== b.message || a.name !== b.name) return false;
  } else if (ArrayBuffer.isView(a)) {
    if (a.byteLength !== b.byteLength) return false;
    const x = new Uint8Array(a.buffer, a.byteOffset, a.byteLength), y = new Uint8Array(b.buffer, b.byteOffset, b.byteLength);
    for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
  } else if (strict && (a instanceof Number || a instanceof String || a instanceof Boolean)) {
    if (!Object.is(a.valueOf(), b.valueOf())) return false;
  }
  memo ??= new Map();
  const seen = memo.get(a);
  if (seen === b) return true;
  memo.set(a, b);
  if (a instanceof Map) {
    if (a.size !== b.size) return false;
    for (const [key, value] of a) if (!b.has(key) || !isDeepEqual(value, b.get(key), strict, memo)) return false;
    return true;
  }
  if (a instanceof Set) {
    if (a.size !== b.size) return false;
    outer: for (const value of a) {
      if (b.has(value)) continue;
      if (typeof value === "object" && value !== null) {
        for (const other of b) if (isDeepEqual(value, other, strict, memo)) continue outer;
      }
      return false;
    }
    return true;
  }
  const keysA = Object.keys(a), keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  for (const key of keysA) {
    if (!Object.prototype.hasOwnProperty.call(b, key)) return false;
    if (!isDeepEqual(a[key], b[key], strict, memo)) return false;
  }
  if (strict) {
    const symbolsA = Object.getOwnPropertySymbols(a).filter(s => Object.prototype.propertyIsEnumerable.call(a, s));
    const symbolsB = Object.getOwnPropertySymbols(b).filter(s => Object.prototype.propertyIsEnumerable.call(b, s));
    if (symbolsA.length !== symbolsB.length) return false;
    for (const s of symbolsA) if (!isDeepEqual(a[s], b[s], strict, memo)) return false;
  }
  return true;
}

export function ok(value, message) {
  if (!value) fail_(value, true, message, "==", arguments.length === 0 ? "No value argument passed to `assert.ok()`"
                                                                       : "The expression evaluated to a falsy value");
}
export function equal(actual, expected, message) {
  if (!(actual == expected || (actual !== actual && expected !== expected)))
    fail_(actual, expected, message, "==", `${inspect(actual)} == ${inspect(expected)}`);
}
export function notEqual(actual, expected, message) {
  if (actual == expected || (actual !== actual && expected !== expected))
    fail_(actual, expected, message, "!=", `${inspect(actual)} != ${inspect(expected)}`);
}
export function strictEqual(actual, expected, message) {
  if (!Object.is(actual, expected))
    fail_(actual, expected, message, "strictEqual", `Expected values to be strictly equal:\n\n${inspect(actual)} !== ${inspect(expected)}\n`);
}
export function notStrictEqual(actual, expected, message) {
  if (Object.is(actual, expected))
    fail_(actual, expected, message, "notStrictEqual", `Expected "actual" to be strictly unequal to: ${inspect(expected)}`);
}
export function deepEqual(actual, expected, message) {
  if (!isDeepEqual(actual, expected, false))
    fail_(actual, expected, message, "deepEqual", `Expected values to be loosely deep-equal:\n\n${inspect(actual)}\n\nshould loosely deep-equal\n\n${inspect(expected)}`);
}
export function notDeepEqual(actual, expected, message) {
  if (isDeepEqual(actual, expected, false))
    fail_(actual, expected, message, "notDeepEqual", `"actual" and "expected" are loosely deep-equal:\n\n${inspect(actual)}`);
}
export function deepStrictEqual(actual, expected, message) {
  if (!isDeepEqual(actual, expected, true))
    fail_(actual, expected, message, "deepStrictEqual", `Expected values to be strictly deep-equal:\n${inspect(actual)}\n\nshould equal\n\n${inspect(expected)}`);
}
export function notDeepStrictEqual(actual, expected, message) {
  if (isDeepEqual(actual, expected, true))
    fail_(actual, expected, message, "notDeepStrictEqual", `Expected "actual" not to be strictly deep-equal to: ${inspect(expected)}`);
}

function matchesError(error, expected, message, fnName) {
  if (expected === undefined) return;
  if (typeof expected === "function") {
    if (expected.prototype !== undefined && error instanceof expected) return;
    if (Error.isPrototypeOf(expected) || expected === Error) fail_(error, expected, message, fnName, `The error is expected to be an instance of "${expected.name}".`);
    if (expected.call({}, error) === true) return;
    fail_(error, expected, message, fnName, `The ${expected.name ? `"${expected.name}" ` : ""}validation function is expected to return "true". Received false`);
  }
  if (expected instanceof RegExp) {
    if (expected.test(String(error))) return;
    fail_(error, expected, message, fnName, `The input did not match the regular expression ${expected}. Input:\n\n${inspect(String(error))}\n`);
  }
  if (typeof expected === "object" && expected !== null) {
    for (const key of Object.keys(expected)) {
      const want = expected[key], have = error?.[key];
      const same = want instanceof RegExp && typeof have === "string" ? want.test(have) : isDeepEqual(have, want, true);
      if (!same) fail_(error, expected, message, fnName, `Expected values to be strictly deep-equal: property "${key}"`);
    }
  }
}

const NO_EXCEPTION = Symbol("no exception");
function getError(fn) {
  try {
    fn();
  } catch (error) {
    return error;
  }
  return NO_EXCEPTION;
}
export function throws(fn, expected, message) {
  if (typeof expected === "string") {
    message = expected;
    expected = undefined;
  }
  const error = getError(fn);
  if (error === NO_EXCEPTION) fail_(undefined, expected, message, "throws", "Missing expected exception" + (message ? `: ${message}` : "."));
  matchesError(error, expected, message, "throws");
}
export function doesNotThrow(fn, expected, message) {
  const error = getError(fn);
  if (error !== NO_EXCEPTION) fail_(error, expected, typeof expected === "string" ? expected : message, "doesNotThrow", `Got unwanted exception.\nActual message: "${error?.message}"`);
}
export async function rejects(promiseOrFn, expected, message) {
  if (typeof expected === "string") {
    message = expected;
    expected = undefined;
  }
  let error = NO_EXCEPTION;
  try {
    await (typeof promiseOrFn === "function" ? promiseOrFn() : promiseOrFn);
  } catch (caught) {
    error = caught;
  }
  if (error === NO_EXCEPTION) fail_(undefined, expected, message, "rejects", "Missing expected rejection" + (message ? `: ${message}` : "."));
  matchesError(error, expected, message, "rejects");
}
export async function doesNotReject(promiseOrFn, expected, message) {
  try {
    await (typeof promiseOrFn === "function" ? promiseOrFn() : promiseOrFn);
  } catch (error) {
    fail_(error, expected, typeof expected === "string" ? expected : message, "doesNotReject", `Got unwanted rejection.\nActual message: "${error?.message}"`);
  }
}
export function match(string, regexp, message) {
  if (!(regexp instanceof RegExp)) throw new TypeError('The "regexp" argument must be an instance of RegExp.');
  if (typeof string !== "string" || !regexp.test(string))
    fail_(string, regexp, message, "match", `The input did not match the regular expression ${regexp}. Input:\n\n${inspect(string)}\n`);
}
export function doesNotMatch(string, regexp, message) {
  if (!(regexp instanceof RegExp)) throw new TypeError('The "regexp" argument must be an instance of RegExp.');
  if (typeof string !== "string" || regexp.test(string))
    fail_(string, regexp, message, "doesNotMatch", `The input was expected to not match the regular expression ${regexp}. Input:\n\n${inspect(string)}\n`);
}
export function ifError(value) {
  if (value !== null && value !== undefined) {
    if (value instanceof Error) throw value;
    throw new AssertionError({ message: `ifError got unwanted exception: ${inspect(value)}`, actual: value, expected: null, operator: "ifError" });
  }
}
export function fail(message = "Failed") {
  if (message instanceof Error) throw message;
  throw new AssertionError({ message, operator: "fail" });
}

export class CallTracker {
  #calls = [];
  calls(fn = () => {}, exact = 1) {
    const record = { fn, exact, actual: 0 };
    this.#calls.push(record);
    return function (...args) {
      record.actual++;
      return fn.apply(this, args);
    };
  }
  report() {
    return this.#calls
      .filter(c => c.actual !== c.exact)
      .map(c => ({ message: `Expected the ${c.fn.name || "fn"} function to be executed ${c.exact} time(s) but was executed ${c.actual} time(s).`,
                   actual: c.actual, expected: c.exact, operator: c.fn.name || "fn" }));
  }
  verify() {
    const problems = this.report();
    if (problems.length === 1) throw new AssertionError({ message: problems[0].message, operator: "verify" });
    if (problems.length > 1) throw new AssertionError({ message: "Functions were not called the expected number of times", operator: "verify" });
  }
}

function assert(value, message) {
  if (!value) fail_(value, true, message, "==", arguments.length === 0 ? "No value argument passed to `assert.ok()`"
                                                                       : "The expression evaluated to a falsy value");
}
Object.assign(assert, {
  AssertionError, CallTracker, ok, equal, notEqual, deepEqual, deepStrictEqual, notDeepEqual, notDeepStrictEqual,
  strictEqual, notStrictEqual, throws, doesNotThrow, rejects, doesNotReject, match, doesNotMatch, ifError, fail,
});
function strictAssert(value, message) {
  if (!value) fail_(value, true, message, "==", arguments.length === 0 ? "No value argument passed to `assert.ok()`"
                                                                       : "The expression evaluated to a falsy value");
}
Object.assign(strictAssert, assert, {
  equal: strictEqual, notEqual: notStrictEqual, deepEqual: deepStrictEqual, notDeepEqual: notDeepStrictEqual,
});
strictAssert.strict = strictAssert;
assert.strict = strictAssert;
export const strict = strictAssert;
export default assert;
)kivjs");
    if (name == "buffer")
        return std::string_view(R"kivjs(export const INSPECT_MAX_BYTES = 50;
export const kMaxLength = 2 ** 32;
export const kStringMaxLength = 2 ** 29 - 24;
export const constants = { MAX_LENGTH: kMaxLength, MAX_STRING_LENGTH: kStringMaxLength };

const encodingNames = new Map([
  ["utf8", "utf8"], ["utf-8", "utf8"], ["hex", "hex"], ["base64", "base64"], ["base64url", "base64url"],
  ["latin1", "latin1"], ["binary", "latin1"], ["ascii", "ascii"], ["ucs2", "utf16le"], ["ucs-2", "utf16le"],
  ["utf16le", "utf16le"], ["utf-16le", "utf16le"],
]);
function normalizeEncoding(encoding) {
  if (encoding === undefined || encoding === null) return "utf8";
  const found = encodingNames.get(String(encoding).toLowerCase());
  if (!found) throw new TypeError("Unknown encoding: " + encoding);
  return found;
}

const base64Chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const base64Lookup = new Int16Array(256).fill(-1);
for (let i = 0; i < 64; i++) base64Lookup[base64Chars.charCodeAt(i)] = i;
base64Lookup["-".charCodeAt(0)] = 62;
base64Lookup["_".charCodeAt(0)] = 63;

function encodeString(string, encoding) {
  switch (encoding) {
    case "utf8":
      return new TextEncoder().encode(string);
    case "hex": {
      const length = string.length >>> 1;
      const out = new Uint8Array(length);
      let i = 0;
      for (; i < length; i++) {
        const pair = string.substr(i * 2, 2);
        if (!/^[0-9a-fA-F]{2}$/.test(pair)) break;
        out[i] = parseInt(pair, 16);
      }
      return out.subarray(0, i);
    }
    case "base64":
    case "base64url": {
      const bytes = [];
      let bits = 0, value = 0;
      for (let i = 0; i < string.length; i++) {
        const digit = base64Lookup[string.charCodeAt(i) & 0xff];
        if (string.charCodeAt(i) > 0xff || digit < 0) {
          if (string[i] === "=") break;
          continue;
        }
        value = (value << 6) | digit;
        bits += 6;
        if (bits >= 8) {
          bits -= 8;
          bytes.push((value >> bits) & 0xff);
        }
      }
      return new Uint8Array(bytes);
    }
    case "latin1":
    case "ascii": {
      const out = new Uint8Array(string.length);
      for (let i = 0; i < string.length; i++) out[i] = string.charCodeAt(i) & 0xff;
      return out;
    }
    case "utf16le": {
      const out = new Uint8Array(string.length * 2);
      for (let i = 0; i < string.length; i++) {
        const code = string.charCodeAt(i);
        out[i * 2] = code & 0xff;
        out[i * 2 + 1] = code >> 8;
      }
      return out;
    }
  }
}

function decodeBytes(bytes, encoding) {
  switch (encoding) {
    case "utf8":
      return new TextDecoder().decode(bytes);
    case "hex":
      return Array.from(bytes, b => b.toString(16).padStart(2, "0")).join("");
    case "base64":
    case "base64url": {
      let out = "";
      const table = encoding === "base64" ? base64Chars : base64Chars.slice(0, 62) + "-_";
      let i = 0;
      for (; i + 2 < bytes.length; i += 3) {
        const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += table[n >> 18] + table[(n >> 12) & 63] + table[(n >> 6) & 63] + table[n & 63];
      }
      const left = bytes.length - i;
      if (left === 1) {
        const n = bytes[i] << 16;
        out += table[n >> 18] + table[(n >> 12) & 63] + (encoding === "base64" ? "==" : "");
      } else if (left === 2) {
        const n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += table[n >> 18] + table[(n >> 12) & 63] + table[(n >> 6) & 63] + (encoding === "base64" ? "=" : "");
      }
      return out;
    }
    case "latin1": {
      let out = "";
      for (let i = 0; i < bytes.length; i += 4096) out += String.fromCharCode(...bytes.subarray(i, i + 4096));
      return out;
    }
    case "ascii": {
      let out = "";
      for (let i = 0; i < bytes.length; i++) out += String.fromCharCode(bytes[i] & 0x7f);
      return out;
    }
    case "utf16le": {
      let out = "";
      for (let i = 0; i + 1 < bytes.length; i += 2) out += String.fromCharCode(bytes[i] | (bytes[i + 1] << 8));
      return out;
    }
  }
}

function checkOffset(buffer, offset, size) {
  if (!Number.isInteger(offset) || offset < 0 || offset + size > buffer.length)
    throw new RangeError(`The value of "offset" is out of range. It must be >= 0 and <= ${buffer.length - size}. Received ${offset}`);
}
function view(buffer) {
  return new DataView(buffer.buffer, buffer.byteOffset, buffer.byteLength);
}

export class Buffer extends Uint8Array {
  static from(value, encodingOrOffset, length) {
    if (typeof value === "string") return toBuffer(encodeString(value, normalizeEncoding(encodingOrOffset)));
    if (value instanceof ArrayBuffer || (typeof SharedArrayBuffer !== "undefined" && value instanceof SharedArrayBuffer)) {
      const offset = encodingOrOffset ?? 0;
      return new Buffer(value, offset, length ?? value.byteLength - offset);
    }
    if (ArrayBuffer.isView(value)) return toBuffer(new Uint8Array(value.buffer, value.byteOffset, value.byteLength).slice());
    if (value && typeof value === "object") {
      if (value.type === "Buffer" && Array.isArray(value.data)) return toBuffer(Uint8Array.from(value.data));
      if (typeof value.length === "number" || Array.isArray(value)) return toBuffer(Uint8Array.from(value, v => v & 0xff));
      if (typeof value.valueOf === "function" && value.valueOf() !== value) return Buffer.from(value.valueOf(), encodingOrOffset, length);
    }
    throw new TypeError("The first argument must be of type string or an instance of Buffer, ArrayBuffer, or Array or an Array-like Object.");
  }
  static alloc(size, fill, encoding) {
    const buffer = new Buffer(size);
    if (fill !== undefined && fill !== 0) buffer.fill(fill, 0, size, encoding);
    return buffer;
  }
  static allocUnsafe(size) {
    return new Buffer(size);
  }
  static allocUnsafeSlow(size) {
    return new Buffer(size);
  }
  static isBuffer(value) {
    return value instanceof Buffer;
  }
  static isEncoding(encoding) {
    return typeof encoding === "string" && encodingNames.has(encoding.toLowerCase());
  }
  static byteLength(value, encoding) {
    if (typeof value !== "string") return value.byteLength;
    switch (normalizeEncoding(encoding)) {
      case "hex":
        return value.length >>> 1;
      case "base64":
      case "base64url": {
        let n = value.length;
        if (n > 0 && value[n - 1] === "=") n--;
        if (n > 0 && value[n - 1] === "=") n--;
        return (n * 3) >>> 2;
      }
      case "latin1":
      case "ascii":
        return value.length;
      case "utf16le":
        return value.length * 2;
      default:
        return new TextEncoder().encode(value).length;
    }
  }
  static concat(list, totalLength) {
    const total = totalLength ?? list.reduce((sum, item) => sum + item.length, 0);
    const out = Buffer.alloc(total);
    let at = 0;
    for (const item of list) {
      if (at >= total) break;
      const part = item.subarray(0, Math.min(item.length, total - at));
      out.set(part, at);
      at += part.length;
    }
    return out;
  }
  static compare(a, b) {
    return a.compare(b);
  }
  toString(encoding, start = 0, end = this.length) {
    start = Math.max(0, start | 0);
    end = Math.min(this.length, end === undefined ? this.length : end | 0);
    if (end <= start) return "";
    return decodeBytes(this.subarray(start, end), normalizeEncoding(encoding));
  }
  toLocaleString(encoding, start, end) {
    return this.toString(encoding, start, end);
  }
  write(string, offset = 0, length, encoding) {
    if (typeof offset === "string") {
      encoding = offset;
      offset = 0;
    } else if (typeof length === "string") {
      encoding = length;
      length = undefined;
    }
    const bytes = encodeString(string, normalizeEncoding(encoding));
    const count = Math.min(bytes.length, length ?? this.length - offset, this.length - offset);
    this.set(bytes.subarray(0, count), offset);
    return count;
  }
  toJSON() {
    return { type: "Buffer", data: Array.from(this) };
  }
  equals(other) {
    return this.compare(other) === 0;
  }
  compare(target, targetStart = 0, targetEnd = target.length, sourceStart = 0, sourceEnd = this.length) {
    const a = this.subarray(sourceStart, sourceEnd), b = target.subarray(targetStart, targetEnd);
    const n = Math.min(a.length, b.length);
    for (let i = 0; i < n; i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
    return a.length === b.length ? 0 : a.length < b.length ? -1 : 1;
  }
  copy(target, targetStart = 0, sourceStart = 0, sourceEnd = this.length) {
    const part = this.subarray(sourceStart, Math.min(sourceEnd, sourceStart + (target.length - targetStart)));
    target.set(part, targetStart);
    return part.length;
  }
  slice(start, end) {
    return this.subarray(start, end);
  }
  subarray(start, end) {
    const part = super.subarray(start, end);
    Object.setPrototypeOf(part, Buffer.prototype);
    return part;
  }
  fill(value, offset = 0, end = this.length, encoding) {
    if (typeof offset === "string") {
      encoding = offset;
      offset = 0;
      end = this.length;
    }
    if (typeof value === "number") return super.fill(value & 0xff, offset, end);
    const bytes = typeof value === "string" ? encodeString(value, normalizeEncoding(encoding)) : value;
    if (bytes.length === 0) return super.fill(0, offset, end);
    for (let i = offset, j = 0; i < end; i++, j = (j + 1) % bytes.length) this[i] = bytes[j];
    return this;
  }
  indexOf(value, byteOffset = 0, encoding) {
    if (typeof value === "number") return super.indexOf(value & 0xff, byteOffset);
    const needle = typeof value === "string" ? encodeString(value, normalizeEncoding(encoding)) : value;
    if (byteOffset < 0) byteOffset = Math.max(0, this.length + byteOffset);
    outer: for (let i = byteOffset; i + needle.length <= this.length; i++) {
      for (let j = 0; j < needle.length; j++) if (this[i + j] !== needle[j]) continue outer;
      return i;
    }
    return -1;
  }
  includes(value, byteOffset, encoding) {
    return this.indexOf(value, byteOffset, encoding) !== -1;
  }
  swap16() {
    for (let i = 0; i + 1 < this.length; i += 2) [this[i], this[i + 1]] = [this[i + 1], this[i]];
    return this;
  }
  swap32() {
    for (let i = 0; i + 3 < this.length; i += 4) this.subarray(i, i + 4).reverse();
    return this;
  }
  swap64() {
    for (let i = 0; i + 7 < this.length; i += 8) this.subarray(i, i + 8).reverse();
    return this;
  }
}

function toBuffer(bytes) {
  return new Buffer(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

const numeric = [
  ["UInt8", 1, "getUint8", "setUint8"], ["Int8", 1, "getInt8", "setInt8"],
  ["UInt16", 2, "getUint16", "setUint16"], ["Int16", 2, "getInt16", "setInt16"],
  ["UInt32", 4, "getUint32", "setUint32"], ["Int32", 4, "getInt32", "setInt32"],
  ["Float", 4, "getFloat32", "setFloat32"], ["Double", 8, "getFloat64", "setFloat64"],
  ["BigUInt64", 8, "getBigUint64", "setBigUint64"], ["BigInt64", 8, "getBigInt64", "setBigInt64"],
];
for (const [name, size, getter, setter] of numeric) {
  const forms = size === 1 ? [["", true]] : [["LE", true], ["BE", false]];
  for (const [suffix, little] of forms) {
    Buffer.prototype["read" + name + suffix] = function (offset = 0) {
      checkOffset(this, offset, size);
      return view(this)[getter](offset, little);
    };
    Buffer.prototype["write" + name + suffix] = function (value, offset = 0) {
      checkOffset(this, offset, size);
      view(this)[setter](offset, value, little);
      return offset + size;
    };
    if (name.startsWith("UInt") || name.startsWith("BigUInt")) {
      const alias = name.replace("UInt", "Uint");
      Buffer.prototype["read" + alias + suffix] = Buffer.prototype["read" + name + suffix];
      Buffer.prototype["write" + alias + suffix] = Buffer.prototype["write" + name + suffix];
    }
  }
}

export const SlowBuffer = Buffer;
export const Blob = globalThis.Blob;
export const File = globalThis.File;
export const atob = globalThis.atob;
export const btoa = globalThis.btoa;
export function isAscii(input) {
  const bytes = ArrayBuffer.isView(input) ? new Uint8Array(input.buffer, input.byteOffset, input.byteLength) : new Uint8Array(input);
  return bytes.every(b => b < 0x80);
}
function notImplemented(name) {
  return () => {
    throw new Error(name + " is not implemented for node:buffer browser polyfill");
  };
}
export const isUtf8 = notImplemented("isUtf8");
export const resolveObjectURL = notImplemented("resolveObjectURL");
export const transcode = notImplemented("transcode");
export default {
  Buffer, SlowBuffer, Blob, File, atob, btoa, constants, INSPECT_MAX_BYTES, kMaxLength, kStringMaxLength, isAscii,
  isUtf8, resolveObjectURL, transcode,
};
)kivjs");
    if (name == "console")
        return std::string_view(R"kivjs(export default globalThis.console;
)kivjs");
    if (name == "constants")
        return std::string_view(R"kivjs(export const RTLD_LAZY = 1;
export const RTLD_NOW = 2;
export const RTLD_GLOBAL = 256;
export const RTLD_LOCAL = 0;
export const RTLD_DEEPBIND = 8;
export const E2BIG = 7;
export const EACCES = 13;
export const EADDRINUSE = 98;
export const EADDRNOTAVAIL = 99;
export const EAFNOSUPPORT = 97;
export const EAGAIN = 11;
export const EALREADY = 114;
export const EBADF = 9;
export const EBADMSG = 74;
export const EBUSY = 16;
export const ECANCELED = 125;
export const ECHILD = 10;
export const ECONNABORTED = 103;
export const ECONNREFUSED = 111;
export const ECONNRESET = 104;
export const EDEADLK = 35;
export const EDESTADDRREQ = 89;
export const EDOM = 33;
export const EDQUOT = 122;
export const EEXIST = 17;
export const EFAULT = 14;
export const EFBIG = 27;
export const EHOSTUNREACH = 113;
export const EIDRM = 43;
export const EILSEQ = 84;
export const EINPROGRESS = 115;
export const EINTR = 4;
export const EINVAL = 22;
export const EIO = 5;
export const EISCONN = 106;
export const EISDIR = 21;
export const ELOOP = 40;
export const EMFILE = 24;
export const EMLINK = 31;
export const EMSGSIZE = 90;
export const EMULTIHOP = 72;
export const ENAMETOOLONG = 36;
export const ENETDOWN = 100;
export const ENETRESET = 102;
export const ENETUNREACH = 101;
export const ENFILE = 23;
export const ENOBUFS = 105;
export const ENODATA = 61;
export const ENODEV = 19;
export const ENOENT = 2;
export const ENOEXEC = 8;
export const ENOLCK = 37;
export const ENOLINK = 67;
export const ENOMEM = 12;
export const ENOMSG = 42;
export const ENOPROTOOPT = 92;
export const ENOSPC = 28;
export const ENOSR = 63;
export const ENOSTR = 60;
export const ENOSYS = 38;
export const ENOTCONN = 107;
export const ENOTDIR = 20;
export const ENOTEMPTY = 39;
export const ENOTSOCK = 88;
export const ENOTSUP = 95;
export const ENOTTY = 25;
export const ENXIO = 6;
export const EOPNOTSUPP = 95;
export const EOVERFLOW = 75;
export const EPERM = 1;
export const EPIPE = 32;
export const EPROTO = 71;
export const EPROTONOSUPPORT = 93;
export const EPROTOTYPE = 91;
export const ERANGE = 34;
export const EROFS = 30;
export const ESPIPE = 29;
export const ESRCH = 3;
export const ESTALE = 116;
export const ETIME = 62;
export const ETIMEDOUT = 110;
export const ETXTBSY = 26;
export const EWOULDBLOCK = 11;
export const EXDEV = 18;
export const PRIORITY_LOW = 19;
export const PRIORITY_BELOW_NORMAL = 10;
export const PRIORITY_NORMAL = 0;
export const PRIORITY_ABOVE_NORMAL = -7;
export const PRIORITY_HIGH = -14;
export const PRIORITY_HIGHEST = -20;
export const SIGHUP = 1;
export const SIGINT = 2;
export const SIGQUIT = 3;
export const SIGILL = 4;
export const SIGTRAP = 5;
export const SIGABRT = 6;
export const SIGIOT = 6;
export const SIGBUS = 7;
export const SIGFPE = 8;
export const SIGKILL = 9;
export const SIGUSR1 = 10;
export const SIGSEGV = 11;
export const SIGUSR2 = 12;
export const SIGPIPE = 13;
export const SIGALRM = 14;
export const SIGTERM = 15;
export const SIGCHLD = 17;
export const SIGSTKFLT = 16;
export const SIGCONT = 18;
export const SIGSTOP = 19;
export const SIGTSTP = 20;
export const SIGTTIN = 21;
export const SIGTTOU = 22;
export const SIGURG = 23;
export const SIGXCPU = 24;
export const SIGXFSZ = 25;
export const SIGVTALRM = 26;
export const SIGPROF = 27;
export const SIGWINCH = 28;
export const SIGIO = 29;
export const SIGPOLL = 29;
export const SIGPWR = 30;
export const SIGSYS = 31;
export const UV_FS_SYMLINK_DIR = 1;
export const UV_FS_SYMLINK_JUNCTION = 2;
export const O_RDONLY = 0;
export const O_WRONLY = 1;
export const O_RDWR = 2;
export const UV_DIRENT_UNKNOWN = 0;
export const UV_DIRENT_FILE = 1;
export const UV_DIRENT_DIR = 2;
export const UV_DIRENT_LINK = 3;
export const UV_DIRENT_FIFO = 4;
export const UV_DIRENT_SOCKET = 5;
export const UV_DIRENT_CHAR = 6;
export const UV_DIRENT_BLOCK = 7;
export const EXTENSIONLESS_FORMAT_JAVASCRIPT = 0;
export const EXTENSIONLESS_FORMAT_WASM = 1;
export const S_IFMT = 61440;
export const S_IFREG = 32768;
export const S_IFDIR = 16384;
export const S_IFCHR = 8192;
export const S_IFBLK = 24576;
export const S_IFIFO = 4096;
export const S_IFLNK = 40960;
export const S_IFSOCK = 49152;
export const O_CREAT = 64;
export const O_EXCL = 128;
export const UV_FS_O_FILEMAP = 0;
export const O_NOCTTY = 256;
export const O_TRUNC = 512;
export const O_APPEND = 1024;
export const O_DIRECTORY = 65536;
export const O_NOATIME = 262144;
export const O_NOFOLLOW = 131072;
export const O_SYNC = 1052672;
export const O_DSYNC = 4096;
export const O_DIRECT = 16384;
export const O_NONBLOCK = 2048;
export const S_IRWXU = 448;
export const S_IRUSR = 256;
export const S_IWUSR = 128;
export const S_IXUSR = 64;
export const S_IRWXG = 56;
export const S_IRGRP = 32;
export const S_IWGRP = 16;
export const S_IXGRP = 8;
export const S_IRWXO = 7;
export const S_IROTH = 4;
export const S_IWOTH = 2;
export const S_IXOTH = 1;
export const F_OK = 0;
export const R_OK = 4;
export const W_OK = 2;
export const X_OK = 1;
export const UV_FS_COPYFILE_EXCL = 1;
export const COPYFILE_EXCL = 1;
export const UV_FS_COPYFILE_FICLONE = 2;
export const COPYFILE_FICLONE = 2;
export const UV_FS_COPYFILE_FICLONE_FORCE = 4;
export const COPYFILE_FICLONE_FORCE = 4;
export const OPENSSL_VERSION_NUMBER = 805306672;
export const SSL_OP_ALL = 2147485776;
export const SSL_OP_ALLOW_NO_DHE_KEX = 1024;
export const SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION = 262144;
export const SSL_OP_CIPHER_SERVER_PREFERENCE = 4194304;
export const SSL_OP_CISCO_ANYCONNECT = 32768;
export const SSL_OP_COOKIE_EXCHANGE = 8192;
export const SSL_OP_CRYPTOPRO_TLSEXT_BUG = 2147483648;
export const SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS = 2048;
export const SSL_OP_LEGACY_SERVER_CONNECT = 4;
export const SSL_OP_NO_COMPRESSION = 131072;
export const SSL_OP_NO_ENCRYPT_THEN_MAC = 524288;
export const SSL_OP_NO_QUERY_MTU = 4096;
export const SSL_OP_NO_RENEGOTIATION = 1073741824;
export const SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION = 65536;
export const SSL_OP_NO_SSLv2 = 0;
export const SSL_OP_NO_SSLv3 = 33554432;
export const SSL_OP_NO_TICKET = 16384;
export const SSL_OP_NO_TLSv1 = 67108864;
export const SSL_OP_NO_TLSv1_1 = 268435456;
export const SSL_OP_NO_TLSv1_2 = 134217728;
export const SSL_OP_NO_TLSv1_3 = 536870912;
export const SSL_OP_PRIORITIZE_CHACHA = 2097152;
export const SSL_OP_TLS_ROLLBACK_BUG = 8388608;
export const ENGINE_METHOD_RSA = 1;
export const ENGINE_METHOD_DSA = 2;
export const ENGINE_METHOD_DH = 4;
export const ENGINE_METHOD_RAND = 8;
export const ENGINE_METHOD_EC = 2048;
export const ENGINE_METHOD_CIPHERS = 64;
export const ENGINE_METHOD_DIGESTS = 128;
export const ENGINE_METHOD_PKEY_METHS = 512;
export const ENGINE_METHOD_PKEY_ASN1_METHS = 1024;
export const ENGINE_METHOD_ALL = 65535;
export const ENGINE_METHOD_NONE = 0;
export const DH_CHECK_P_NOT_SAFE_PRIME = 2;
export const DH_CHECK_P_NOT_PRIME = 1;
export const DH_UNABLE_TO_CHECK_GENERATOR = 4;
export const DH_NOT_SUITABLE_GENERATOR = 8;
export const RSA_PKCS1_PADDING = 1;
export const RSA_NO_PADDING = 3;
export const RSA_PKCS1_OAEP_PADDING = 4;
export const RSA_X931_PADDING = 5;
export const RSA_PKCS1_PSS_PADDING = 6;
export const RSA_PSS_SALTLEN_DIGEST = -1;
export const RSA_PSS_SALTLEN_MAX_SIGN = -2;
export const RSA_PSS_SALTLEN_AUTO = -2;
export const TLS1_VERSION = 769;
export const TLS1_1_VERSION = 770;
export const TLS1_2_VERSION = 771;
export const TLS1_3_VERSION = 772;
export const POINT_CONVERSION_COMPRESSED = 2;
export const POINT_CONVERSION_UNCOMPRESSED = 4;
export const POINT_CONVERSION_HYBRID = 6;
export default {
  RTLD_LAZY,
  RTLD_NOW,
  RTLD_GLOBAL,
  RTLD_LOCAL,
  RTLD_DEEPBIND,
  E2BIG,
  EACCES,
  EADDRINUSE,
  EADDRNOTAVAIL,
  EAFNOSUPPORT,
  EAGAIN,
  EALREADY,
  EBADF,
  EBADMSG,
  EBUSY,
  ECANCELED,
  ECHILD,
  ECONNABORTED,
  ECONNREFUSED,
  ECONNRESET,
  EDEADLK,
  EDESTADDRREQ,
  EDOM,
  EDQUOT,
  EEXIST,
  EFAULT,
  EFBIG,
  EHOSTUNREACH,
  EIDRM,
  EILSEQ,
  EINPROGRESS,
  EINTR,
  EINVAL,
  EIO,
  EISCONN,
  EISDIR,
  ELOOP,
  EMFILE,
  EMLINK,
  EMSGSIZE,
  EMULTIHOP,
  ENAMETOOLONG,
  ENETDOWN,
  ENETRESET,
  ENETUNREACH,
  ENFILE,
  ENOBUFS,
  ENODATA,
  ENODEV,
  ENOENT,
  ENOEXEC,
  ENOLCK,
  ENOLINK,
  ENOMEM,
  ENOMSG,
  ENOPROTOOPT,
  ENOSPC,
  ENOSR,
  ENOSTR,
  ENOSYS,
  ENOTCONN,
  ENOTDIR,
  ENOTEMPTY,
  ENOTSOCK,
  ENOTSUP,
  ENOTTY,
  ENXIO,
  EOPNOTSUPP,
  EOVERFLOW,
  EPERM,
  EPIPE,
  EPROTO,
  EPROTONOSUPPORT,
  EPROTOTYPE,
  ERANGE,
  EROFS,
  ESPIPE,
  ESRCH,
  ESTALE,
  ETIME,
  ETIMEDOUT,
  ETXTBSY,
  EWOULDBLOCK,
  EXDEV,
  PRIORITY_LOW,
  PRIORITY_BELOW_NORMAL,
  PRIORITY_NORMAL,
  PRIORITY_ABOVE_NORMAL,
  PRIORITY_HIGH,
  PRIORITY_HIGHEST,
  SIGHUP,
  SIGINT,
  SIGQUIT,
  SIGILL,
  SIGTRAP,
  SIGABRT,
  SIGIOT,
  SIGBUS,
  SIGFPE,
  SIGKILL,
  SIGUSR1,
  SIGSEGV,
  SIGUSR2,
  SIGPIPE,
  SIGALRM,
  SIGTERM,
  SIGCHLD,
  SIGSTKFLT,
  SIGCONT,
  SIGSTOP,
  SIGTSTP,
  SIGTTIN,
  SIGTTOU,
  SIGURG,
  SIGXCPU,
  SIGXFSZ,
  SIGVTALRM,
  SIGPROF,
  SIGWINCH,
  SIGIO,
  SIGPOLL,
  SIGPWR,
  SIGSYS,
  UV_FS_SYMLINK_DIR,
  UV_FS_SYMLINK_JUNCTION,
  O_RDONLY,
  O_WRONLY,
  O_RDWR,
  UV_DIRENT_UNKNOWN,
  UV_DIRENT_FILE,
  UV_DIRENT_DIR,
  UV_DIRENT_LINK,
  UV_DIRENT_FIFO,
  UV_DIRENT_SOCKET,
  UV_DIRENT_CHAR,
  UV_DIRENT_BLOCK,
  EXTENSIONLESS_FORMAT_JAVASCRIPT,
  EXTENSIONLESS_FORMAT_WASM,
  S_IFMT,
  S_IFREG,
  S_IFDIR,
  S_IFCHR,
  S_IFBLK,
  S_IFIFO,
  S_IFLNK,
  S_IFSOCK,
  O_CREAT,
  O_EXCL,
  UV_FS_O_FILEMAP,
  O_NOCTTY,
  O_TRUNC,
  O_APPEND,
  O_DIRECTORY,
  O_NOATIME,
  O_NOFOLLOW,
  O_SYNC,
  O_DSYNC,
  O_DIRECT,
  O_NONBLOCK,
  S_IRWXU,
  S_IRUSR,
  S_IWUSR,
  S_IXUSR,
  S_IRWXG,
  S_IRGRP,
  S_IWGRP,
  S_IXGRP,
  S_IRWXO,
  S_IROTH,
  S_IWOTH,
  S_IXOTH,
  F_OK,
  R_OK,
  W_OK,
  X_OK,
  UV_FS_COPYFILE_EXCL,
  COPYFILE_EXCL,
  UV_FS_COPYFILE_FICLONE,
  COPYFILE_FICLONE,
  UV_FS_COPYFILE_FICLONE_FORCE,
  COPYFILE_FICLONE_FORCE,
  OPENSSL_VERSION_NUMBER,
  SSL_OP_ALL,
  SSL_OP_ALLOW_NO_DHE_KEX,
  SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION,
  SSL_OP_CIPHER_SERVER_PREFERENCE,
  SSL_OP_CISCO_ANYCONNECT,
  SSL_OP_COOKIE_EXCHANGE,
  SSL_OP_CRYPTOPRO_TLSEXT_BUG,
  SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS,
  SSL_OP_LEGACY_SERVER_CONNECT,
  SSL_OP_NO_COMPRESSION,
  SSL_OP_NO_ENCRYPT_THEN_MAC,
  SSL_OP_NO_QUERY_MTU,
  SSL_OP_NO_RENEGOTIATION,
  SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION,
  SSL_OP_NO_SSLv2,
  SSL_OP_NO_SSLv3,
  SSL_OP_NO_TICKET,
  SSL_OP_NO_TLSv1,
  SSL_OP_NO_TLSv1_1,
  SSL_OP_NO_TLSv1_2,
  SSL_OP_NO_TLSv1_3,
  SSL_OP_PRIORITIZE_CHACHA,
  SSL_OP_TLS_ROLLBACK_BUG,
  ENGINE_METHOD_RSA,
  ENGINE_METHOD_DSA,
  ENGINE_METHOD_DH,
  ENGINE_METHOD_RAND,
  ENGINE_METHOD_EC,
  ENGINE_METHOD_CIPHERS,
  ENGINE_METHOD_DIGESTS,
  ENGINE_METHOD_PKEY_METHS,
  ENGINE_METHOD_PKEY_ASN1_METHS,
  ENGINE_METHOD_ALL,
  ENGINE_METHOD_NONE,
  DH_CHECK_P_NOT_SAFE_PRIME,
  DH_CHECK_P_NOT_PRIME,
  DH_UNABLE_TO_CHECK_GENERATOR,
  DH_NOT_SUITABLE_GENERATOR,
  RSA_PKCS1_PADDING,
  RSA_NO_PADDING,
  RSA_PKCS1_OAEP_PADDING,
  RSA_X931_PADDING,
  RSA_PKCS1_PSS_PADDING,
  RSA_PSS_SALTLEN_DIGEST,
  RSA_PSS_SALTLEN_MAX_SIGN,
  RSA_PSS_SALTLEN_AUTO,
  TLS1_VERSION,
  TLS1_1_VERSION,
  TLS1_2_VERSION,
  TLS1_3_VERSION,
  POINT_CONVERSION_COMPRESSED,
  POINT_CONVERSION_UNCOMPRESSED,
  POINT_CONVERSION_HYBRID,
};
)kivjs");
    if (name == "domain")
        return std::string_view(R"kivjs(import { EventEmitter } from "node:events";
export function create() {
  const domain = new EventEmitter();
  domain.members = [];
  domain.add = function (emitter) {
    this.members.push(emitter);
    emitter.on("error", error => this.emit("error", error));
  };
  domain.remove = function (emitter) {
    const index = this.members.indexOf(emitter);
    if (index >= 0) this.members.splice(index, 1);
  };
  domain.run = function (fn, ...args) {
    try {
      return fn.apply(this, args);
    } catch (error) {
      this.emit("error", error);
    }
  };
  domain.bind = function (fn) {
    const self = this;
    return function (...args) {
      try {
        return fn.apply(this, args);
      } catch (error) {
        self.emit("error", error);
      }
    };
  };
  domain.intercept = function (fn) {
    const self = this;
    return function (error, ...args) {
      if (error) self.emit("error", error);
      else return fn.apply(this, args);
    };
  };
  domain.enter = domain.exit = domain.dispose = function () { return this; };
  return domain;
}
export const createDomain = create;
export default { create, createDomain };
)kivjs");
    if (name == "events")
        return std::string_view(R"kivjs(// An EventEmitter for browsers. `_events` holds a lone listener as itself and more as an array,
// the shape packages read and write directly.
let defaultMaxListeners = 10;
export const captureRejectionSymbol = Symbol.for("nodejs.rejection");
export const errorMonitor = Symbol.for("events.errorMonitor");
const warnedTypes = new WeakMap();

function requireFunction(listener) {
  if (typeof listener !== "function")
    throw new TypeError(`The "listener" argument must be of type Function. Received type ${typeof listener}`);
}

function requireCount(value, name) {
  if (typeof value !== "number" || !(value >= 0))
    throw new RangeError(`The value of "${name}" is out of range. It must be a non-negative number.`);
}

function listOf(emitter, type) {
  const entry = emitter._events === undefined ? undefined : emitter._events[type];
  if (entry === undefined) return [];
  return typeof entry === "function" ? [entry] : entry.slice();
}

function storeList(emitter, type, list) {
  const events = emitter._events;
  const had = events[type] !== undefined;
  if (list.length === 0) {
    if (had) {
      delete events[type];
      emitter._eventsCount--;
    }
    return;
  }
  if (!had) emitter._eventsCount++;
  events[type] = list.length === 1 ? list[0] : list;
}

function standsFor(entry, listener) {
  return entry === listener || entry.listener === listener;
}

function warnOnce(emitter, type, count) {
  const limit = emitter.getMaxListeners();
  if (!(limit > 0 && count > limit)) return;
  let warned = warnedTypes.get(emitter);
  if (warned === undefined) warnedTypes.set(emitter, (warned = new Set()));
  if (warned.has(type)) return;
  warned.add(type);
  console.warn(`MaxListenersExceededWarning: Possible EventEmitter memory leak detected. ${count} ${String(type)} listeners added. Use emitter.setMaxListeners() to increase limit`);
}

function addTo(emitter, type, listener, prepend) {
  requireFunction(listener);
  if (emitter._events === undefined) {
    emitter._events = Object.create(null);
    emitter._eventsCount = 0;
  }
  if (emitter._events.newListener !== undefined) emitter.emit("newListener", type, listener.listener || listener);
  const list = listOf(emitter, type);
  if (prepend) list.unshift(listener);
  else list.push(listener);
  storeList(emitter, type, list);
  warnOnce(emitter, type, list.length);
  return emitter;
}

// Takes itself off before the listener runs, so that an emit inside it does not run it again.
function onceWrap(emitter, type, listener) {
  let called = false;
  const wrapper = function (...args) {
    if (called) return undefined;
    called = true;
    emitter.removeListener(type, wrapper);
    return Reflect.apply(listener, emitter, args);
  };
  wrapper.listener = listener;
  return wrapper;
}

export function EventEmitter(options) {
  EventEmitter.init.call(this, options);
}

EventEmitter.init = function init() {
  const inherited = Object.getPrototypeOf(this)._events;
  if (this._events === undefined || this._events === inherited) {
    this._events = Object.create(null);
    this._eventsCount = 0;
  }
  if (!this._maxListeners) this._maxListeners = undefined;
};

Object.assign(EventEmitter.prototype, {
  _events: undefined,
  _eventsCount: 0,
  _maxListeners: undefined,

  setMaxListeners(n) {
    requireCount(n, "n");
    this._maxListeners = n;
    return this;
  },
  getMaxListeners() {
    return this._maxListeners === undefined ? defaultMaxListeners : this._maxListeners;
  },

  emit(type, ...args) {
    const listeners = listOf(this, type);
    if (type === "error") for (const monitor of listOf(this, errorMonitor)) Reflect.apply(monitor, this, args);
    if (listeners.length === 0) {
      if (type !== "error") return false;
      const error = args[0];
      if (error instanceof Error) throw error;
      const unhandled = new Error(`Unhandled error.${error === undefined ? "" : ` (${error})`}`);
      unhandled.context = error;
      throw unhandled;
    }
    for (const listener of listeners) Reflect.apply(listener, this, args);
    return true;
  },

  addListener(type, listener) {
    return addTo(this, type, listener, false);
  },
  prependListener(type, listener) {
    return addTo(this, type, listener, true);
  },
  once(type, listener) {
    requireFunction(listener);
    return addTo(this, type, onceWrap(this, type, listener), false);
  },
  prependOnceListener(type, listener) {
    requireFunction(listener);
    return addTo(this, type, onceWrap(this, type, listener), true);
  },

  // The most recently added match goes, as in node.
  removeListener(type, listener) {
    requireFunction(listener);
    const list = listOf(this, type);
    let at = list.length - 1;
    while (at >= 0 && !standsFor(list[at], listener)) at--;
    if (at < 0) return this;
    const removed = list.splice(at, 1)[0];
    storeList(this, type, list);
    if (this._events.removeListener !== undefined) this.emit("removeListener", type, removed.listener || removed);
    return this;
  },

  // 'removeListener' listeners hear of each removal, and are themselves removed last.
  removeAllListeners(type) {
    if (this._events === undefined) return this;
    const types = arguments.length === 0 ? Reflect.ownKeys(this._events) : [type];
    if (this._events.removeListener === undefined) {
      for (const name of types) storeList(this, name, []);
      return this;
    }
    const ordered = types.filter((name) => name !== "removeListener");
    if (ordered.length !== types.length) ordered.push("removeListener");
    for (const name of ordered) {
      const list = listOf(this, name);
      for (let i = list.length - 1; i >= 0; i--) this.removeListener(name, list[i]);
    }
    return this;
  },

  listeners(type) {
    return listOf(this, type).map((entry) => entry.listener || entry);
  },
  rawListeners(type) {
    return listOf(this, type);
  },
  listenerCount(type) {
    return listOf(this, type).length;
  },
  eventNames() {
    return this._eventsCount > 0 ? Reflect.ownKeys(this._events) : [];
  },
});
EventEmitter.prototype.on = EventEmitter.prototype.addListener;
EventEmitter.prototype.off = EventEmitter.prototype.removeListener;

Object.defineProperty(EventEmitter, "defaultMaxListeners", {
  enumerable: true,
  get() {
    return defaultMaxListeners;
  },
  set(n) {
    requireCount(n, "defaultMaxListeners");
    defaultMaxListeners = n;
  },
});

export function listenerCount(emitter, type) {
  return typeof emitter.listenerCount === "function" ? emitter.listenerCount(type) : 0;
}

export function getEventListeners(emitter, type) {
  return typeof emitter.listeners === "function" ? emitter.listeners(type) : [];
}

export function getMaxListeners(emitter) {
  return typeof emitter.getMaxListeners === "function" ? emitter.getMaxListeners() : defaultMaxListeners;
}

export function setMaxListeners(n = defaultMaxListeners, ...targets) {
  if (targets.length === 0) EventEmitter.defaultMaxListeners = n;
  for (const target of targets) if (typeof target.setMaxListeners === "function") target.setMaxListeners(n);
}

function abortError() {
  return Object.assign(new Error("The operation was aborted"), { name: "AbortError", code: "ABORT_ERR" });
}

// The event's arguments, or the first 'error', or the abort: whichever comes first.
export function once(emitter, name, options = {}) {
  const signal = options.signal;
  if (signal && signal.aborted) return Promise.reject(abortError());
  return new Promise((resolve, reject) => {
    const cleanups = [];
    const settle = (outcome, value) => {
      for (const cleanup of cleanups) cleanup();
      outcome(value);
    };
    const onEvent = (...args) => settle(resolve, args);
    emitter.once(name, onEvent);
    cleanups.push(() => emitter.removeListener(name, onEvent));
    if (name !== "error") {
      const onError = (error) => settle(reject, error);
      emitter.once("error", onError);
      cleanups.push(() => emitter.removeListener("error", onError));
    }
    if (signal) {
      const onAbort = () => settle(reject, abortError());
      signal.addEventListener("abort", onAbort, { once: true });
      cleanups.push(() => signal.removeEventListener("abort", onAbort));
    }
  });
}

export function addAbortListener(signal, listener) {
  if (signal.aborted) queueMicrotask(() => listener());
  else signal.addEventListener("abort", listener, { once: true });
  const dispose = typeof Symbol.dispose === "symbol" ? Symbol.dispose : Symbol.for("Symbol.dispose");
  return { [dispose]() { signal.removeEventListener("abort", listener); } };
}

Object.assign(EventEmitter, { EventEmitter, captureRejectionSymbol, errorMonitor, once, listenerCount, getEventListeners, getMaxListeners, setMaxListeners, addAbortListener });
export const init = EventEmitter.init;
export default EventEmitter;
)kivjs");
    if (name == "net")
        return std::string_view(R"kivjs(const v4Part = "(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)";
const v4 = `${v4Part}(?:\\.${v4Part}){3}`;
const v6Seg = "[0-9a-fA-F]{1,4}";
const v6 = [
  `(?:${v6Seg}:){7}${v6Seg}`,
  `(?:${v6Seg}:){1,7}:`,
  `(?:${v6Seg}:){1,6}:${v6Seg}`,
  `(?:${v6Seg}:){1,5}(?::${v6Seg}){1,2}`,
  `(?:${v6Seg}:){1,4}(?::${v6Seg}){1,3}`,
  `(?:${v6Seg}:){1,3}(?::${v6Seg}){1,4}`,
  `(?:${v6Seg}:){1,2}(?::${v6Seg}){1,5}`,
  `${v6Seg}:(?::${v6Seg}){1,6}`,
  `:(?:(?::${v6Seg}){1,7}|:)`,
  `fe80:(?::${v6Seg}){0,4}%[0-9a-zA-Z]+`,
  `::(?:ffff(?::0{1,4})?:)?${v4}`,
  `(?:${v6Seg}:){1,4}:${v4}`,
].join("|");
const v4Re = new RegExp(`^${v4}$`);
const v6Re = new RegExp(`^(?:${v6})$`);
export function isIPv4(input) {
  return v4Re.test(input);
}
export function isIPv6(input) {
  return v6Re.test(input);
}
export function isIP(input) {
  return isIPv4(input) ? 4 : isIPv6(input) ? 6 : 0;
}
export default { isIP, isIPv4, isIPv6 };
)kivjs");
    if (name == "os")
        return std::string_view(R"kivjs(const location = globalThis.location ?? {};
const navigator = globalThis.navigator ?? {};
export const EOL = "\n";
export const devNull = "/dev/null";
export function platform() { return "browser"; }
export function type() { return "Browser"; }
export function arch() { return "javascript"; }
export function release() { return navigator.appVersion ?? ""; }
export function hostname() { return location.hostname ?? ""; }
export function homedir() { return "/"; }
export function tmpdir() { return "/tmp"; }
export const tmpDir = tmpdir;
export function endianness() { return "LE"; }
export function uptime() { return 0; }
export function loadavg() { return []; }
export function totalmem() { return Number.MAX_VALUE; }
export function freemem() { return Number.MAX_VALUE; }
export function cpus() { return []; }
export function networkInterfaces() { return {}; }
export default {
  EOL, devNull, platform, type, arch, release, hostname, homedir, tmpdir, tmpDir, endianness, uptime, loadavg,
  totalmem, freemem, cpus, networkInterfaces,
};
)kivjs");
    if (name == "path")
        return std::string_view(R"kivjs(function assertPath(path) {
  if (typeof path !== "string") throw new TypeError("Path must be a string. Received " + JSON.stringify(path));
}
// The path's names with "." dropped and ".." taking back the name before it; a ".." with nothing
// left to take back stays only where the path may climb above its start (a relative one).
function normalizeString(path, allowAboveRoot) {
  const names = [];
  for (const name of path.split("/")) {
    if (name === "" || name === ".") continue;
    if (name !== "..") names.push(name);
    else if (names.length > 0 && names[names.length - 1] !== "..") names.pop();
    else if (allowAboveRoot) names.push("..");
  }
  return names.join("/");
}
export const sep = "/";
export const delimiter = ":";
export function resolve(...args) {
  let resolved = "";
  let absolute = false;
  for (let i = args.length - 1; i >= -1 && !absolute; i--) {
    const path = i >= 0 ? args[i] : "/";
    assertPath(path);
    if (path.length === 0) continue;
    resolved = path + "/" + resolved;
    absolute = path.charCodeAt(0) === 47;
  }
  resolved = normalizeString(resolved, !absolute);
  if (absolute) return "/" + resolved;
  return resolved.length > 0 ? resolved : ".";
}
export function normalize(path) {
  assertPath(path);
  if (path.length === 0) return ".";
  const absolute = path.charCodeAt(0) === 47;
  const trailing = path.charCodeAt(path.length - 1) === 47;
  let out = normalizeString(path, !absolute);
  if (out.length === 0 && !absolute) out = ".";
  if (out.length > 0 && trailing) out += "/";
  return absolute ? "/" + out : out;
}
export function isAbsolute(path) {
  assertPath(path);
  return path.length > 0 && path.charCodeAt(0) === 47;
}
export function join(...parts) {
  let joined;
  for (const part of parts) {
    assertPath(part);
    if (part.length > 0) joined = joined === undefined ? part : joined + "/" + part;
  }
  return joined === undefined ? "." : normalize(joined);
}
export function relative(from, to) {
  assertPath(from);
  assertPath(to);
  if (from === to) return "";
  from = resolve(from);
  to = resolve(to);
  if (from === to) return "";
  const fromParts = from.split("/").filter(Boolean);
  const toParts = to.split("/").filter(Boolean);
  let common = 0;
  while (common < fromParts.length && common < toParts.length && fromParts[common] === toParts[common]) common++;
  const up = fromParts.slice(common).map(() => "..");
  return up.concat(toParts.slice(common)).join("/");
}
export function _makeLong(path) {
  return path;
}
export function dirname(path) {
  assertPath(path);
  if (path.length === 0) return ".";
  // The last name ends before any trailing slashes; the parent is what precedes the slash before it.
  let end = path.length;
  while (end > 1 && path.charCodeAt(end - 1) === 47) end--;
  const slash = path.lastIndexOf("/", end - 1);
  if (slash === -1) return ".";
  if (slash === 0) return "/";
  // Two leading slashes are a root of their own.
  if (slash === 1 && path.charCodeAt(0) === 47) return "//";
  return path.slice(0, slash);
}
export function basename(path, ext) {
  assertPath(path);
  let end = path.length;
  while (end > 0 && path.charCodeAt(end - 1) === 47) end--;
  if (end === 0) return "";
  const start = path.lastIndexOf("/", end - 1) + 1;
  let base = path.slice(start, end);
  if (ext !== undefined && ext.length > 0 && ext.length < base.length + 1 && base.endsWith(ext) && base !== ext)
    base = base.slice(0, base.length - ext.length);
  return base;
}
export function extname(path) {
  assertPath(path);
  const base = basename(path);
  const dot = base.lastIndexOf(".");
  // A name's leading dot, and "..", start no extension.
  if (dot <= 0 || base === "..") return "";
  return base.slice(dot);
}
export function format(object) {
  if (object === null || typeof object !== "object")
    throw new TypeError('The "pathObject" argument must be of type Object. Received type ' + typeof object);
  const dir = object.dir || object.root;
  const base = object.base || (object.name || "") + (object.ext || "");
  if (!dir) return base;
  return dir === object.root ? dir + base : dir + "/" + base;
}
export function parse(path) {
  assertPath(path);
  const result = { root: "", dir: "", base: "", ext: "", name: "" };
  if (path.length === 0) return result;
  const absolute = path.charCodeAt(0) === 47;
  if (absolute) result.root = "/";
  let end = path.length;
  while (end > 1 && path.charCodeAt(end - 1) === 47) end--;
  const trimmed = path.slice(0, end);
  const slash = trimmed.lastIndexOf("/");
  result.base = trimmed.slice(slash + 1);
  if (absolute && trimmed === "/") result.base = "";
  const dot = result.base.lastIndexOf(".");
  if (dot <= 0 || result.base === "..") {
    result.name = result.base;
  } else {
    result.name = result.base.slice(0, dot);
    result.ext = result.base.slice(dot);
  }
  if (slash > 0) result.dir = trimmed.slice(0, slash);
  else if (absolute) result.dir = "/";
  return result;
}
const posix = { resolve, normalize, isAbsolute, join, relative, _makeLong, dirname, basename, extname, format, parse, sep, delimiter };
posix.posix = posix;
export { posix };
export default posix;
)kivjs");
    if (name == "process")
        return std::string_view(R"kivjs(let queue = [];
let draining = false;
function drain() {
  draining = true;
  while (queue.length) {
    const current = queue;
    queue = [];
    for (const [fn, args] of current) fn(...args);
  }
  draining = false;
}
export function nextTick(fn, ...args) {
  queue.push([fn, args]);
  if (!draining && queue.length === 1) Promise.resolve().then(drain);
}
export const title = "browser";
export const browser = true;
export const env = {};
export const argv = [];
export const execArgv = [];
export const version = "";
export const versions = {};
export const platform = "browser";
export function cwd() { return "/"; }
export function chdir() { throw new Error("process.chdir is not supported"); }
export function umask() { return 0; }
export function binding() { throw new Error("process.binding is not supported"); }
function noop() { return process; }
export const on = noop, addListener = noop, once = noop, off = noop, removeListener = noop, removeAllListeners = noop,
  emit = noop, prependListener = noop, prependOnceListener = noop;
export function listeners() { return []; }
const process = {
  nextTick, title, browser, env, argv, execArgv, version, versions, platform, cwd, chdir, umask, binding,
  on, addListener, once, off, removeListener, removeAllListeners, emit, prependListener, prependOnceListener, listeners,
};
export default process;
)kivjs");
    if (name == "punycode")
        return std::string_view(punycode_fallback_text, sizeof(punycode_fallback_text) - 1);
    if (name == "querystring")
        return std::string_view(R"kivjs(function hexEscape(code) {
  return "%" + (code < 16 ? "0" : "") + code.toString(16).toUpperCase();
}
const unreserved = /[A-Za-z0-9\-_.!~*'()]/;
export function escape(text) {
  const str = typeof text === "string" ? text : String(text);
  let out = "";
  for (let i = 0; i < str.length; i++) {
    const ch = str[i];
    if (unreserved.test(ch)) {
      out += ch;
      continue;
    }
    const code = str.codePointAt(i);
    if (code > 0xffff) i++;
    for (const byte of new TextEncoder().encode(String.fromCodePoint(code))) out += hexEscape(byte);
  }
  return out;
}
export function unescapeBuffer(text, decodeSpaces) {
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === "+" && decodeSpaces) {
      bytes.push(32);
    } else if (ch === "%" && /^[0-9a-fA-F]{2}$/.test(text.slice(i + 1, i + 3))) {
      bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
      i += 2;
    } else {
      for (const byte of new TextEncoder().encode(ch)) bytes.push(byte);
    }
  }
  return new Uint8Array(bytes);
}
export function unescape(text, decodeSpaces) {
  try {
    return decodeURIComponent(decodeSpaces ? text.replace(/\+/g, " ") : text);
  } catch {
    return new TextDecoder().decode(unescapeBuffer(text, decodeSpaces));
  }
}
function stringifyPrimitive(value) {
  if (typeof value === "string") return value;
  if ((typeof value === "number" && isFinite(value)) || typeof value === "bigint" || typeof value === "boolean")
    return String(value);
  return "";
}
export function stringify(object, sep = "&", eq = "=", options) {
  const encode = options?.encodeURIComponent ?? escape;
  if (object === null || typeof object !== "object") return "";
  const parts = [];
  for (const key of Object.keys(object)) {
    const value = object[key];
    const k = encode(stringifyPrimitive(key)) + eq;
    if (Array.isArray(value)) {
      for (const item of value) parts.push(k + encode(stringifyPrimitive(item)));
    } else {
      parts.push(k + encode(stringifyPrimitive(value)));
    }
  }
  return parts.join(sep);
}
export function parse(text, sep = "&", eq = "=", options) {
  const result = Object.create(null);
  if (typeof text !== "string" || text.length === 0) return result;
  const decode = options?.decodeURIComponent ?? unescape;
  let maxKeys = options?.maxKeys ?? 1000;
  let pairs = text.split(sep);
  if (maxKeys > 0 && pairs.length > maxKeys) pairs = pairs.slice(0, maxKeys);
  for (const pair of pairs) {
    if (pair.length === 0) continue;
    const at = pair.indexOf(eq);
    const rawKey = at >= 0 ? pair.slice(0, at) : pair;
    const rawValue = at >= 0 ? pair.slice(at + eq.length) : "";
    const key = decode(rawKey.replace(/\+/g, " "));
    const value = decode(rawValue.replace(/\+/g, " "));
    if (!(key in result)) result[key] = value;
    else if (Array.isArray(result[key])) result[key].push(value);
    else result[key] = [result[key], value];
  }
  return result;
}
export const decode = parse;
export const encode = stringify;
export default { decode, encode, escape, parse, stringify, unescape, unescapeBuffer };
)kivjs");
    if (name == "string_decoder")
        return std::string_view(R"kivjs(const encodings = new Map([
  ["utf8", "utf-8"], ["utf-8", "utf-8"], ["ucs2", "utf-16le"], ["ucs-2", "utf-16le"], ["utf16le", "utf-16le"],
  ["utf-16le", "utf-16le"], ["latin1", "latin1"], ["binary", "latin1"], ["ascii", "ascii"], ["base64", "base64"],
  ["base64url", "base64url"], ["hex", "hex"],
]);
function toBytes(buffer) {
  if (buffer instanceof Uint8Array) return buffer;
  if (ArrayBuffer.isView(buffer)) return new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength);
  if (typeof buffer === "string") return new TextEncoder().encode(buffer);
  throw new TypeError('The "buf" argument must be an instance of Buffer, TypedArray, or DataView.');
}
function base64(bytes, url) {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  const text = btoa(binary);
  return url ? text.replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "") : text;
}
export function StringDecoder(encoding = "utf8") {
  const normal = encodings.get(String(encoding).toLowerCase());
  if (!normal) throw new TypeError("Unknown encoding: " + encoding);
  this.encoding = normal === "utf-8" ? "utf8" : normal === "utf-16le" ? "utf16le" : normal;
  this._kind = normal;
  this._pending = new Uint8Array(0);
  this._decoder = normal === "utf-8" || normal === "utf-16le" ? new TextDecoder(normal) : null;
}
StringDecoder.prototype.write = function write(buffer) {
  const bytes = toBytes(buffer);
  switch (this._kind) {
    case "utf-8":
    case "utf-16le":
      return this._decoder.decode(bytes, { stream: true });
    case "latin1":
      return Array.from(bytes, b => String.fromCharCode(b)).join("");
    case "ascii":
      return Array.from(bytes, b => String.fromCharCode(b & 0x7f)).join("");
    case "hex":
      return Array.from(bytes, b => b.toString(16).padStart(2, "0")).join("");
    default: {
      const all = new Uint8Array(this._pending.length + bytes.length);
      all.set(this._pending);
      all.set(bytes, this._pending.length);
      const whole = all.length - (all.length % 3);
      this._pending = all.slice(whole);
      return base64(all.subarray(0, whole), this._kind === "base64url");
    }
  }
};
StringDecoder.prototype.end = function end(buffer) {
  let out = buffer === undefined ? "" : this.write(buffer);
  if (this._decoder) {
    out += this._decoder.decode();
  } else if (this._pending.length) {
    out += base64(this._pending, this._kind === "base64url");
    this._pending = new Uint8Array(0);
  }
  return out;
};
StringDecoder.prototype.text = function text(buffer, offset) {
  return this.write(toBytes(buffer).subarray(offset));
};
export default StringDecoder;
)kivjs");
    if (name == "sys")
        return std::string_view(R"kivjs(export * from "node:util";
export { default } from "node:util";
)kivjs");
    if (name == "timers")
        return std::string_view(R"kivjs(export const setTimeout = globalThis.setTimeout;
export const clearTimeout = globalThis.clearTimeout;
export const setInterval = globalThis.setInterval;
export const clearInterval = globalThis.clearInterval;
export const setImmediate = globalThis.setImmediate ?? ((fn, ...args) => globalThis.setTimeout(fn, 0, ...args));
export const clearImmediate = globalThis.clearImmediate ?? (id => globalThis.clearTimeout(id));
export function _unrefActive() {}
export * as promises from "node:timers/promises";
)kivjs");
    if (name == "tty")
        return std::string_view(R"kivjs(export function isatty() {
  return false;
}
export function ReadStream() {
  throw new Error("tty.ReadStream is not implemented for browsers");
}
export function WriteStream() {
  throw new Error("tty.WriteStream is not implemented for browsers");
}
export default { isatty, ReadStream, WriteStream };
)kivjs");
    if (name == "url")
        return std::string_view(R"kivjs(import * as querystring from "node:querystring";
import punycode from "node:punycode";

export const URL = globalThis.URL;
export const URLSearchParams = globalThis.URLSearchParams;

const slashedProtocols = new Set(["http:", "https:", "ftp:", "gopher:", "file:", "ws:", "wss:"]);

export function Url() {
  this.protocol = null;
  this.slashes = null;
  this.auth = null;
  this.host = null;
  this.port = null;
  this.hostname = null;
  this.hash = null;
  this.search = null;
  this.query = null;
  this.pathname = null;
  this.path = null;
  this.href = null;
}

Url.prototype.parse = function parse(input, parseQueryString, slashesDenoteHost) {
  if (typeof input !== "string") throw new TypeError('The "url" argument must be of type string. Received type ' + typeof input);
  let rest = input.trim().replace(/\\/g, "/");
  const hashAt = rest.indexOf("#");
  if (hashAt !== -1) {
    this.hash = rest.slice(hashAt);
    rest = rest.slice(0, hashAt);
  }
  const queryAt = rest.indexOf("?");
  if (queryAt !== -1) {
    this.search = rest.slice(queryAt);
    this.query = rest.slice(queryAt + 1);
    rest = rest.slice(0, queryAt);
  } else if (parseQueryString) {
    this.search = null;
    this.query = {};
  }
  if (parseQueryString && typeof this.query === "string") this.query = querystring.parse(this.query);
  const protocolMatch = /^([a-z0-9.+-]+:)/i.exec(rest);
  if (protocolMatch) {
    this.protocol = protocolMatch[1].toLowerCase();
    rest = rest.slice(protocolMatch[1].length);
  }
  if (slashesDenoteHost || protocolMatch || /^\/\/[^@/]+@[^@/]+/.test(rest)) {
    const slashes = rest.startsWith("//");
    if (slashes && !(this.protocol === "javascript:")) {
      rest = rest.slice(2);
      this.slashes = true;
    }
  }
  if (this.slashes || (this.protocol && !slashedProtocols.has(this.protocol) && this.protocol !== "javascript:")) {
    let hostEnd = rest.search(/[/?#]/);
    if (hostEnd === -1) hostEnd = rest.length;
    let host = rest.slice(0, hostEnd);
    rest = rest.slice(hostEnd);
    const atSign = host.lastIndexOf("@");
    if (atSign !== -1) {
      this.auth = decodeURIComponent(host.slice(0, atSign));
      host = host.slice(atSign + 1);
    }
    const portMatch = /:([0-9]*)$/.exec(host);
    if (portMatch) {
      if (portMatch[1] !== "") this.port = portMatch[1];
      host = host.slice(0, host.length - portMatch[0].length);
    }
    let hostname = host;
    const ipv6 = hostname.startsWith("[") && hostname.endsWith("]");
    if (ipv6) hostname = hostname.slice(1, -1);
    hostname = hostname.toLowerCase();
    if (!ipv6 && /[^\0-\x7F]/.test(hostname)) hostname = punycode.toASCII(hostname);
    this.hostname = hostname;
    this.host = (ipv6 ? "[" + hostname + "]" : hostname) + (this.port ? ":" + this.port : "");
    if (slashedProtocols.has(this.protocol) && rest === "") rest = "/";
  }
  this.pathname = rest === "" ? (this.slashes ? "/" : null) : rest;
  if (this.pathname !== null)
    this.pathname = this.pathname.replace(/[ "'<>`{}|^]/g, ch => encodeURIComponent(ch));
  if (this.pathname === null && slashedProtocols.has(this.protocol) && this.hostname) this.pathname = "/";
  this.path = (this.pathname || "") + (this.search || "") || null;
  this.href = this.format();
  return this;
};

Url.prototype.format = function format() {
  let auth = this.auth || "";
  if (auth) auth = encodeURIComponent(auth).replace(/%3A/i, ":") + "@";
  let protocol = this.protocol || "";
  if (protocol && !protocol.endsWith(":")) protocol += ":";
  let pathname = this.pathname || "";
  let hash = this.hash || "";
  let host = "";
  if (this.host) {
    host = auth + this.host;
  } else if (this.hostname) {
    host = auth + (this.hostname.includes(":") ? "[" + this.hostname + "]" : this.hostname);
    if (this.port) host += ":" + this.port;
  }
  let search = this.search || "";
  if (!search && this.query && typeof this.query === "object" && Object.keys(this.query).length)
    search = "?" + querystring.stringify(this.query);
  else if (!search && typeof this.query === "string" && this.query) search = "?" + this.query;
  if (search && search[0] !== "?") search = "?" + search;
  if (hash && hash[0] !== "#") hash = "#" + hash;
  const withSlashes = this.slashes || ((!protocol || slashedProtocols.has(protocol)) && host !== "");
  if (withSlashes) {
    host = "//" + host;
    if (pathname && pathname[0] !== "/") pathname = "/" + pathname;
  }
  pathname = pathname.replace(/[?#]/g, encodeURIComponent);
  search = search.replace("#", "%23");
  return protocol + host + pathname + search + hash;
};

Url.prototype.resolve = function resolve(relative) {
  return this.resolveObject(parse(relative, false, true)).format();
};

Url.prototype.resolveObject = function resolveObject(relative) {
  if (typeof relative === "string") relative = parse(relative, false, true);
  const base = this.format();
  let target;
  if (!this.protocol && !this.host && (this.pathname || "").startsWith("/")) {
    const resolved = new URL(relative.format(), "http://kiv.invalid" + base);
    if (resolved.host !== "kiv.invalid") return parse(resolved.href);
    return parse(resolved.pathname + resolved.search + resolved.hash);
  }
  try {
    target = new URL(relative.format(), new URL(base));
  } catch {
    const copy = new Url();
    Object.assign(copy, relative);
    return copy;
  }
  return parse(target.href);
};

export function parse(input, parseQueryString, slashesDenoteHost) {
  if (input instanceof Url) return input;
  return new Url().parse(input, parseQueryString, slashesDenoteHost);
}
export function format(object) {
  if (typeof object === "string") object = parse(object);
  if (object instanceof URL) return object.href;
  if (!(object instanceof Url)) return Url.prototype.format.call(object);
  return object.format();
}
export function resolve(source, relative) {
  return parse(source, false, true).resolve(relative);
}
export function resolveObject(source, relative) {
  if (!source) return relative;
  return parse(source, false, true).resolveObject(relative);
}
export function fileURLToPath(url) {
  const parsed = typeof url === "string" ? new URL(url) : url;
  if (parsed.protocol !== "file:") throw new TypeError("The URL must be of scheme file");
  return decodeURIComponent(parsed.pathname);
}
export function pathToFileURL(path) {
  const url = new URL("file://");
  url.pathname = path.split("/").map(encodeURIComponent).join("/");
  return url;
}
export default { URL, URLSearchParams, Url, parse, format, resolve, resolveObject, fileURLToPath, pathToFileURL };
)kivjs");
    if (name == "util")
        return std::string_view(R"kivjs(const formatRegExp = /%[sdifjoOc%]/g;

function formatValue(value, seen, depth) {
  if (typeof value === "string") return depth === 0 ? value : JSON.stringify(value).replace(/^"|"$/g, "'");
  if (typeof value === "bigint") return value + "n";
  if (typeof value === "symbol") return value.toString();
  if (typeof value === "function") return value.name ? `[Function: ${value.name}]` : "[Function (anonymous)]";
  if (value === null || typeof value !== "object") return String(value);
  if (seen.includes(value)) return "[Circular *1]";
  if (value instanceof Error) return value.stack || String(value);
  if (value instanceof Date) return value.toISOString();
  if (value instanceof RegExp) return String(value);
  if (depth > 2) return Array.isArray(value) ? "[Array]" : "[Object]";
  seen.push(value);
  let out;
  if (Array.isArray(value)) {
    out = value.length === 0 ? "[]" : "[ " + value.map(v => formatValue(v, seen, depth + 1)).join(", ") + " ]";
  } else if (value instanceof Map) {
    const items = [...value].map(([k, v]) => formatValue(k, seen, depth + 1) + " => " + formatValue(v, seen, depth + 1));
    out = `Map(${value.size}) ` + (items.length ? "{ " + items.join(", ") + " }" : "{}");
  } else if (value instanceof Set) {
    const items = [...value].map(v => formatValue(v, seen, depth + 1));
    out = `Set(${value.size}) ` + (items.length ? "{ " + items.join(", ") + " }" : "{}");
  } else {
    const keys = Object.keys(value);
    const body = keys.map(k => (/^[A-Za-z_$][\w$]*$/.test(k) ? k : JSON.stringify(k).replace(/^"|"$/g, "'")) + ": "
                                 + formatValue(value[k], seen, depth + 1));
    const ctor = value.constructor && value.constructor !== Object ? value.constructor.name + " " : "";
    const proto = Object.getPrototypeOf(value) === null ? "[Object: null prototype] " : "";
    out = proto + ctor + (body.length ? "{ " + body.join(", ") + " }" : "{}");
  }
  seen.pop();
  return out;
}

export function inspect(value, options) {
  return formatValue(value, [], 1);
}
inspect.custom = Symbol.for("nodejs.util.inspect.custom");

export function format(first, ...args) {
  if (typeof first !== "string") return [first, ...args].map(v => (typeof v === "string" ? v : inspect(v))).join(" ");
  let i = 0;
  let out = first.replace(formatRegExp, token => {
    if (token === "%%") return "%";
    if (i >= args.length) return token;
    const arg = args[i++];
    switch (token) {
      case "%s": return typeof arg === "string" ? arg : typeof arg === "bigint" ? arg + "n" : typeof arg === "object" && arg !== null ? inspect(arg) : String(arg);
      case "%d": return typeof arg === "bigint" ? arg + "n" : typeof arg === "symbol" ? "NaN" : String(Number(arg));
      case "%i": return typeof arg === "bigint" ? arg + "n" : String(parseInt(arg));
      case "%f": return String(parseFloat(arg));
      case "%j": try { return JSON.stringify(arg); } catch { return "[Circular]"; }
      case "%o":
      case "%O": return inspect(arg);
      case "%c": return "";
      default: return token;
    }
  });
  for (; i < args.length; i++) out += " " + (typeof args[i] === "string" ? args[i] : inspect(args[i]));
  return out;
}

export function inherits(ctor, superCtor) {
  Object.defineProperty(ctor, "super_", { value: superCtor, writable: true, configurable: true });
  Object.setPrototypeOf(ctor.prototype, superCtor.prototype);
}

const customPromisify = Symbol.for("nodejs.util.promisify.custom");
export function promisify(original) {
  if (typeof original !== "function") throw new TypeError('The "original" argument must be of type Function');
  if (original[customPromisify]) return original[customPromisify];
  function fn(...args) {
    return new Promise((resolve, reject) => {
      original.call(this, ...args, (error, value) => (error ? reject(error) : resolve(value)));
    });
  }
  Object.setPrototypeOf(fn, Object.getPrototypeOf(original));
  Object.defineProperty(fn, customPromisify, { value: fn, configurable: true });
  return Object.defineProperties(fn, Object.getOwnPropertyDescriptors(original));
}
promisify.custom = customPromisify;

export function callbackify(original) {
  if (typeof original !== "function") throw new TypeError('The "original" argument must be of type Function');
  return function (...args) {
    const callback = args.pop();
    if (typeof callback !== "function") throw new TypeError("The last argument must be of type Function");
    original.apply(this, args).then(
      value => queueMicrotask(() => callback(null, value)),
      reason => {
        if (!reason) {
          const wrapped = new Error("Promise was rejected with a falsy value");
          wrapped.reason = reason;
          reason = wrapped;
        }
        queueMicrotask(() => callback(reason));
      });
  };
}

const warned = new Set();
export function deprecate(fn, message, code) {
  return function (...args) {
    const key = code ?? message;
    if (!warned.has(key)) {
      warned.add(key);
      console.warn((code ? `[${code}] ` : "") + "DeprecationWarning: " + message);
    }
    return new.target ? Reflect.construct(fn, args, new.target) : fn.apply(this, args);
  };
}

export function debuglog() {
  const log = () => {};
  log.enabled = false;
  return log;
}
export const debug = debuglog;

export const isArray = Array.isArray;
export const isBoolean = value => typeof value === "boolean";
export const isNull = value => value === null;
export const isNullOrUndefined = value => value == null;
export const isNumber = value => typeof value === "number";
export const isString = value => typeof value === "string";
export const isSymbol = value => typeof value === "symbol";
export const isUndefined = value => value === undefined;
export const isRegExp = value => value instanceof RegExp;
export const isObject = value => value !== null && typeof value === "object";
export const isDate = value => value instanceof Date;
export const isError = value => value instanceof Error;
export const isFunction = value => typeof value === "function";
export const isPrimitive = value => value === null || (typeof value !== "object" && typeof value !== "function");

const tag = value => Object.prototype.toString.call(value).slice(8, -1);
export const types = {
  isPromise: value => value instanceof Promise,
  isDate,
  isRegExp,
  isMap: value => value instanceof Map,
  isSet: value => value instanceof Set,
  isWeakMap: value => value instanceof WeakMap,
  isWeakSet: value => value instanceof WeakSet,
  isNativeError: value => value instanceof Error,
  isTypedArray: value => ArrayBuffer.isView(value) && !(value instanceof DataView),
  isUint8Array: value => value instanceof Uint8Array,
  isArrayBuffer: value => value instanceof ArrayBuffer,
  isAnyArrayBuffer: value => value instanceof ArrayBuffer || tag(value) === "SharedArrayBuffer",
  isDataView: value => value instanceof DataView,
  isAsyncFunction: value => tag(value) === "AsyncFunction",
  isGeneratorFunction: value => tag(value) === "GeneratorFunction" || tag(value) === "AsyncGeneratorFunction",
  isGeneratorObject: value => tag(value) === "Generator",
  isBoxedPrimitive: value => value instanceof Number || value instanceof String || value instanceof Boolean,
};

export const TextEncoder = globalThis.TextEncoder;
export const TextDecoder = globalThis.TextDecoder;

export function _extend(target, source) {
  if (source === null || typeof source !== "object") return target;
  for (const key of Object.keys(source)) target[key] = source[key];
  return target;
}

const pad = n => String(n).padStart(2, "0");
export function log(...args) {
  const d = new Date();
  const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const stamp = `${d.getDate()} ${months[d.getMonth()]} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  console.log("%s - %s", stamp, format(...args));
}

export default {
  format, inspect, inherits, promisify, callbackify, deprecate, debuglog, debug, isArray, isBoolean, isNull,
  isNullOrUndefined, isNumber, isString, isSymbol, isUndefined, isRegExp, isObject, isDate, isError, isFunction,
  isPrimitive, types, TextEncoder, TextDecoder, _extend, log,
};
)kivjs");
    return std::nullopt;
}

} // namespace kiv::resolver
