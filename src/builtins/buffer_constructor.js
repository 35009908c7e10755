// Buffer.from and Buffer.isBuffer: built-in functions installed on the Buffer constructor by the
// Buffer class (buffer/buffer_class.cpp); every other static is native.

// Strings, buffers and views go to the constructor's private entry (no deprecation check); other objects by their valueOf, as array-likes,
// as the toJSON form { type: "Buffer", data } or by Symbol.toPrimitive.
// @name from
// @constructible
function from(value, encodingOrOffset, length) {
  if (typeof value === "string")
    return @constructBuffer(value, encodingOrOffset);
  // A function is no array-like to node, whatever its length.
  if (@isObject(value) && typeof value !== "function") {
    if (@inherits(array_buffer, value) || @isTypedArrayView(value))
      return @constructBuffer(value, encodingOrOffset, length);
    var valueOf = value.valueOf;
    if (valueOf) {
      var primitive = valueOf.@call(value);
      if (primitive !== null && primitive !== undefined && primitive !== value && (typeof primitive === "string" || @isObject(primitive)))
        return @Buffer.from(primitive, encodingOrOffset, length);
    }
    if (value.length !== undefined || @inherits(array_buffer, value.buffer)) {
      if (typeof value.length !== "number" || value.length <= 0)
        return @constructBuffer(0);
      return @constructBuffer(value);
    }
    if (value.type === "Buffer" && @isJSArray(value.data)) {
      if (value.data.length <= 0)
        return @constructBuffer(0);
      return @constructBuffer(value.data);
    }
    var toPrimitive = value.@@toPrimitive;
    if (typeof toPrimitive === "function") {
      var text = toPrimitive.@call(value, "string");
      if (typeof text === "string")
        return @constructBuffer(text, encodingOrOffset);
    }
  }
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "first argument", ["string", "Buffer", "ArrayBuffer", "Array", "Array-like Object"], value);
}

// @name isBuffer
function isBuffer(bufferlike) {
  return bufferlike instanceof @Buffer;
}
