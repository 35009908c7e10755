// Buffer's numeric reads and writes, toJSON and the offset and parent getters: built-in functions
// installed on Buffer.prototype by the Buffer class (buffer/buffer_class.cpp). Each Buffer keeps one
// DataView of its bytes in @dataView, made on the first read or write that needs it. The common case
// (a number offset inside the buffer, a value inside the range) runs no other function; the checks
// and their errors come from internal:buffer and @checkBufferRead.

// @getter offset
function offset() {
  if (!@isObject(this) || !(this instanceof @Buffer))
    return undefined;
  return this.byteOffset;
}

// @getter parent
function parent() {
  if (!@isObject(this) || !(this instanceof @Buffer))
    return undefined;
  return this.buffer;
}

// @name toJSON
function toJSON() {
  var length = this.length;
  var data = [];
  for (var i = 0; i < length; i++)
    @putByValDirect(data, i, this[i]);
  return { type: "Buffer", data: data };
}

// @name readInt8
function readInt8(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined)
    @checkBufferRead(this, offset, 1);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getInt8(offset);
}

// @name readUInt8
function readUInt8(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined)
    @checkBufferRead(this, offset, 1);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getUint8(offset);
}

// @name readInt16LE
function readInt16LE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 1] === undefined)
    @checkBufferRead(this, offset, 2);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getInt16(offset, true);
}

// @name readInt16BE
function readInt16BE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 1] === undefined)
    @checkBufferRead(this, offset, 2);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getInt16(offset, false);
}

// @name readUInt16LE
function readUInt16LE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 1] === undefined)
    @checkBufferRead(this, offset, 2);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getUint16(offset, true);
}

// @name readUInt16BE
function readUInt16BE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 1] === undefined)
    @checkBufferRead(this, offset, 2);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getUint16(offset, false);
}

// @name readInt32LE
function readInt32LE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 3] === undefined)
    @checkBufferRead(this, offset, 4);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getInt32(offset, true);
}

// @name readInt32BE
function readInt32BE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 3] === undefined)
    @checkBufferRead(this, offset, 4);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getInt32(offset, false);
}

// @name readUInt32LE
function readUInt32LE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 3] === undefined)
    @checkBufferRead(this, offset, 4);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getUint32(offset, true);
}

// @name readUInt32BE
function readUInt32BE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 3] === undefined)
    @checkBufferRead(this, offset, 4);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getUint32(offset, false);
}

// @name readFloatLE
function readFloatLE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 3] === undefined)
    @checkBufferRead(this, offset, 4);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getFloat32(offset, true);
}

// @name readFloatBE
function readFloatBE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 3] === undefined)
    @checkBufferRead(this, offset, 4);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getFloat32(offset, false);
}

// @name readDoubleLE
function readDoubleLE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 7] === undefined)
    @checkBufferRead(this, offset, 8);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getFloat64(offset, true);
}

// @name readDoubleBE
function readDoubleBE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 7] === undefined)
    @checkBufferRead(this, offset, 8);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getFloat64(offset, false);
}

// @name readBigInt64LE
function readBigInt64LE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 7] === undefined)
    @checkBufferRead(this, offset, 8);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getBigInt64(offset, true);
}

// @name readBigInt64BE
function readBigInt64BE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 7] === undefined)
    @checkBufferRead(this, offset, 8);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getBigInt64(offset, false);
}

// @name readBigUInt64LE
function readBigUInt64LE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 7] === undefined)
    @checkBufferRead(this, offset, 8);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getBigUint64(offset, true);
}

// @name readBigUInt64BE
function readBigUInt64BE(offset) {
  if (offset === undefined)
    offset = 0;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 7] === undefined)
    @checkBufferRead(this, offset, 8);
  return (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).getBigUint64(offset, false);
}

// @name readIntLE
function readIntLE(offset, byteLength) {
  if (offset === undefined)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "offset", "number", offset);
  if (typeof byteLength !== "number")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "byteLength", "number", byteLength);
  if (!(byteLength >= 1 && byteLength <= 6 && byteLength === (byteLength | 0)))
    @createInternalModuleById("internal:buffer").boundsError(byteLength, 6, "byteLength");
  if (typeof offset !== "number" || offset !== (offset | 0) || !(offset >= 0 && offset <= this.length - byteLength))
    @checkBufferRead(this, offset, byteLength);
  var view = (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength)));
  switch (byteLength) {
  case 1:
    return view.getInt8(offset);
  case 2:
    return view.getInt16(offset, true);
  case 3:
    var v = view.getUint16(offset, true) + view.getUint8(offset + 2) * 65536;
    return v | (v & 8388608) * 510;
  case 4:
    return view.getInt32(offset, true);
  case 5:
    var t = view.getUint8(offset + 4);
    return (t | (t & 128) * 33554430) * 4294967296 + view.getUint32(offset, true);
  default:
    var t = view.getUint16(offset + 4, true);
    return (t | (t & 32768) * 131070) * 4294967296 + view.getUint32(offset, true);
  }
}

// @name readIntBE
function readIntBE(offset, byteLength) {
  if (offset === undefined)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "offset", "number", offset);
  if (typeof byteLength !== "number")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "byteLength", "number", byteLength);
  if (!(byteLength >= 1 && byteLength <= 6 && byteLength === (byteLength | 0)))
    @createInternalModuleById("internal:buffer").boundsError(byteLength, 6, "byteLength");
  if (typeof offset !== "number" || offset !== (offset | 0) || !(offset >= 0 && offset <= this.length - byteLength))
    @checkBufferRead(this, offset, byteLength);
  var view = (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength)));
  switch (byteLength) {
  case 1:
    return view.getInt8(offset);
  case 2:
    return view.getInt16(offset, false);
  case 3:
    var v = view.getUint16(offset + 1, false) + view.getUint8(offset) * 65536;
    return v | (v & 8388608) * 510;
  case 4:
    return view.getInt32(offset, false);
  case 5:
    var t = view.getUint8(offset);
    return (t | (t & 128) * 33554430) * 4294967296 + view.getUint32(offset + 1, false);
  default:
    var t = view.getUint16(offset, false);
    return (t | (t & 32768) * 131070) * 4294967296 + view.getUint32(offset + 2, false);
  }
}

// @name readUIntLE
function readUIntLE(offset, byteLength) {
  if (offset === undefined)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "offset", "number", offset);
  if (typeof byteLength !== "number")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "byteLength", "number", byteLength);
  if (!(byteLength >= 1 && byteLength <= 6 && byteLength === (byteLength | 0)))
    @createInternalModuleById("internal:buffer").boundsError(byteLength, 6, "byteLength");
  if (typeof offset !== "number" || offset !== (offset | 0) || !(offset >= 0 && offset <= this.length - byteLength))
    @checkBufferRead(this, offset, byteLength);
  var view = (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength)));
  switch (byteLength) {
  case 1:
    return view.getUint8(offset);
  case 2:
    return view.getUint16(offset, true);
  case 3:
    return view.getUint16(offset, true) + view.getUint8(offset + 2) * 65536;
  case 4:
    return view.getUint32(offset, true);
  case 5:
    return view.getUint8(offset + 4) * 4294967296 + view.getUint32(offset, true);
  default:
    return view.getUint16(offset + 4, true) * 4294967296 + view.getUint32(offset, true);
  }
}

// @name readUIntBE
function readUIntBE(offset, byteLength) {
  if (offset === undefined)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "offset", "number", offset);
  if (typeof byteLength !== "number")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "byteLength", "number", byteLength);
  if (!(byteLength >= 1 && byteLength <= 6 && byteLength === (byteLength | 0)))
    @createInternalModuleById("internal:buffer").boundsError(byteLength, 6, "byteLength");
  if (typeof offset !== "number" || offset !== (offset | 0) || !(offset >= 0 && offset <= this.length - byteLength))
    @checkBufferRead(this, offset, byteLength);
  var view = (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength)));
  switch (byteLength) {
  case 1:
    return view.getUint8(offset);
  case 2:
    return view.getUint16(offset, false);
  case 3:
    return view.getUint16(offset + 1, false) + view.getUint8(offset) * 65536;
  case 4:
    return view.getUint32(offset, false);
  case 5:
    return view.getUint8(offset) * 4294967296 + view.getUint32(offset + 1, false);
  default:
    return view.getUint16(offset, false) * 4294967296 + view.getUint32(offset + 2, false);
  }
}

// @name writeFloatLE
function writeFloatLE(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 3] === undefined)
    @createInternalModuleById("internal:buffer").checkBounds(this, offset, 4);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setFloat32(offset, value, true);
  return offset + 4;
}

// @name writeFloatBE
function writeFloatBE(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 3] === undefined)
    @createInternalModuleById("internal:buffer").checkBounds(this, offset, 4);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setFloat32(offset, value, false);
  return offset + 4;
}

// @name writeDoubleLE
function writeDoubleLE(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 7] === undefined)
    @createInternalModuleById("internal:buffer").checkBounds(this, offset, 8);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setFloat64(offset, value, true);
  return offset + 8;
}

// @name writeDoubleBE
function writeDoubleBE(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || this[offset] === undefined || this[offset + 7] === undefined)
    @createInternalModuleById("internal:buffer").checkBounds(this, offset, 8);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setFloat64(offset, value, false);
  return offset + 8;
}

// @name writeInt8
function writeInt8(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || value < -128 || value > 127 || this[offset] === undefined)
    @createInternalModuleById("internal:buffer").writeU_Int8(this, value, offset, -128, 127);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setInt8(offset, value);
  return offset + 1;
}

// @name writeUInt8
function writeUInt8(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || value < 0 || value > 255 || this[offset] === undefined)
    @createInternalModuleById("internal:buffer").writeU_Int8(this, value, offset, 0, 255);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setUint8(offset, value);
  return offset + 1;
}

// @name writeInt16LE
function writeInt16LE(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || value < -32768 || value > 32767 || this[offset] === undefined || this[offset + 1] === undefined)
    @createInternalModuleById("internal:buffer").checkInt(this, value, offset, -32768, 32767, 2);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setInt16(offset, value, true);
  return offset + 2;
}

// @name writeInt16BE
function writeInt16BE(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || value < -32768 || value > 32767 || this[offset] === undefined || this[offset + 1] === undefined)
    @createInternalModuleById("internal:buffer").checkInt(this, value, offset, -32768, 32767, 2);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setInt16(offset, value, false);
  return offset + 2;
}

// @name writeUInt16LE
function writeUInt16LE(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || value < 0 || value > 65535 || this[offset] === undefined || this[offset + 1] === undefined)
    @createInternalModuleById("internal:buffer").checkInt(this, value, offset, 0, 65535, 2);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setUint16(offset, value, true);
  return offset + 2;
}

// @name writeUInt16BE
function writeUInt16BE(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || value < 0 || value > 65535 || this[offset] === undefined || this[offset + 1] === undefined)
    @createInternalModuleById("internal:buffer").checkInt(this, value, offset, 0, 65535, 2);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setUint16(offset, value, false);
  return offset + 2;
}

// @name writeInt32LE
function writeInt32LE(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || value < -2147483648 || value > 2147483647 || this[offset] === undefined || this[offset + 3] === undefined)
    @createInternalModuleById("internal:buffer").checkInt(this, value, offset, -2147483648, 2147483647, 4);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setInt32(offset, value, true);
  return offset + 4;
}

// @name writeInt32BE
function writeInt32BE(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || value < -2147483648 || value > 2147483647 || this[offset] === undefined || this[offset + 3] === undefined)
    @createInternalModuleById("internal:buffer").checkInt(this, value, offset, -2147483648, 2147483647, 4);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setInt32(offset, value, false);
  return offset + 4;
}

// @name writeUInt32LE
function writeUInt32LE(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || value < 0 || value > 4294967295 || this[offset] === undefined || this[offset + 3] === undefined)
    @createInternalModuleById("internal:buffer").checkInt(this, value, offset, 0, 4294967295, 4);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setUint32(offset, value, true);
  return offset + 4;
}

// @name writeUInt32BE
function writeUInt32BE(value, offset) {
  if (offset === undefined)
    offset = 0;
  value = +value;
  if (typeof offset !== "number" || value < 0 || value > 4294967295 || this[offset] === undefined || this[offset + 3] === undefined)
    @createInternalModuleById("internal:buffer").checkInt(this, value, offset, 0, 4294967295, 4);
  (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength))).setUint32(offset, value, false);
  return offset + 4;
}

// @name writeIntLE
function writeIntLE(value, offset, byteLength) {
  value = +value;
  if (byteLength >= 1 && byteLength <= 6 && byteLength === (byteLength | 0)) {
    var max = 2 ** (8 * byteLength - 1) - 1;
    var min = -max - 1;
    @createInternalModuleById("internal:buffer").checkInt(this, value, offset, min, max, byteLength);
  } else {
    @createInternalModuleById("internal:buffer").boundsError(byteLength, 6, "byteLength");
  }
  var view = (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength)));
  switch (byteLength) {
  case 1:
    view.setInt8(offset, value);
    break;
  case 2:
    view.setInt16(offset, value, true);
    break;
  case 3:
    view.setUint16(offset, value & 65535, true);
    view.setInt8(offset + 2, value >> 16);
    break;
  case 4:
    view.setInt32(offset, value, true);
    break;
  case 5:
    view.setUint32(offset, value | 0, true);
    view.setInt8(offset + 4, (value - (value >>> 0)) / 4294967296);
    break;
  default:
    view.setUint32(offset, value | 0, true);
    view.setInt16(offset + 4, (value - (value >>> 0)) / 4294967296, true);
    break;
  }
  return offset + byteLength;
}

// @name writeIntBE
function writeIntBE(value, offset, byteLength) {
  value = +value;
  if (byteLength >= 1 && byteLength <= 6 && byteLength === (byteLength | 0)) {
    var max = 2 ** (8 * byteLength - 1) - 1;
    var min = -max - 1;
    @createInternalModuleById("internal:buffer").checkInt(this, value, offset, min, max, byteLength);
  } else {
    @createInternalModuleById("internal:buffer").boundsError(byteLength, 6, "byteLength");
  }
  var view = (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength)));
  switch (byteLength) {
  case 1:
    view.setInt8(offset, value);
    break;
  case 2:
    view.setInt16(offset, value, false);
    break;
  case 3:
    view.setUint16(offset + 1, value & 65535, false);
    view.setInt8(offset, value >> 16);
    break;
  case 4:
    view.setInt32(offset, value, false);
    break;
  case 5:
    view.setUint32(offset + 1, value | 0, false);
    view.setInt8(offset, (value - (value >>> 0)) / 4294967296);
    break;
  default:
    view.setUint32(offset + 2, value | 0, false);
    view.setInt16(offset, (value - (value >>> 0)) / 4294967296, false);
    break;
  }
  return offset + byteLength;
}

// @name writeUIntLE
function writeUIntLE(value, offset, byteLength) {
  value = +value;
  if (byteLength >= 1 && byteLength <= 6 && byteLength === (byteLength | 0)) {
    var max = 2 ** (8 * byteLength) - 1;
    var min = 0;
    @createInternalModuleById("internal:buffer").checkInt(this, value, offset, min, max, byteLength);
  } else {
    @createInternalModuleById("internal:buffer").boundsError(byteLength, 6, "byteLength");
  }
  var view = (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength)));
  switch (byteLength) {
  case 1:
    view.setUint8(offset, value);
    break;
  case 2:
    view.setUint16(offset, value, true);
    break;
  case 3:
    view.setUint16(offset, value & 65535, true);
    view.setUint8(offset + 2, value >> 16);
    break;
  case 4:
    view.setUint32(offset, value, true);
    break;
  case 5:
    view.setUint32(offset, value | 0, true);
    view.setUint8(offset + 4, (value - (value >>> 0)) / 4294967296);
    break;
  default:
    view.setUint32(offset, value | 0, true);
    view.setUint16(offset + 4, (value - (value >>> 0)) / 4294967296, true);
    break;
  }
  return offset + byteLength;
}

// @name writeUIntBE
function writeUIntBE(value, offset, byteLength) {
  value = +value;
  if (byteLength >= 1 && byteLength <= 6 && byteLength === (byteLength | 0)) {
    var max = 2 ** (8 * byteLength) - 1;
    var min = 0;
    @createInternalModuleById("internal:buffer").checkInt(this, value, offset, min, max, byteLength);
  } else {
    @createInternalModuleById("internal:buffer").boundsError(byteLength, 6, "byteLength");
  }
  var view = (this.@dataView || (this.@dataView = new @DataView(this.buffer, this.byteOffset, this.byteLength)));
  switch (byteLength) {
  case 1:
    view.setUint8(offset, value);
    break;
  case 2:
    view.setUint16(offset, value, false);
    break;
  case 3:
    view.setUint16(offset + 1, value & 65535, false);
    view.setUint8(offset, value >> 16);
    break;
  case 4:
    view.setUint32(offset, value, false);
    break;
  case 5:
    view.setUint32(offset + 1, value | 0, false);
    view.setUint8(offset, (value - (value >>> 0)) / 4294967296);
    break;
  default:
    view.setUint32(offset + 2, value | 0, false);
    view.setUint16(offset, (value - (value >>> 0)) / 4294967296, false);
    break;
  }
  return offset + byteLength;
}
