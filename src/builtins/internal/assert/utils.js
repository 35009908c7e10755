// internal:assert/utils: the deep comparisons of assert and util. The strict one is the runtime's
// native comparison; the loose one (assert.deepEqual) follows node's rules: primitives compare
// with ==, prototypes are ignored, and Set and Map members may match loosely.
var types = require("node:util/types");
var { isDate, isRegExp, isNativeError, isArrayBufferView, isSet, isMap, isAnyArrayBuffer, isBoxedPrimitive } = types;

var strictDeepEquals = Kiv.deepEquals;
var objectToString = Object.prototype.toString;
var hasOwn = Object.prototype.hasOwnProperty;
var isEnumerable = Object.prototype.propertyIsEnumerable;

function isDeepStrictEqual(a, b) {
  return strictDeepEquals(a, b, true);
}

function isIndex(key) {
  var n = +key;
  return n >>> 0 === n && n !== 4294967295 && `${n}` === key;
}

function nonIndexKeys(value) {
  var keys = Object.keys(value);
  var out = [];
  for (var key of keys) {
    if (!isIndex(key))
      out.push(key);
  }
  return out;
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

function looseEqual(a, b, memos) {
  if (a === b)
    return true;
  if (a === null || typeof a !== "object") {
    if (b === null || typeof b !== "object")
      return a == b || (Number.isNaN(a) && Number.isNaN(b));
    return false;
  }
  if (b === null || typeof b !== "object")
    return false;
  if (objectToString.@call(a) !== objectToString.@call(b))
    return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length)
      return false;
    var keysA = nonIndexKeys(a);
    if (keysA.length !== nonIndexKeys(b).length)
      return false;
    return keyCheck(a, b, memos, kIsArray, keysA);
  }
  if (objectToString.@call(a) === "[object Object]")
    return keyCheck(a, b, memos, kNoIterator);
  if (isDate(a)) {
    if (!isDate(b) || Date.prototype.getTime.@call(a) !== Date.prototype.getTime.@call(b))
      return false;
  } else if (isRegExp(a)) {
    if (!isRegExp(b) || a.source !== b.source || a.flags !== b.flags || a.lastIndex !== b.lastIndex)
      return false;
  } else if (isError(a)) {
    if (!isError(b) || a.message !== b.message || a.name !== b.name)
      return false;
  } else if (isArrayBufferView(a)) {
    if (!isArrayBufferView(b))
      return false;
    if (a instanceof Float32Array || a instanceof Float64Array) {
      if (a.length !== b.length)
        return false;
      for (var i = 0; i < a.length; i++) {
        if (a[i] !== b[i])
          return false;
      }
    } else if (!sameBytes(a, b)) {
      return false;
    }
    var viewKeys = nonIndexKeys(a);
    if (viewKeys.length !== nonIndexKeys(b).length)
      return false;
    return keyCheck(a, b, memos, kNoIterator, viewKeys);
  } else if (isSet(a)) {
    if (!isSet(b) || a.size !== b.size)
      return false;
    return keyCheck(a, b, memos, kIsSet);
  } else if (isMap(a)) {
    if (!isMap(b) || a.size !== b.size)
      return false;
    return keyCheck(a, b, memos, kIsMap);
  } else if (isAnyArrayBuffer(a)) {
    if (!isAnyArrayBuffer(b) || !sameBytes(new Uint8Array(a), new Uint8Array(b)))
      return false;
  } else if (isBoxedPrimitive(a)) {
    if (!sameBoxedPrimitive(a, b))
      return false;
  } else if (Array.isArray(b) || isArrayBufferView(b) || isSet(b) || isMap(b) || isDate(b) || isRegExp(b) ||
             isAnyArrayBuffer(b) || isBoxedPrimitive(b) || isError(b)) {
    return false;
  }
  return keyCheck(a, b, memos, kNoIterator);
}

function keyCheck(a, b, memos, iterationType, keys) {
  if (keys === @undefined) {
    keys = Object.keys(a);
    if (keys.length !== Object.keys(b).length)
      return false;
  }
  for (var i = 0; i < keys.length; i++) {
    if (!isEnumerable.@call(b, keys[i]))
      return false;
  }
  if (keys.length === 0 && (iterationType === kNoIterator || (iterationType === kIsArray && a.length === 0) || a.size === 0))
    return true;
  // A pair met again while it is being compared is equal when both sides met at the same depth.
  if (memos === @undefined) {
    memos = { a: new Map(), b: new Map(), position: 0 };
  } else {
    var memoA = memos.a.get(a);
    if (memoA !== @undefined) {
      var memoB = memos.b.get(b);
      if (memoB !== @undefined)
        return memoA === memoB;
    }
    memos.position++;
  }
  memos.a.set(a, memos.position);
  memos.b.set(b, memos.position);
  var equal = objectEquivalent(a, b, keys, memos, iterationType);
  memos.a.delete(a);
  memos.b.delete(b);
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
  if ((itemB === @undefined && !b.has(alt)) || !looseEqual(item, itemB, memos))
    return false;
  return !a.has(alt) && looseEqual(item, itemB, memos);
}

function setHasEqualElement(set, value, memos) {
  for (var other of set) {
    if (looseEqual(value, other, memos)) {
      set.delete(other);
      return true;
    }
  }
  return false;
}

function setEquivalent(a, b, memos) {
  var set = null;
  for (var value of a) {
    if (typeof value === "object" && value !== null) {
      set ??= new Set();
      set.add(value);
    } else if (!b.has(value)) {
      if (!setMightHaveLoosePrim(a, b, value))
        return false;
      set ??= new Set();
      set.add(value);
    }
  }
  if (set === null)
    return true;
  for (var other of b) {
    if (typeof other === "object" && other !== null) {
      if (!setHasEqualElement(set, other, memos))
        return false;
    } else if (!a.has(other) && !setHasEqualElement(set, other, memos)) {
      return false;
    }
  }
  return set.size === 0;
}

function mapHasEqualEntry(set, map, key, item, memos) {
  for (var other of set) {
    if (looseEqual(key, other, memos) && looseEqual(item, map.get(other), memos)) {
      set.delete(other);
      return true;
    }
  }
  return false;
}

function mapEquivalent(a, b, memos) {
  var set = null;
  for (var [key, item] of a) {
    if (typeof key === "object" && key !== null) {
      set ??= new Set();
      set.add(key);
    } else {
      var itemB = b.get(key);
      if ((itemB === @undefined && !b.has(key)) || !looseEqual(item, itemB, memos)) {
        if (!mapMightHaveLoosePrim(a, b, key, item, memos))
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
      if (!mapHasEqualEntry(set, a, keyB, valueB, memos))
        return false;
    } else if ((!a.has(keyB) || !looseEqual(a.get(keyB), valueB, memos)) && !mapHasEqualEntry(set, a, keyB, valueB, memos)) {
      return false;
    }
  }
  return set.size === 0;
}

function objectEquivalent(a, b, keys, memos, iterationType) {
  if (iterationType === kIsSet) {
    if (!setEquivalent(a, b, memos))
      return false;
  } else if (iterationType === kIsMap) {
    if (!mapEquivalent(a, b, memos))
      return false;
  } else if (iterationType === kIsArray) {
    for (var i = 0; i < a.length; i++) {
      if (hasOwn.@call(a, i)) {
        if (!hasOwn.@call(b, i) || !looseEqual(a[i], b[i], memos))
          return false;
      } else if (hasOwn.@call(b, i)) {
        return false;
      } else {
        // A hole: the rest compares by own keys.
        var keysA = Object.keys(a);
        for (; i < keysA.length; i++) {
          var key = keysA[i];
          if (!hasOwn.@call(b, key) || !looseEqual(a[key], b[key], memos))
            return false;
        }
        return keysA.length === Object.keys(b).length;
      }
    }
  }
  for (var k = 0; k < keys.length; k++) {
    if (!looseEqual(a[keys[k]], b[keys[k]], memos))
      return false;
  }
  return true;
}

function isDeepEqual(a, b) {
  return looseEqual(a, b, @undefined);
}

export default {
  isDeepEqual,
  isDeepStrictEqual,
};
