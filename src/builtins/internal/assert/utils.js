// internal:assert/utils: the deep comparisons of assert and util, by node's rules. Strict: the
// same prototypes, Object.is for primitives, enumerable symbol keys count. Loose: primitives
// compare with ==, prototypes are ignored, and Set and Map members may match loosely.
var types = require("node:util/types");
var { isDate, isRegExp, isNativeError, isArrayBufferView, isSet, isMap, isAnyArrayBuffer, isBoxedPrimitive } = types;

// An array's or typed array's own keys without its indices, the enumerable symbols too when
// strict: Object.keys would name every index.
var [nonIndexKeys, , denseLength] = @lazy(own_non_index_keys);
var objectToString = Object.prototype.toString;
var hasOwn = Object.prototype.hasOwnProperty;
var isEnumerable = Object.prototype.propertyIsEnumerable;
// A URL keeps its state in its native cell, so it has no own keys to compare: its href decides.
// The getter throws for anything that is not a URL (a copied tag or prototype).
var urlHref = Object.getOwnPropertyDescriptor(URL.prototype, "href").get;
function hrefOf(value) {
  try {
    return urlHref.@call(value);
  } catch {
    return @undefined;
  }
}

function enumerableCount(value, keys) {
  var count = 0;
  for (var key of keys) {
    if (isEnumerable.@call(value, key))
      count++;
  }
  return count;
}

function isError(value) {
  return isNativeError(value) || value instanceof Error;
}

function sameBytes(a, b) {
  if (a.byteLength !== b.byteLength)
    return false;
  var x = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
  var y = new Uint8Array(b.buffer, b.byteOffset, b.byteLength);
  for (var i = 0; i < x.length; i++) {
    if (x[i] !== y[i])
      return false;
  }
  return true;
}

function sameBoxedPrimitive(a, b) {
  if (types.isNumberObject(a))
    return types.isNumberObject(b) && Object.is(Number.prototype.valueOf.@call(a), Number.prototype.valueOf.@call(b));
  if (types.isStringObject(a))
    return types.isStringObject(b) && String.prototype.valueOf.@call(a) === String.prototype.valueOf.@call(b);
  if (types.isBooleanObject(a))
    return types.isBooleanObject(b) && Boolean.prototype.valueOf.@call(a) === Boolean.prototype.valueOf.@call(b);
  if (types.isBigIntObject(a))
    return types.isBigIntObject(b) && BigInt.prototype.valueOf.@call(a) === BigInt.prototype.valueOf.@call(b);
  if (types.isSymbolObject(a))
    return types.isSymbolObject(b) && Symbol.prototype.valueOf.@call(a) === Symbol.prototype.valueOf.@call(b);
  return false;
}

var kNoIterator = 0;
var kIsArray = 1;
var kIsSet = 2;
var kIsMap = 3;

function innerDeepEqual(a, b, strict, memos) {
  if (a === b)
    return a !== 0 || !strict || Object.is(a, b);
  if (strict) {
    if (typeof a !== "object")
      return typeof a === "number" && Number.isNaN(a) && Number.isNaN(b);
    if (typeof b !== "object" || a === null || b === null)
      return false;
    if (Object.getPrototypeOf(a) !== Object.getPrototypeOf(b))
      return false;
  } else {
    if (a === null || typeof a !== "object") {
      if (b === null || typeof b !== "object")
        return a == b || (Number.isNaN(a) && Number.isNaN(b));
      return false;
    }
    if (b === null || typeof b !== "object")
      return false;
  }
  var tag = objectToString.@call(a);
  if (tag !== objectToString.@call(b))
    return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length)
      return false;
    var keysA = nonIndexKeys(a, strict);
    if (keysA.length !== nonIndexKeys(b, strict).length)
      return false;
    return keyCheck(a, b, strict, memos, kIsArray, keysA);
  }
  if (tag === "[object Object]")
    return keyCheck(a, b, strict, memos, kNoIterator);
  if (isDate(a)) {
    if (!isDate(b) || Date.prototype.getTime.@call(a) !== Date.prototype.getTime.@call(b))
      return false;
  } else if (isRegExp(a)) {
    if (!isRegExp(b) || a.source !== b.source || a.flags !== b.flags || a.lastIndex !== b.lastIndex)
      return false;
  } else if (isError(a)) {
    // The stack is left out: it differs between otherwise equal errors.
    if (!isError(b) || a.message !== b.message || a.name !== b.name || !sameErrorFields(a, b, strict, memos))
      return false;
  } else if (isArrayBufferView(a)) {
    if (!isArrayBufferView(b))
      return false;
    if (!strict && (a instanceof Float32Array || a instanceof Float64Array)) {
      if (a.length !== b.length)
        return false;
      for (var i = 0; i < a.length; i++) {
        if (a[i] !== b[i])
          return false;
      }
    } else if (!sameBytes(a, b)) {
      return false;
    }
    var viewKeys = nonIndexKeys(a, strict);
    if (viewKeys.length !== nonIndexKeys(b, strict).length)
      return false;
    return keyCheck(a, b, strict, memos, kNoIterator, viewKeys);
  } else if (isSet(a)) {
    if (!isSet(b) || a.size !== b.size)
      return false;
    return keyCheck(a, b, strict, memos, kIsSet);
  } else if (isMap(a)) {
    if (!isMap(b) || a.size !== b.size)
      return false;
    return keyCheck(a, b, strict, memos, kIsMap);
  } else if (isAnyArrayBuffer(a)) {
    if (!isAnyArrayBuffer(b) || !sameBytes(new Uint8Array(a), new Uint8Array(b)))
      return false;
  } else if (isBoxedPrimitive(a)) {
    if (!sameBoxedPrimitive(a, b))
      return false;
  } else if (tag === "[object URL]") {
    if (hrefOf(a) !== hrefOf(b))
      return false;
  } else if (Array.isArray(b) || isArrayBufferView(b) || isSet(b) || isMap(b) || isDate(b) || isRegExp(b) ||
             isAnyArrayBuffer(b) || isBoxedPrimitive(b) || isError(b)) {
    return false;
  }
  return keyCheck(a, b, strict, memos, kNoIterator);
}

// An error's message, name, cause and errors: the same enumerability on both sides, and equal
// values where not enumerable (enumerable ones are compared with the other keys).
function sameErrorFields(a, b, strict, memos) {
  for (var key of ["message", "name"]) {
    var enumerable = isEnumerable.@call(a, key);
    if (enumerable !== isEnumerable.@call(b, key) || (!enumerable && a[key] !== b[key]))
      return false;
  }
  var causeEnumerable = isEnumerable.@call(a, "cause");
  if (causeEnumerable !== isEnumerable.@call(b, "cause"))
    return false;
  if (!causeEnumerable && (hasOwn.@call(a, "cause") !== hasOwn.@call(b, "cause") || !innerDeepEqual(a.cause, b.cause, strict, memos)))
    return false;
  var errorsEnumerable = isEnumerable.@call(a, "errors");
  if (errorsEnumerable !== isEnumerable.@call(b, "errors"))
    return false;
  return errorsEnumerable || innerDeepEqual(a.errors, b.errors, strict, memos);
}

function keyCheck(a, b, strict, memos, iterationType, keys) {
  var ownKeys = keys === @undefined;
  var i = 0;
  if (ownKeys) {
    keys = Object.keys(a);
    var keysB = Object.keys(b);
    if (keys.length !== keysB.length)
      return false;
    // Objects built alike list their keys in the same order: a key found at its place in b's
    // own enumerable keys needs no lookup.
    while (i < keys.length && keys[i] === keysB[i])
      i++;
  }
  for (; i < keys.length; i++) {
    if (!isEnumerable.@call(b, keys[i]))
      return false;
  }
  if (strict && ownKeys) {
    // Enumerable symbol keys count in strict mode; non-enumerable ones on either side do not.
    var symbolsA = Object.getOwnPropertySymbols(a);
    if (symbolsA.length !== 0) {
      var count = 0;
      for (var symbol of symbolsA) {
        if (isEnumerable.@call(a, symbol)) {
          if (!isEnumerable.@call(b, symbol))
            return false;
          keys.push(symbol);
          count++;
        } else if (isEnumerable.@call(b, symbol)) {
          return false;
        }
      }
      var symbolsB = Object.getOwnPropertySymbols(b);
      if (symbolsA.length !== symbolsB.length && enumerableCount(b, symbolsB) !== count)
        return false;
    } else {
      var onlyB = Object.getOwnPropertySymbols(b);
      if (onlyB.length !== 0 && enumerableCount(b, onlyB) !== 0)
        return false;
    }
  }
  if (keys.length === 0 && (iterationType === kNoIterator || (iterationType === kIsArray && a.length === 0) || a.size === 0))
    return true;
  // A pair met again while it is being compared (a cycle) is equal when both sides met it at
  // the same depth. The pairs in progress are a path: short, so a scan beats a map.
  if (memos === @undefined) {
    memos = { a: [], b: [] };
  } else {
    var atA = memos.a.lastIndexOf(a);
    if (atA !== -1) {
      var atB = memos.b.lastIndexOf(b);
      if (atB !== -1)
        return atA === atB;
    }
  }
  memos.a.push(a);
  memos.b.push(b);
  var equal = objectEquivalent(a, b, strict, keys, memos, iterationType);
  memos.a.pop();
  memos.b.pop();
  return equal;
}

// The primitive a loosely equal counterpart could be: null when none can exist (undefined has
// only null), false when no other primitive is equal, true when one may be.
function looseCounterpart(prim) {
  switch (typeof prim) {
  case "undefined":
    return null;
  case "object":
    return @undefined;
  case "symbol":
    return false;
  case "string":
    prim = +prim;
    // Fall through.
  case "number":
    if (Number.isNaN(prim))
      return false;
  }
  return true;
}

function setMightHaveLoosePrim(a, b, prim) {
  var alt = looseCounterpart(prim);
  if (alt != null)
    return alt;
  return b.has(alt) && !a.has(alt);
}

function mapMightHaveLoosePrim(a, b, prim, item, memos) {
  var alt = looseCounterpart(prim);
  if (alt != null)
    return alt;
  var itemB = b.get(alt);
  if ((itemB === @undefined && !b.has(alt)) || !innerDeepEqual(item, itemB, false, memos))
    return false;
  return !a.has(alt) && innerDeepEqual(item, itemB, false, memos);
}

function setHasEqualElement(set, value, strict, memos) {
  for (var other of set) {
    if (innerDeepEqual(value, other, strict, memos)) {
      set.delete(other);
      return true;
    }
  }
  return false;
}

function setEquivalent(a, b, strict, memos) {
  var set = null;
  for (var value of a) {
    if (typeof value === "object" && value !== null) {
      set ??= new Set();
      set.add(value);
    } else if (!b.has(value)) {
      if (strict || !setMightHaveLoosePrim(a, b, value))
        return false;
      set ??= new Set();
      set.add(value);
    }
  }
  if (set === null)
    return true;
  for (var other of b) {
    if (typeof other === "object" && other !== null) {
      if (!setHasEqualElement(set, other, strict, memos))
        return false;
    } else if (!strict && !a.has(other) && !setHasEqualElement(set, other, strict, memos)) {
      return false;
    }
  }
  return set.size === 0;
}

function mapHasEqualEntry(set, map, key, item, strict, memos) {
  for (var other of set) {
    if (innerDeepEqual(key, other, strict, memos) && innerDeepEqual(item, map.get(other), strict, memos)) {
      set.delete(other);
      return true;
    }
  }
  return false;
}

function mapEquivalent(a, b, strict, memos) {
  var set = null;
  for (var [key, item] of a) {
    if (typeof key === "object" && key !== null) {
      set ??= new Set();
      set.add(key);
    } else {
      var itemB = b.get(key);
      if ((itemB === @undefined && !b.has(key)) || !innerDeepEqual(item, itemB, strict, memos)) {
        if (strict || !mapMightHaveLoosePrim(a, b, key, item, memos))
          return false;
        set ??= new Set();
        set.add(key);
      }
    }
  }
  if (set === null)
    return true;
  for (var [keyB, valueB] of b) {
    if (typeof keyB === "object" && keyB !== null) {
      if (!mapHasEqualEntry(set, a, keyB, valueB, strict, memos))
        return false;
    } else if (!strict && (!a.has(keyB) || !innerDeepEqual(a.get(keyB), valueB, false, memos)) &&
               !mapHasEqualEntry(set, a, keyB, valueB, false, memos)) {
      return false;
    }
  }
  return set.size === 0;
}

function objectEquivalent(a, b, strict, keys, memos, iterationType) {
  if (iterationType === kIsSet) {
    if (!setEquivalent(a, b, strict, memos))
      return false;
  } else if (iterationType === kIsMap) {
    if (!mapEquivalent(a, b, strict, memos))
      return false;
  } else if (iterationType === kIsArray) {
    var length = a.length;
    if (denseLength(a) === length && denseLength(b) === length) {
      // Every index is an own element on both sides: no ownership test per index.
      for (var d = 0; d < length; d++) {
        if (!innerDeepEqual(a[d], b[d], strict, memos))
          return false;
      }
    } else {
      for (var i = 0; i < a.length; i++) {
        if (hasOwn.@call(a, i)) {
          if (!hasOwn.@call(b, i) || !innerDeepEqual(a[i], b[i], strict, memos))
            return false;
        } else if (hasOwn.@call(b, i)) {
          return false;
        } else {
          // A hole: the rest compares by own keys.
          var keysA = Object.keys(a);
          for (; i < keysA.length; i++) {
            var key = keysA[i];
            if (!hasOwn.@call(b, key) || !innerDeepEqual(a[key], b[key], strict, memos))
              return false;
          }
          return keysA.length === Object.keys(b).length;
        }
      }
    }
  }
  for (var k = 0; k < keys.length; k++) {
    if (!innerDeepEqual(a[keys[k]], b[keys[k]], strict, memos))
      return false;
  }
  return true;
}

function isDeepEqual(a, b) {
  return innerDeepEqual(a, b, false, @undefined);
}

function isDeepStrictEqual(a, b) {
  return innerDeepEqual(a, b, true, @undefined);
}

export default {
  isDeepEqual,
  isDeepStrictEqual,
};
