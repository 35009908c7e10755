// kiv:ffi: C functions of shared libraries, of C source compiled in memory, or of raw addresses,
// called as script functions. The natives live on Kiv.FFI; this module converts arguments before
// each call (a wrapper compiled per declared signature) and gives the classes JSCallback and CString.

var kiv = require("kiv");
var FFI = kiv.FFI;
var nativeToBuffer = FFI.toBuffer;
var nativeToArrayBuffer = FFI.toArrayBuffer;
var nativeViewSource = FFI.viewSource;
var nativeCString = FFI.CString;
var nativeLinkSymbols = FFI.linkSymbols;
var nativeDLOpen = FFI.dlopen;
var nativeCallback = FFI.callback;
var nativeCloseCallback = FFI.closeCallback;
var nativePtr = FFI.ptr;
var nativeRead = FFI.read;
delete FFI.callback;
delete FFI.closeCallback;

var ErrorCtor = Error;
var TypeErrorCtor = TypeError;
var FunctionCtor = Function;
var ArrayBufferCtor = ArrayBuffer;
var ArrayBufferIsView = ArrayBuffer.isView;
var ObjectKeys = Object.keys;
var ObjectDefineProperty = Object.defineProperty;
var NumberIsSafeInteger = Number.isSafeInteger;
var URLCtor = URL;
var BlobCtor = Blob;

function ptr(view, byteOffset) {
  return byteOffset === undefined ? nativePtr(view) : nativePtr(view, byteOffset);
}

class JSCallback {
  #ctx;
  #threadsafe;

  constructor(callback, options) {
    var result = nativeCallback(options, callback);
    // A refused declaration has no pointer to give: say why instead of handing out undefined.
    if (result instanceof ErrorCtor) throw result;
    this.#ctx = result.ctx;
    this.ptr = result.ptr;
    this.#threadsafe = !!(options && options.threadsafe);
  }

  get threadsafe() {
    return this.#threadsafe;
  }

  [Symbol.toPrimitive]() {
    var pointer = this.ptr;
    return typeof pointer === "number" ? pointer : 0;
  }

  close() {
    var ctx = this.#ctx;
    this.ptr = null;
    this.#ctx = null;
    if (ctx) nativeCloseCallback(ctx);
  }
}
if (typeof Symbol.dispose === "symbol") {
  ObjectDefineProperty(JSCallback.prototype, Symbol.dispose, {
    __proto__: null,
    value: function dispose() {
      this.close();
    },
    writable: true,
    configurable: true,
  });
}

class CString extends String {
  #cachedArrayBuffer;

  constructor(ptr, byteOffset, byteLength) {
    super(
      ptr
        ? typeof byteLength === "number" && NumberIsSafeInteger(byteLength)
          ? nativeCString(ptr, byteOffset || 0, byteLength)
          : nativeCString(ptr, byteOffset || 0)
        : "",
    );
    this.ptr = typeof ptr === "number" ? ptr : 0;
    if (typeof byteOffset !== "undefined") this.byteOffset = byteOffset;
    if (typeof byteLength !== "undefined") this.byteLength = byteLength;
  }

  get arrayBuffer() {
    if (this.#cachedArrayBuffer) return this.#cachedArrayBuffer;
    if (!this.ptr) return (this.#cachedArrayBuffer = new ArrayBufferCtor(0));
    return (this.#cachedArrayBuffer = nativeToArrayBuffer(this.ptr, this.byteOffset, this.byteLength));
  }
}

ObjectDefineProperty(globalThis, "__GlobalKivCString", {
  __proto__: null,
  value: CString,
  enumerable: false,
  configurable: false,
});

var FFIType = {
  "0": 0,
  "1": 1,
  "2": 2,
  "3": 3,
  "4": 4,
  "5": 5,
  "6": 6,
  "7": 7,
  "8": 8,
  "9": 9,
  "10": 10,
  "11": 11,
  "12": 12,
  "13": 13,
  "14": 14,
  "15": 15,
  "16": 16,
  "17": 17,
  bool: 11,
  c_int: 5,
  c_uint: 6,
  char: 0,
  "char*": 12,
  double: 9,
  f32: 10,
  f64: 9,
  float: 10,
  i16: 3,
  i32: 5,
  i64: 7,
  i8: 1,
  int: 5,
  int16_t: 3,
  int32_t: 5,
  int64_t: 7,
  int8_t: 1,
  isize: 7,
  u16: 4,
  u32: 6,
  u64: 8,
  u8: 2,
  uint16_t: 4,
  uint32_t: 6,
  uint64_t: 8,
  uint8_t: 2,
  usize: 8,
  "void*": 12,
  ptr: 12,
  pointer: 12,
  void: 13,
  cstring: 14,
  i64_fast: 15,
  u64_fast: 16,
  function: 17,
  callback: 17,
  fn: 17,
  napi_env: 18,
  napi_value: 19,
  buffer: 20,
};

// The argument conversions, one body of `(val) => ...` per type number. The integer types leave
// as int32 values, which the generated C passes on unconverted.
var ffiWrappers = new Array(21);
for (var i = 0; i < 21; i++) ffiWrappers[i] = "val|0";
ffiWrappers[2] = "val<0?0:val>=255?255:val|0";
ffiWrappers[3] = "val<=-32768?-32768:val>=32767?32767:val|0";
ffiWrappers[4] =
  "{ var n = typeof val === 'bigint' ? Number(val) : val; n = n|0; return n<=0?0:n>0xffff?0xffff:n; }";
ffiWrappers[6] = "val<0?0:val>0xFFFFFFFF?-1:val|0";
ffiWrappers[7] =
  "{ if (typeof val === 'bigint') return val; if (typeof val === 'number') return BigInt(val || 0); return BigInt(+val || 0); }";
ffiWrappers[8] =
  "{ if (typeof val === 'bigint') return val; if (typeof val === 'number') return val <= 0 ? BigInt(0) : BigInt(val || 0); return BigInt(+val || 0); }";
ffiWrappers[9] =
  "{ if (typeof val === 'bigint') { if (val < BigInt(Number.MAX_VALUE)) return Number(val) + 0.0; return val + 0.0; } if (!val) return 0 + 0.0; return +val + 0.0; }";
ffiWrappers[10] = "Math.fround(val)";
ffiWrappers[11] = "!!val";
ffiWrappers[12] = ffiWrappers[14] =
  "{ if (typeof val === 'number') return val; if (!val) return null; if (__GlobalKivFFIPtrArrayBufferViewFn(val)) return val; " +
  "if (val instanceof ArrayBuffer) return __GlobalKivFFIPtrFunctionForWrapper(val); " +
  "if (typeof val === 'string') throw new TypeError('To convert a string to a pointer, encode it as a buffer'); " +
  "throw new TypeError('Unable to convert ' + val + ' to a pointer'); }";
ffiWrappers[15] =
  "{ if (typeof val === 'bigint') { if (val >= -BigInt(Number.MAX_SAFE_INTEGER) && val <= BigInt(Number.MAX_SAFE_INTEGER)) return Number(val) || 0; return val; } " +
  "if (!val) return 0; return +val || 0; }";
ffiWrappers[16] =
  "{ if (typeof val === 'bigint') { if (val >= BigInt(0) && val <= BigInt(Number.MAX_SAFE_INTEGER)) return Number(val); return val; } " +
  "if (typeof val === 'number') return val <= 0 ? 0 : +val || 0; return +val || 0; }";
ffiWrappers[17] =
  "{ if (typeof val === 'number') return val; if (typeof val === 'bigint') return Number(val); var p = val && val.ptr; " +
  "if (!p) throw new TypeError('Expected function to be a JSCallback or a number'); return p; }";
ffiWrappers[19] = "val";
ffiWrappers[20] = "{ if (!__GlobalKivFFIPtrArrayBufferViewFn(val)) throw new TypeError('Expected a TypedArray'); return val; }";

function isTypedArrayView(val) {
  return ArrayBufferIsView(val);
}

ObjectDefineProperty(globalThis, "__GlobalKivFFIPtrFunctionForWrapper", {
  __proto__: null,
  value: ptr,
  enumerable: false,
  configurable: true,
});
ObjectDefineProperty(globalThis, "__GlobalKivFFIPtrArrayBufferViewFn", {
  __proto__: null,
  value: isTypedArrayView,
  enumerable: false,
  configurable: true,
});

function FFIBuilder(params, returnType, functionToCall, name) {
  var returnNumber = FFIType[returnType];
  var hasReturnType = typeof returnNumber === "number" && returnNumber !== 13;
  var count = params.length;
  var parameterNames = new Array(count);
  var converters = "";
  var argumentTexts = new Array(count);
  for (var i = 0; i < count; i++) {
    var wrapper = ffiWrappers[FFIType[params[i]]];
    if (wrapper === undefined) {
      throw new TypeErrorCtor("Unsupported type " + params[i] + ". Must be one of: " + ObjectKeys(FFIType).sort().join(", "));
    }
    parameterNames[i] = "p" + i;
    // Each conversion is made once, outside the function a call enters, so a call makes no closure.
    converters += "var c" + i + " = (val) => " + (wrapper[0] === "{" ? wrapper : "(" + wrapper + ")") + ";\n";
    argumentTexts[i] = "c" + i + "(p" + i + ")";
  }
  var call = "functionToCall(" + argumentTexts.join(", ") + ")";
  var body = !hasReturnType ? call + ";" : returnNumber === 14 ? "return new __GlobalKivCString(" + call + ");" : "return " + call + ";";
  // Up to nine declared parameters the function's length is their count; beyond, a rest parameter.
  var parameters = count > 9 ? "...rest" : parameterNames.join(", ");
  if (count > 9) body = "var [" + parameterNames.join(", ") + "] = rest;\n" + body;
  var make = new FunctionCtor("functionToCall", converters + "return function (" + parameters + ") {\n" + body + "\n};");
  var wrap = make(functionToCall);
  ObjectDefineProperty(wrap, "name", { __proto__: null, value: name });
  wrap.native = functionToCall;
  wrap.ptr = functionToCall.ptr;
  return wrap;
}

function normalizePath(path) {
  if (typeof path === "string" && path.startsWith("file:")) return kiv.fileURLToPath(path);
  if (path instanceof URLCtor) return kiv.fileURLToPath(path);
  if (path instanceof BlobCtor) return path.name;
  return path;
}

function wrapSymbols(result, declared, displayName) {
  var symbols = result.symbols;
  for (var key in symbols) {
    var declaration = declared[key];
    var args = (declaration && declaration.args) || [];
    var returns = declaration && declaration.returns !== undefined ? declaration.returns : 13;
    if (args.length > 0 || FFIType[returns] === 14) {
      symbols[key] = FFIBuilder(args, returns, symbols[key], displayName(key));
    } else {
      symbols[key].native = symbols[key];
    }
  }
}

function placeName(key, place) {
  if (typeof place === "string" && place.includes("/")) return key + " (" + place.split("/").pop() + ")";
  return key + " (" + place + ")";
}

function dlopen(path, options) {
  path = normalizePath(path);
  var result = nativeDLOpen(path, options);
  if (result instanceof ErrorCtor) throw result;
  wrapSymbols(result, options, key => placeName(key, path));
  result.close = result.close.bind(result);
  return result;
}

var nativeCc;

function cc(options) {
  if (!options || typeof options !== "object") throw new ErrorCtor("Expected options to be an object");
  var source = options.source;
  if (!source) throw new ErrorCtor("Expected source to be a string to a file path");
  if (Array.isArray(source)) {
    for (var i = 0; i < source.length; i++) source[i] = normalizePath(source[i]);
  } else {
    source = normalizePath(source);
  }
  options.source = source;
  if (!nativeCc) nativeCc = @lazy(cc);
  var result = nativeCc(options);
  if (result instanceof ErrorCtor) throw result;
  wrapSymbols(result, options.symbols, key => placeName(key, source));
  result.close = result.close.bind(result);
  return result;
}

function linkSymbols(options) {
  var result = nativeLinkSymbols(options);
  if (result instanceof ErrorCtor) throw result;
  wrapSymbols(result, options, key => key);
  return result;
}

var cFunctionCount = 0;

// The function and its library go together when collected (the library's records, the function's
// wrapper code); nothing else holds them.
function CFunction(options) {
  var identifier = "CFunction" + cFunctionCount++;
  var declared = { __proto__: null };
  declared[identifier] = options;
  var library = linkSymbols(declared);
  var result = library.symbols[identifier];
  result.close = library.close.bind(library);
  return result;
}

export default {
  CFunction,
  CString,
  FFIType,
  JSCallback,
  dlopen,
  linkSymbols,
  native: {
    dlopen: nativeDLOpen,
    callback: function callback() {
      throw new ErrorCtor("Deprecated. Use new JSCallback(options, fn) instead");
    },
  },
  ptr,
  read: nativeRead,
  suffix: "so",
  toArrayBuffer: nativeToArrayBuffer,
  toBuffer: nativeToBuffer,
  viewSource: nativeViewSource,
  cc,
};
