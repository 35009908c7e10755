// node:v8 for this engine: serialize/deserialize with Serializer and Deserializer in V8's wire
// format (version 15, reading 13 and later), node's DefaultSerializer/DefaultDeserializer (typed
// arrays and Buffers as host objects), heap statistics from the engine's heap, the cached-data tag,
// setFlagsFromString, promiseHooks, GCProfiler, and heap snapshots in V8's format made from the
// engine's own.
var { Buffer } = require("node:buffer");
var { validateString, validateObject, validateBoolean } = require("internal:validators");
var { getValidatedPath } = require("internal:fs/binding");
var { nodeError } = require("internal:errors");
var types = require("node:util/types");

var ObjectPrototypeToString = Object.prototype.toString;
var ObjectGetPrototypeOf = Object.getPrototypeOf;
var ObjectKeys = Object.keys;
var hasOwn = Object.prototype.hasOwnProperty;
var ArrayIsArray = Array.isArray;
var MathFloor = Math.floor;

var kLatestVersion = 15;

var T = {
  padding: 0x00, verifyObjectCount: 0x3f, theHole: 0x2d, undefined: 0x5f, null: 0x30, true: 0x54, false: 0x46,
  int32: 0x49, uint32: 0x55, double: 0x4e, bigint: 0x5a, utf8String: 0x53, oneByteString: 0x22, twoByteString: 0x63,
  objectReference: 0x5e, beginObject: 0x6f, endObject: 0x7b, beginSparseArray: 0x61, endSparseArray: 0x40,
  beginDenseArray: 0x41, endDenseArray: 0x24, date: 0x44, trueObject: 0x79, falseObject: 0x78, numberObject: 0x6e,
  bigintObject: 0x7a, stringObject: 0x73, regexp: 0x52, beginMap: 0x3b, endMap: 0x3a, beginSet: 0x27, endSet: 0x2c,
  arrayBuffer: 0x42, resizableArrayBuffer: 0x7e, arrayBufferTransfer: 0x74, arrayBufferView: 0x56,
  sharedArrayBuffer: 0x75, hostObject: 0x5c, error: 0x72,
};

// The sub-tags of array buffer views, by constructor name.
var viewTags = {
  __proto__: null,
  Int8Array: 0x62, Uint8Array: 0x42, Uint8ClampedArray: 0x43, Int16Array: 0x77, Uint16Array: 0x57, Int32Array: 0x64,
  Uint32Array: 0x44, Float32Array: 0x66, Float64Array: 0x46, BigInt64Array: 0x71, BigUint64Array: 0x51, DataView: 0x3f,
};
var viewConstructors = {
  __proto__: null,
  0x62: Int8Array, 0x42: Uint8Array, 0x43: Uint8ClampedArray, 0x77: Int16Array, 0x57: Uint16Array, 0x64: Int32Array,
  0x44: Uint32Array, 0x66: Float32Array, 0x46: Float64Array, 0x71: BigInt64Array, 0x51: BigUint64Array, 0x3f: DataView,
};

// Error prototypes by tag, and the end of an error's fields.
var errorTags = { __proto__: null, EvalError: 0x45, RangeError: 0x52, ReferenceError: 0x46, SyntaxError: 0x53, TypeError: 0x54, URIError: 0x55 };
var errorConstructors = { __proto__: null, 0x45: EvalError, 0x52: RangeError, 0x46: ReferenceError, 0x53: SyntaxError, 0x54: TypeError, 0x55: URIError };
var errorMessageTag = 0x6d;
var errorStackTag = 0x73;
var errorEndTag = 0x2e;

var regexpFlagBits = { __proto__: null, d: 128, g: 1, i: 2, m: 4, s: 32, u: 16, v: 256, y: 8 };

function tagOf(value) {
  return ObjectPrototypeToString.@call(value).slice(8, -1);
}

function isArrayBufferView(value) {
  return ArrayBuffer.isView(value);
}

var scratch = new DataView(new ArrayBuffer(8));

// Serializer --------------------------------------------------------------------------------------

class Serializer {
  constructor() {
    this._bytes = new Uint8Array(64);
    this._length = 0;
    this._ids = new Map();
    this._nextId = 0;
    this._transferred = new Map();
    this._viewsAsHostObjects = false;
  }

  _reserve(count) {
    if (this._length + count <= this._bytes.length) return;
    var size = this._bytes.length * 2;
    while (size < this._length + count) size *= 2;
    var grown = new Uint8Array(size);
    grown.set(this._bytes.subarray(0, this._length));
    this._bytes = grown;
  }

  _byte(value) {
    this._reserve(1);
    this._bytes[this._length++] = value;
  }

  _varint(value) {
    // Unsigned, up to 2^53.
    do {
      var low = value % 128;
      value = MathFloor(value / 128);
      this._byte(value > 0 ? low | 0x80 : low);
    } while (value > 0);
  }

  _raw(bytes) {
    this._reserve(bytes.length);
    this._bytes.set(bytes, this._length);
    this._length += bytes.length;
  }

  _double(value) {
    scratch.setFloat64(0, value, true);
    this._raw(new Uint8Array(scratch.buffer, 0, 8));
  }

  writeHeader() {
    this._byte(0xff);
    this._byte(kLatestVersion);
  }

  writeValue(value) {
    this._write(value);
    return true;
  }

  releaseBuffer() {
    var out = Buffer.from(this._bytes.buffer, 0, this._length);
    this._bytes = new Uint8Array(64);
    this._length = 0;
    return out;
  }

  transferArrayBuffer(id, arrayBuffer) {
    if (!(arrayBuffer instanceof ArrayBuffer) && !types.isSharedArrayBuffer(arrayBuffer))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "arrayBuffer", ["ArrayBuffer", "SharedArrayBuffer"], arrayBuffer);
    this._transferred.set(arrayBuffer, id >>> 0);
  }

  writeUint32(value) {
    this._varint(value >>> 0);
  }

  writeUint64(hi, lo) {
    hi >>>= 0;
    lo >>>= 0;
    var big = (BigInt(hi) << 32n) | BigInt(lo);
    do {
      var low = Number(big & 0x7fn);
      big >>= 7n;
      this._byte(big > 0n ? low | 0x80 : low);
    } while (big > 0n);
  }

  writeDouble(value) {
    this._double(+value);
  }

  writeRawBytes(source) {
    if (!isArrayBufferView(source)) throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", "source must be a TypedArray or a DataView");
    this._raw(new Uint8Array(source.buffer, source.byteOffset, source.byteLength));
  }

  _setTreatArrayBufferViewsAsHostObjects(flag) {
    this._viewsAsHostObjects = !!flag;
  }

  _getDataCloneError(message) {
    return new Error(message);
  }

  _writeHostObject(object) {
    throw this._getDataCloneError("Unserializable host object: " + require("node:util").inspect(object));
  }

  _getSharedArrayBufferId(sharedArrayBuffer) {
    throw this._getDataCloneError("#<SharedArrayBuffer> could not be cloned.");
  }

  _cloneError(value) {
    var text;
    if (typeof value === "symbol") text = value.toString();
    else if (typeof value === "function") text = Function.prototype.toString.@call(value);
    else text = "#<" + (types.isProxy(value) ? "Object" : constructorName(value)) + ">";
    var error = this._getDataCloneError(text + " could not be cloned.");
    throw error;
  }

  _string(value) {
    var oneByte = true;
    for (var i = 0; i < value.length; i++) {
      if (value.charCodeAt(i) > 0xff) {
        oneByte = false;
        break;
      }
    }
    if (oneByte) {
      this._byte(T.oneByteString);
      this._varint(value.length);
      this._reserve(value.length);
      for (var j = 0; j < value.length; j++) this._bytes[this._length++] = value.charCodeAt(j);
      return;
    }
    // Two-byte strings start on an even offset.
    var byteLength = value.length * 2;
    var lengthBytes = 1;
    for (var n = byteLength; n >= 128; n = MathFloor(n / 128)) lengthBytes++;
    if ((this._length + 1 + lengthBytes) & 1) this._byte(T.padding);
    this._byte(T.twoByteString);
    this._varint(byteLength);
    this._reserve(byteLength);
    for (var k = 0; k < value.length; k++) {
      var code = value.charCodeAt(k);
      this._bytes[this._length++] = code & 0xff;
      this._bytes[this._length++] = code >> 8;
    }
  }

  _number(value) {
    if (Number.isInteger(value) && value >= -2147483648 && value <= 2147483647 && !Object.is(value, -0)) {
      this._byte(T.int32);
      this._varint(value >= 0 ? value * 2 : -value * 2 - 1);
    } else {
      this._byte(T.double);
      this._double(value);
    }
  }

  _bigintBody(value) {
    var negative = value < 0n;
    var magnitude = negative ? -value : value;
    var bytes = [];
    while (magnitude > 0n) {
      bytes.push(Number(magnitude & 0xffn));
      magnitude >>= 8n;
    }
    while (bytes.length % 8) bytes.push(0);
    this._varint(bytes.length * 2 + (negative ? 1 : 0));
    this._raw(bytes);
  }

  _key(key) {
    // Array-index keys go as numbers.
    var index = +key;
    if (key !== "" && String(index >>> 0) === key && index !== 4294967295) this._number(index);
    else this._string(key);
  }

  _properties(object, keys) {
    var count = 0;
    for (var key of keys) {
      if (!hasOwn.@call(object, key)) continue;
      this._key(key);
      this._write(object[key]);
      count++;
    }
    return count;
  }

  _write(value) {
    switch (typeof value) {
      case "undefined":
        return this._byte(T.undefined);
      case "boolean":
        return this._byte(value ? T.true : T.false);
      case "number":
        return this._number(value);
      case "bigint":
        this._byte(T.bigint);
        return this._bigintBody(value);
      case "string":
        return this._string(value);
      case "symbol":
      case "function":
        return this._cloneError(value);
    }
    if (value === null) return this._byte(T.null);
    var id = this._ids.get(value);
    if (id !== @undefined) {
      this._byte(T.objectReference);
      return this._varint(id);
    }
    if (types.isProxy(value)) return this._cloneError(value);
    if (isArrayBufferView(value) && this._viewsAsHostObjects) {
      this._ids.set(value, this._nextId++);
      this._byte(T.hostObject);
      return this._writeHostObject(value);
    }
    var transferId = this._transferred.get(value);
    if (transferId !== @undefined) {
      this._ids.set(value, this._nextId++);
      this._byte(T.arrayBufferTransfer);
      return this._varint(transferId);
    }
    var tag = kindOf(value);
    if (isArrayBufferView(value)) {
      // The buffer first, then the view over it.
      var buffer = value.buffer;
      if (!this._ids.has(buffer)) this._write(buffer);
      else {
        this._byte(T.objectReference);
        this._varint(this._ids.get(buffer));
      }
      this._ids.set(value, this._nextId++);
      this._byte(T.arrayBufferView);
      this._byte(viewTags[tag]);
      this._varint(value.byteOffset);
      this._varint(value.byteLength);
      return this._varint(0);
    }
    this._ids.set(value, this._nextId++);
    if (ArrayIsArray(value)) return this._array(value);
    switch (tag) {
      case "Object": {
        this._byte(T.beginObject);
        var count = this._properties(value, ObjectKeys(value));
        this._byte(T.endObject);
        return this._varint(count);
      }
      case "Uncloneable":
        break;
      case "Date":
        this._byte(T.date);
        return this._double(Date.prototype.getTime.@call(value));
      case "RegExp":
        this._byte(T.regexp);
        this._string(value.source);
        var bits = 0;
        for (var flag of value.flags) bits |= regexpFlagBits[flag] || 0;
        return this._varint(bits);
      case "Map": {
        this._byte(T.beginMap);
        var entries = [...Map.prototype.entries.@call(value)];
        for (var [k, v] of entries) {
          this._write(k);
          this._write(v);
        }
        this._byte(T.endMap);
        return this._varint(entries.length * 2);
      }
      case "Set": {
        this._byte(T.beginSet);
        var members = [...Set.prototype.values.@call(value)];
        for (var member of members) this._write(member);
        this._byte(T.endSet);
        return this._varint(members.length);
      }
      case "ArrayBuffer":
        this._byte(T.arrayBuffer);
        this._varint(value.byteLength);
        return this._raw(new Uint8Array(value));
      case "SharedArrayBuffer":
        this._byte(T.sharedArrayBuffer);
        return this._varint(this._getSharedArrayBufferId(value) >>> 0);
      case "Number":
        this._byte(T.numberObject);
        return this._double(Number.prototype.valueOf.@call(value));
      case "String":
        this._byte(T.stringObject);
        return this._string(String.prototype.valueOf.@call(value));
      case "Boolean":
        return this._byte(Boolean.prototype.valueOf.@call(value) ? T.trueObject : T.falseObject);
      case "BigInt":
        this._byte(T.bigintObject);
        return this._bigintBody(BigInt.prototype.valueOf.@call(value));
      case "Error":
        return this._error(value);
    }
    return this._cloneError(value);
  }

  _array(value) {
    var length = value.length;
    var dense = true;
    for (var i = 0; i < length; i++) {
      if (!hasOwn.@call(value, i)) {
        dense = false;
        break;
      }
    }
    var extra = ObjectKeys(value).filter((key) => !(String(+key >>> 0) === key && +key < length));
    if (dense) {
      this._byte(T.beginDenseArray);
      this._varint(length);
      for (var j = 0; j < length; j++) this._write(value[j]);
      var count = this._properties(value, extra);
      this._byte(T.endDenseArray);
      this._varint(count);
      return this._varint(length);
    }
    this._byte(T.beginSparseArray);
    this._varint(length);
    var keys = ObjectKeys(value);
    var written = this._properties(value, keys);
    this._byte(T.endSparseArray);
    this._varint(written);
    return this._varint(length);
  }

  _error(value) {
    this._byte(T.error);
    var proto = ObjectGetPrototypeOf(value);
    var name = proto && hasOwn.@call(proto, "constructor") ? proto.constructor.name : "Error";
    if (errorTags[name] !== @undefined) this._byte(errorTags[name]);
    var message = Object.getOwnPropertyDescriptor(value, "message");
    if (message && "value" in message) {
      this._byte(errorMessageTag);
      this._string(String(message.value));
    }
    var stack = value.stack;
    if (typeof stack === "string") {
      this._byte(errorStackTag);
      this._string(stack);
    }
    this._byte(errorEndTag);
  }
}

// What kind of object `value` is by its internal slots (a toStringTag does not change it); an
// ordinary object is "Object".
function kindOf(value) {
  if (isArrayBufferView(value)) return tagOf(value);
  if (types.isDate(value)) return "Date";
  if (types.isRegExp(value)) return "RegExp";
  if (types.isMap(value)) return "Map";
  if (types.isSet(value)) return "Set";
  if (types.isArrayBuffer(value)) return "ArrayBuffer";
  if (types.isSharedArrayBuffer(value)) return "SharedArrayBuffer";
  if (types.isNumberObject(value)) return "Number";
  if (types.isStringObject(value)) return "String";
  if (types.isBooleanObject(value)) return "Boolean";
  if (types.isBigIntObject(value)) return "BigInt";
  if (types.isNativeError(value)) return "Error";
  if (types.isSymbolObject(value) || types.isWeakMap(value) || types.isWeakSet(value) || types.isPromise(value) ||
    types.isGeneratorObject(value) || types.isModuleNamespaceObject(value) || types.isMapIterator(value) ||
    types.isSetIterator(value) || types.isProxy(value) || value instanceof WeakRef)
    return "Uncloneable";
  return "Object";
}

function constructorName(value) {
  var proto = ObjectGetPrototypeOf(value);
  var ctor = proto && proto.constructor;
  return typeof ctor === "function" && ctor.name ? ctor.name : "Object";
}


// Deserializer ------------------------------------------------------------------------------------

function readFailure() {
  return new Error("Unable to deserialize cloned data.");
}

class Deserializer {
  constructor(buffer) {
    if (!isArrayBufferView(buffer)) throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", "buffer must be a TypedArray or a DataView");
    this.buffer = buffer instanceof Buffer ? buffer : Buffer.from(buffer.buffer, buffer.byteOffset, buffer.byteLength);
    this._bytes = new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength);
    this._position = 0;
    this._version = 0;
    this._objects = [];
    this._transferred = new Map();
  }

  readHeader() {
    if (this._bytes[this._position] === 0xff) {
      this._position++;
      this._version = this._varint();
      if (this._version > kLatestVersion) throw new Error("Unable to deserialize cloned data due to invalid or unsupported version.");
    }
    return true;
  }

  getWireFormatVersion() {
    return this._version;
  }

  transferArrayBuffer(id, arrayBuffer) {
    if (isArrayBufferView(arrayBuffer)) arrayBuffer = arrayBuffer.buffer;
    if (!(arrayBuffer instanceof ArrayBuffer) && !types.isSharedArrayBuffer(arrayBuffer))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "arrayBuffer", ["ArrayBuffer", "SharedArrayBuffer"], arrayBuffer);
    this._transferred.set(id >>> 0, arrayBuffer);
  }

  readValue() {
    return this._read();
  }

  readUint32() {
    var value = this._varint();
    if (value === @undefined) throw new Error("ReadUint32() failed");
    return value >>> 0;
  }

  readUint64() {
    var big = 0n;
    var shift = 0n;
    for (;;) {
      if (this._position >= this._bytes.length) throw new Error("ReadUint64() failed");
      var byte = this._bytes[this._position++];
      big |= BigInt(byte & 0x7f) << shift;
      shift += 7n;
      if (!(byte & 0x80)) break;
    }
    big &= 0xffffffffffffffffn;
    return [Number(big >> 32n), Number(big & 0xffffffffn)];
  }

  readDouble() {
    if (this._position + 8 > this._bytes.length) throw new Error("ReadDouble() failed");
    var value = this._double();
    return value;
  }

  _readRawBytes(length) {
    if (length < 0 || this._position + length > this._bytes.length) throw new Error("ReadRawBytes() failed");
    var offset = this._position;
    this._position += length;
    return offset;
  }

  readRawBytes(length) {
    var offset = this._readRawBytes(length);
    return Buffer.from(this.buffer.buffer, this.buffer.byteOffset + offset, length);
  }

  _readHostObject() {
    throw new Error("Unable to deserialize cloned data.");
  }

  _varint() {
    var value = 0;
    var scale = 1;
    for (;;) {
      if (this._position >= this._bytes.length) return @undefined;
      var byte = this._bytes[this._position++];
      value += (byte & 0x7f) * scale;
      scale *= 128;
      if (!(byte & 0x80)) return value;
    }
  }

  _need(value) {
    if (value === @undefined) throw readFailure();
    return value;
  }

  _double() {
    if (this._position + 8 > this._bytes.length) throw readFailure();
    for (var i = 0; i < 8; i++) scratch.setUint8(i, this._bytes[this._position + i]);
    this._position += 8;
    return scratch.getFloat64(0, true);
  }

  _oneByte(length) {
    if (this._position + length > this._bytes.length) throw readFailure();
    var text = "";
    for (var i = 0; i < length; i += 8192)
      text += String.fromCharCode.@apply(null, this._bytes.subarray(this._position + i, this._position + Math.min(length, i + 8192)));
    this._position += length;
    return text;
  }

  _twoByte(byteLength) {
    if (byteLength & 1 || this._position + byteLength > this._bytes.length) throw readFailure();
    var codes = [];
    var text = "";
    for (var i = 0; i < byteLength; i += 2) {
      codes.push(this._bytes[this._position + i] | (this._bytes[this._position + i + 1] << 8));
      if (codes.length === 8192) {
        text += String.fromCharCode.@apply(null, codes);
        codes = [];
      }
    }
    this._position += byteLength;
    return text + String.fromCharCode.@apply(null, codes);
  }

  _utf8(length) {
    var offset = this._readRawBytes(length);
    return this.buffer.toString("utf8", offset, offset + length);
  }

  _stringValue() {
    var tag = this._tag();
    if (tag === T.oneByteString) return this._oneByte(this._need(this._varint()));
    if (tag === T.twoByteString) return this._twoByte(this._need(this._varint()));
    if (tag === T.utf8String) return this._utf8(this._need(this._varint()));
    throw readFailure();
  }

  _tag() {
    for (;;) {
      if (this._position >= this._bytes.length) throw readFailure();
      var tag = this._bytes[this._position++];
      if (tag === T.padding) continue;
      if (tag === T.verifyObjectCount) {
        this._need(this._varint());
        continue;
      }
      return tag;
    }
  }

  _bigintBody() {
    var bits = this._need(this._varint());
    var byteLength = MathFloor(bits / 2);
    if (this._position + byteLength > this._bytes.length) throw readFailure();
    var value = 0n;
    for (var i = byteLength - 1; i >= 0; i--) value = (value << 8n) | BigInt(this._bytes[this._position + i]);
    this._position += byteLength;
    return bits & 1 ? -value : value;
  }

  _remember(value) {
    this._objects.push(value);
    return value;
  }

  _properties(target, endTag) {
    var count = 0;
    for (;;) {
      var tag = this._peek();
      if (tag === endTag) {
        this._position++;
        return count;
      }
      var key = this._read();
      var value = this._read();
      target[key] = value;
      count++;
    }
  }

  _peek() {
    while (this._position < this._bytes.length && this._bytes[this._position] === T.padding) this._position++;
    if (this._position >= this._bytes.length) throw readFailure();
    return this._bytes[this._position];
  }

  _read() {
    var tag = this._tag();
    switch (tag) {
      case T.undefined:
        return @undefined;
      case T.null:
        return null;
      case T.true:
        return true;
      case T.false:
        return false;
      case T.int32: {
        var zig = this._need(this._varint());
        return zig % 2 ? -(zig + 1) / 2 : zig / 2;
      }
      case T.uint32:
        return this._need(this._varint()) >>> 0;
      case T.double:
        return this._double();
      case T.bigint:
        return this._bigintBody();
      case T.oneByteString:
        return this._oneByte(this._need(this._varint()));
      case T.twoByteString:
        return this._twoByte(this._need(this._varint()));
      case T.utf8String:
        return this._utf8(this._need(this._varint()));
      case T.objectReference: {
        var id = this._need(this._varint());
        if (id >= this._objects.length) throw readFailure();
        return this._objects[id];
      }
      case T.beginObject: {
        var object = this._remember({});
        var count = this._properties(object, T.endObject);
        if (this._need(this._varint()) !== count) throw readFailure();
        return object;
      }
      case T.beginDenseArray: {
        var length = this._need(this._varint());
        var array = this._remember(new Array(length));
        for (var i = 0; i < length; i++) {
          if (this._peek() === T.theHole) {
            this._position++;
            continue;
          }
          array[i] = this._read();
        }
        this._properties(array, T.endDenseArray);
        this._need(this._varint());
        this._need(this._varint());
        return array;
      }
      case T.beginSparseArray: {
        var sparseLength = this._need(this._varint());
        var sparse = this._remember(new Array(sparseLength));
        this._properties(sparse, T.endSparseArray);
        this._need(this._varint());
        this._need(this._varint());
        return sparse;
      }
      case T.date:
        return this._remember(new Date(this._double()));
      case T.trueObject:
        return this._remember(Object(true));
      case T.falseObject:
        return this._remember(Object(false));
      case T.numberObject:
        return this._remember(Object(this._double()));
      case T.bigintObject:
        return this._remember(Object(this._bigintBody()));
      case T.stringObject:
        return this._remember(Object(this._stringValue()));
      case T.regexp: {
        var source = this._stringValue();
        var bits = this._need(this._varint());
        var flags = "";
        for (var flag in regexpFlagBits) if (bits & regexpFlagBits[flag]) flags += flag;
        return this._remember(new RegExp(source, flags));
      }
      case T.beginMap: {
        var map = this._remember(new Map());
        while (this._peek() !== T.endMap) map.set(this._read(), this._read());
        this._position++;
        this._need(this._varint());
        return map;
      }
      case T.beginSet: {
        var set = this._remember(new Set());
        while (this._peek() !== T.endSet) set.add(this._read());
        this._position++;
        this._need(this._varint());
        return set;
      }
      case T.arrayBuffer: {
        var byteLength = this._need(this._varint());
        var offset = this._readRawBytes(byteLength);
        var buffer = this._bytes.buffer.slice(this._bytes.byteOffset + offset, this._bytes.byteOffset + offset + byteLength);
        this._remember(buffer);
        return this._maybeView(buffer);
      }
      case T.resizableArrayBuffer: {
        var resizableLength = this._need(this._varint());
        var maxLength = this._need(this._varint());
        var at = this._readRawBytes(resizableLength);
        var resizable = new ArrayBuffer(resizableLength, { maxByteLength: maxLength });
        new Uint8Array(resizable).set(this._bytes.subarray(at, at + resizableLength));
        this._remember(resizable);
        return this._maybeView(resizable);
      }
      case T.arrayBufferTransfer: {
        var transferred = this._transferred.get(this._need(this._varint()));
        if (transferred === @undefined) throw readFailure();
        this._remember(transferred);
        return this._maybeView(transferred);
      }
      case T.hostObject: {
        var slot = this._objects.length;
        this._objects.push(@undefined);
        var host = this._readHostObject();
        if (host === null || (typeof host !== "object" && typeof host !== "function"))
          throw new TypeError("readHostObject must return an object");
        this._objects[slot] = host;
        return host;
      }
      case T.error:
        return this._error();
    }
    throw readFailure();
  }

  // An array buffer may be followed by a view over it.
  _maybeView(buffer) {
    if (this._position >= this._bytes.length || this._bytes[this._position] !== T.arrayBufferView) return buffer;
    this._position++;
    var subtag = this._bytes[this._position++];
    var byteOffset = this._need(this._varint());
    var byteLength = this._need(this._varint());
    if (this._version >= 14) this._need(this._varint());
    var View = viewConstructors[subtag];
    if (!View || byteOffset + byteLength > buffer.byteLength) throw readFailure();
    var size = View.BYTES_PER_ELEMENT || 1;
    if (byteOffset % size || byteLength % size) throw readFailure();
    var view = View === DataView ? new DataView(buffer, byteOffset, byteLength) : new View(buffer, byteOffset, byteLength / size);
    return this._remember(view);
  }

  _error() {
    var Constructor = Error;
    var message;
    var stack;
    var slot = this._objects.length;
    this._objects.push(@undefined);
    for (;;) {
      var tag = this._tag();
      if (tag === errorEndTag) break;
      if (errorConstructors[tag]) Constructor = errorConstructors[tag];
      else if (tag === errorMessageTag) message = this._stringValue();
      else if (tag === errorStackTag) stack = this._stringValue();
      else throw readFailure();
    }
    var error = message === @undefined ? new Constructor() : new Constructor(message);
    if (stack !== @undefined) Object.defineProperty(error, "stack", { __proto__: null, value: stack, writable: true, configurable: true, enumerable: false });
    this._objects[slot] = error;
    return error;
  }
}

// node's forms: typed arrays and Buffers as host objects ------------------------------------------

function arrayBufferViewTypeToIndex(view) {
  switch (tagOf(view)) {
    case "Int8Array": return 0;
    case "Uint8Array": return 1;
    case "Uint8ClampedArray": return 2;
    case "Int16Array": return 3;
    case "Uint16Array": return 4;
    case "Int32Array": return 5;
    case "Uint32Array": return 6;
    case "Float32Array": return 7;
    case "Float64Array": return 8;
    case "DataView": return 9;
    case "BigInt64Array": return 11;
    case "BigUint64Array": return 12;
  }
  return -1;
}

var indexTypes = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array, Float32Array,
  Float64Array, DataView, Buffer, BigInt64Array, BigUint64Array];

class DefaultSerializer extends Serializer {
  constructor() {
    super();
    this._setTreatArrayBufferViewsAsHostObjects(true);
  }

  _writeHostObject(abView) {
    var i = 10;
    if (abView.constructor !== Buffer) {
      i = arrayBufferViewTypeToIndex(abView);
      if (i === -1) throw this._getDataCloneError("Unserializable host object: " + require("node:util").inspect(abView));
    }
    this.writeUint32(i);
    this.writeUint32(abView.byteLength);
    this.writeRawBytes(new Uint8Array(abView.buffer, abView.byteOffset, abView.byteLength));
  }
}

class DefaultDeserializer extends Deserializer {
  _readHostObject() {
    var typeIndex = this.readUint32();
    var ctor = indexTypes[typeIndex];
    if (!ctor) throw readFailure();
    var byteLength = this.readUint32();
    var byteOffset = this._readRawBytes(byteLength);
    var BYTES_PER_ELEMENT = ctor.BYTES_PER_ELEMENT || 1;
    var offset = this.buffer.byteOffset + byteOffset;
    if (ctor === Buffer) return Buffer.from(this.buffer.buffer, offset, byteLength);
    if (offset % BYTES_PER_ELEMENT === 0) return new ctor(this.buffer.buffer, offset, byteLength / BYTES_PER_ELEMENT);
    // Copy to an aligned buffer first.
    var copy = Buffer.allocUnsafe(byteLength);
    this.buffer.copy(copy, 0, byteOffset, byteOffset + byteLength);
    return new ctor(copy.buffer, copy.byteOffset, byteLength / BYTES_PER_ELEMENT);
  }
}

function serialize(value) {
  var ser = new DefaultSerializer();
  ser.writeHeader();
  ser.writeValue(value);
  return ser.releaseBuffer();
}

function deserialize(buffer) {
  var der = new DefaultDeserializer(buffer);
  der.readHeader();
  return der.readValue();
}

// Heap facts ---------------------------------------------------------------------------------------

var gcProfilerBinding;
function heapStats() {
  gcProfilerBinding ??= @lazy(gc_profiler_binding);
  var [heapSize, heapCapacity, extraMemorySize, globalObjectCount] = gcProfilerBinding.heapFigures();
  return { heapSize, heapCapacity, extraMemorySize, globalObjectCount };
}

function getHeapStatistics() {
  var stats = heapStats();
  var usage = process.memoryUsage();
  var os = require("node:os");
  var total = Math.max(stats.heapCapacity, usage.heapTotal);
  var used = Math.max(stats.heapSize, usage.heapUsed);
  var limit = Math.max(os.totalmem(), total);
  return {
    total_heap_size: total,
    total_heap_size_executable: 0,
    total_physical_size: total,
    total_available_size: limit - used,
    used_heap_size: used,
    heap_size_limit: limit,
    malloced_memory: stats.extraMemorySize,
    peak_malloced_memory: stats.extraMemorySize,
    does_zap_garbage: 0,
    number_of_native_contexts: stats.globalObjectCount,
    number_of_detached_contexts: 0,
    total_global_handles_size: 0,
    used_global_handles_size: 0,
    external_memory: usage.external,
  };
}

var spaceNames = ["read_only_space", "new_space", "old_space", "code_space", "shared_space", "new_large_object_space",
  "large_object_space", "code_large_object_space", "shared_large_object_space"];

// The engine has one collected heap: it is reported as the old space, the others empty.
function getHeapSpaceStatistics() {
  var stats = getHeapStatistics();
  return spaceNames.map((space_name) => {
    var whole = space_name === "old_space";
    return {
      space_name,
      space_size: whole ? stats.total_heap_size : 0,
      space_used_size: whole ? stats.used_heap_size : 0,
      space_available_size: whole ? stats.total_heap_size - stats.used_heap_size : 0,
      physical_space_size: whole ? stats.total_physical_size : 0,
    };
  });
}

function getHeapCodeStatistics() {
  return { code_and_metadata_size: 0, bytecode_and_metadata_size: 0, external_script_source_size: 0, cpu_profiler_metadata_size: 0 };
}

// A number that changes with the engine's version (cached code of one version fits only it).
var versionTag;
function cachedDataVersionTag() {
  if (versionTag === @undefined) {
    var text = process.version + " " + (process.versions.webkit || "") + " " + process.arch;
    var hash = 2166136261;
    for (var i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 16777619) >>> 0;
    versionTag = hash;
  }
  return versionTag;
}

// V8's flags do not apply to this engine: they are accepted and have no effect.
function setFlagsFromString(flags) {
  validateString(flags, "flags");
}

// V8 heap snapshots: the whole heap of this thread in V8's heap-snapshot format, which heap tools
// read, written natively straight from the collector's report of every cell and reference.
var heapSnapshotBinding;
function heapSnapshots() {
  return (heapSnapshotBinding ??= @lazy(heap_snapshot_binding));
}

function validateHeapSnapshotOptions(options) {
  if (options === @undefined)
    return;
  validateObject(options, "options");
  var { exposeInternals = false, exposeNumericValues = false } = options;
  validateBoolean(exposeInternals, "options.exposeInternals");
  validateBoolean(exposeNumericValues, "options.exposeNumericValues");
}

var HeapSnapshotStream;
// A Readable of the snapshot's text, in chunks of 64 KiB.
function getHeapSnapshot(options) {
  validateHeapSnapshotOptions(options);
  var text = heapSnapshots().text();
  if (!HeapSnapshotStream) {
    var { Readable } = require("node:stream");
    HeapSnapshotStream = class HeapSnapshotStream extends Readable {
      #text;
      #offset = 0;
      constructor(bytes) {
        super();
        this.#text = bytes;
      }
      _read() {
        if (this.#offset >= this.#text.length) {
          this.push(null);
          return;
        }
        var end = Math.min(this.#offset + 65536, this.#text.length);
        var chunk = this.#text.subarray(this.#offset, end);
        this.#offset = end;
        this.push(chunk);
      }
    };
  }
  return new HeapSnapshotStream(text);
}

var heapSnapshotCount = 0;
// Node's default name: Heap.<date>.<time>.<pid>.<thread id>.<sequence>.heapsnapshot.
function defaultHeapSnapshotName() {
  var now = new Date();
  var two = (n) => String(n).padStart(2, "0");
  var date = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`;
  var time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  var thread = require("node:worker_threads").threadId;
  return `Heap.${date}.${time}.${process.pid}.${thread}.${String(++heapSnapshotCount).padStart(3, "0")}.heapsnapshot`;
}

function writeHeapSnapshot(filename, options) {
  if (filename !== @undefined)
    filename = getValidatedPath(filename);
  validateHeapSnapshotOptions(options);
  filename ??= defaultHeapSnapshotName();
  heapSnapshots().write(typeof filename === "string" ? filename : String(filename));
  return filename;
}

// promiseHooks: the engine's promise hooks, kept with node:async_hooks' own (its PROMISE resources
// are built on them).
function sharedPromiseHooks() {
  require("node:async_hooks");
  var hooks = @lazy(async_resource_state).promiseHooks;
  if (!hooks.available)
    throw nodeError(Error, "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM", "Promise hooks are not available: the engine was built without them");
  return hooks;
}

var promiseHooks = {
  createHook(hooks) {
    return sharedPromiseHooks().createHook(hooks);
  },
  onInit(initHook) {
    return sharedPromiseHooks().onInit(initHook);
  },
  onBefore(beforeHook) {
    return sharedPromiseHooks().onBefore(beforeHook);
  },
  onAfter(afterHook) {
    return sharedPromiseHooks().onAfter(afterHook);
  },
  onSettled(settledHook) {
    return sharedPromiseHooks().onSettled(settledHook);
  },
};

// GCProfiler: the engine's collections between start() and stop(), in node's report shape. The
// engine has one collected heap, reported as the old space; an eden collection is node's
// "Scavenge", a full one its "MarkSweepCompact".
function gcHeapStatistics(used, extra, limit) {
  return {
    totalHeapSize: used,
    totalHeapSizeExecutable: 0,
    totalPhysicalSize: used,
    totalAvailableSize: Math.max(limit - used, 0),
    totalGlobalHandlesSize: 0,
    usedGlobalHandlesSize: 0,
    usedHeapSize: used,
    heapSizeLimit: limit,
    mallocedMemory: extra,
    externalMemory: extra,
    peakMallocedMemory: extra,
  };
}

function gcHeapSpaceStatistics(used) {
  return spaceNames.map((spaceName) => {
    var whole = spaceName === "old_space";
    return {
      spaceName,
      spaceSize: whole ? used : 0,
      spaceUsedSize: whole ? used : 0,
      spaceAvailableSize: 0,
      physicalSpaceSize: whole ? used : 0,
    };
  });
}

class GCProfiler {
  #position = @undefined;
  #startTime = 0;

  start() {
    if (this.#position !== @undefined)
      return;
    gcProfilerBinding ??= @lazy(gc_profiler_binding);
    this.#position = gcProfilerBinding.start();
    this.#startTime = Date.now();
  }

  stop() {
    if (this.#position === @undefined)
      return @undefined;
    var collections = gcProfilerBinding.stop(this.#position);
    this.#position = @undefined;
    if (collections === @undefined)
      return @undefined;
    var limit = getHeapStatistics().heap_size_limit;
    var statistics = collections.map((entry) => ({
      gcType: entry.full ? "MarkSweepCompact" : "Scavenge",
      beforeGC: {
        heapStatistics: gcHeapStatistics(entry.sizeBefore, entry.extraMemory, limit),
        heapSpaceStatistics: gcHeapSpaceStatistics(entry.sizeBefore),
      },
      cost: entry.cost,
      afterGC: {
        heapStatistics: gcHeapStatistics(entry.sizeAfter, entry.extraMemory, limit),
        heapSpaceStatistics: gcHeapSpaceStatistics(entry.sizeAfter),
      },
    }));
    return { version: 1, startTime: this.#startTime, statistics, endTime: Date.now() };
  }
}

// Startup snapshots: this runtime never builds one, so isBuildingSnapshot() is false and the
// functions that only apply while building one throw, as node's do outside a build.
function isBuildingSnapshot() {
  return false;
}

function notBuildingSnapshot() {
  throw nodeError(Error, "ERR_NOT_BUILDING_SNAPSHOT", "Operation cannot be invoked when not building startup snapshot");
}

var startupSnapshot = {
  addDeserializeCallback(callback, data) {
    notBuildingSnapshot();
  },
  addSerializeCallback(callback, data) {
    notBuildingSnapshot();
  },
  setDeserializeMainFunction(callback, data) {
    notBuildingSnapshot();
  },
  isBuildingSnapshot,
};

// A start-up option's value among the runtime's words (`--name value` or `--name=value`).
function startupOption(name) {
  var words = process.execArgv;
  var value;
  for (var i = 0; i < words.length; i++) {
    var word = words[i];
    if (word === "-e" || word === "--eval" || word === "-p" || word === "--print") {
      i++;
      continue;
    }
    if (word === name && i + 1 < words.length)
      value = words[++i];
    else if (word.startsWith(name + "="))
      value = word.slice(name.length + 1);
  }
  return value;
}

// --heapsnapshot-signal=SIGNAL: each such signal the main thread gets writes a heap snapshot, into
// --diagnostic-dir when given; the runtime loads this module first for it.
var snapshotSignal = startupOption("--heapsnapshot-signal");
if (snapshotSignal !== @undefined && require("node:worker_threads").isMainThread) {
  var snapshotDirectory = startupOption("--diagnostic-dir");
  process.on(snapshotSignal, function writeHeapSnapshotOnSignal() {
    var name = defaultHeapSnapshotName();
    writeHeapSnapshot(snapshotDirectory ? require("node:path").join(snapshotDirectory, name) : name);
  });
}

export default {
  cachedDataVersionTag,
  GCProfiler,
  promiseHooks,
  getHeapSnapshot,
  getHeapStatistics,
  getHeapSpaceStatistics,
  getHeapCodeStatistics,
  setFlagsFromString,
  Serializer,
  Deserializer,
  DefaultSerializer,
  DefaultDeserializer,
  deserialize,
  serialize,
  startupSnapshot,
  writeHeapSnapshot,
};
