// node:querystring: the application/x-www-form-urlencoded text of plain objects, as Node has it
// ("+" is a space when parsing, keys repeat for array values when stringifying).

var Buffer = require("node:buffer").Buffer;
var ArrayIsArray = Array.isArray;
var ObjectKeys = Object.keys;
var NumberIsFinite = Number.isFinite;
var StringPrototypeSplit = String.prototype.split;
var StringPrototypeIndexOf = String.prototype.indexOf;
var StringPrototypeSlice = String.prototype.slice;
var StringPrototypeReplace = String.prototype.replace;
var StringPrototypeCharCodeAt = String.prototype.charCodeAt;
var decodeURIComponentOriginal = decodeURIComponent;
var plusPattern = /\+/g;
var escapePattern = /%[0-9A-Fa-f]{2}/;
var RegExpPrototypeTest = RegExp.prototype.test;

function hexValue(code) {
  if (code >= 48 && code <= 57) return code - 48;
  if (code >= 65 && code <= 70) return code - 55;
  if (code >= 97 && code <= 102) return code - 87;
  return -1;
}

// The bytes of a text whose %XX escapes are bytes; other characters keep their low eight bits.
function unescapeBuffer(s, decodeSpaces) {
  var text = `${s}`;
  var out = Buffer.allocUnsafe(text.length);
  var length = 0;
  for (var i = 0; i < text.length; i++) {
    var code = StringPrototypeCharCodeAt.@call(text, i);
    if (code === 43 && decodeSpaces) {
      out[length++] = 32;
      continue;
    }
    if (code === 37 && i + 2 < text.length) {
      var high = hexValue(StringPrototypeCharCodeAt.@call(text, i + 1));
      var low = hexValue(StringPrototypeCharCodeAt.@call(text, i + 2));
      if (high >= 0 && low >= 0) {
        out[length++] = high * 16 + low;
        i += 2;
        continue;
      }
    }
    out[length++] = code & 0xff;
  }
  return out.subarray(0, length);
}

function unescape(s, decodeSpaces) {
  try {
    return decodeURIComponentOriginal(s);
  } catch {
    return unescapeBuffer(s, decodeSpaces).toString();
  }
}

// Characters that stand for themselves: A-Z a-z 0-9 - . _ ~ ! ' ( ) *
var unreserved = new Uint8Array(128);
for (var code = 0; code < 128; code++) {
  var ch = String.fromCharCode(code);
  unreserved[code] = /[A-Za-z0-9\-._~!'()*]/.test(ch) ? 1 : 0;
}
var hexByte = [];
for (var byte = 0; byte < 256; byte++)
  hexByte.push("%" + (byte < 16 ? "0" : "") + byte.toString(16).toUpperCase());

// Percent-encodes UTF-8. A lead surrogate always takes the next unit as its pair (as Node does);
// one at the very end has none and is refused.
function escape(str) {
  if (typeof str !== "string") {
    if (typeof str === "object")
      str = String(str);
    else
      str += "";
  }
  var out = "";
  var last = 0;
  for (var i = 0; i < str.length; i++) {
    var c = StringPrototypeCharCodeAt.@call(str, i);
    if (c < 0x80) {
      if (unreserved[c])
        continue;
      out += StringPrototypeSlice.@call(str, last, i) + hexByte[c];
    } else if (c < 0x800) {
      out += StringPrototypeSlice.@call(str, last, i) + hexByte[0xc0 | (c >> 6)] + hexByte[0x80 | (c & 0x3f)];
    } else if (c < 0xd800 || c >= 0xe000) {
      out += StringPrototypeSlice.@call(str, last, i) + hexByte[0xe0 | (c >> 12)] + hexByte[0x80 | ((c >> 6) & 0x3f)] + hexByte[0x80 | (c & 0x3f)];
    } else {
      if (i + 1 >= str.length)
        throw @makeErrorWithCode(ERR_INVALID_URI);
      var start = i;
      var low = StringPrototypeCharCodeAt.@call(str, ++i) & 0x3ff;
      var point = 0x10000 + (((c & 0x3ff) << 10) | low);
      out += StringPrototypeSlice.@call(str, last, start) + hexByte[0xf0 | (point >> 18)] + hexByte[0x80 | ((point >> 12) & 0x3f)]
        + hexByte[0x80 | ((point >> 6) & 0x3f)] + hexByte[0x80 | (point & 0x3f)];
    }
    last = i + 1;
  }
  if (last === 0)
    return str;
  return out + StringPrototypeSlice.@call(str, last);
}

function encodeValue(v, encode) {
  if (typeof v === "string") return v.length ? encode(v) : "";
  if (typeof v === "number" && NumberIsFinite(v)) return "" + v;
  if (typeof v === "bigint") return "" + v;
  if (typeof v === "boolean") return v ? "true" : "false";
  return "";
}

function stringify(obj, sep, eq, options) {
  sep = sep || "&";
  eq = eq || "=";
  var encode = escape;
  if (options && typeof options.encodeURIComponent === "function")
    encode = options.encodeURIComponent;
  if (obj === null || typeof obj !== "object")
    return "";
  var keys = ObjectKeys(obj);
  var fields = "";
  for (var i = 0; i < keys.length; i++) {
    var key = keys[i];
    var value = obj[key];
    var prefix = encodeValue(key, encode) + eq;
    if (ArrayIsArray(value)) {
      if (value.length === 0)
        continue;
      if (fields)
        fields += sep;
      for (var j = 0; j < value.length; j++) {
        if (j)
          fields += sep;
        fields += prefix + encodeValue(value[j], encode);
      }
    } else {
      if (fields)
        fields += sep;
      fields += prefix + encodeValue(value, encode);
    }
  }
  return fields;
}

function decodeText(text, decoder) {
  try {
    return decoder(text);
  } catch {
    return unescape(text, true);
  }
}

function parse(qs, sep, eq, options) {
  var obj = { __proto__: null };
  if (typeof qs !== "string" || qs.length === 0)
    return obj;
  sep = sep ? `${sep}` : "&";
  eq = eq ? `${eq}` : "=";
  var maxKeys = 1000;
  if (options && typeof options.maxKeys === "number")
    maxKeys = options.maxKeys;
  var pairs = maxKeys > 0 ? maxKeys : Infinity;
  var decoder = unescape;
  if (options && typeof options.decodeURIComponent === "function")
    decoder = options.decodeURIComponent;
  var customDecoder = decoder !== unescape;
  var pieces = StringPrototypeSplit.@call(qs, sep);
  for (var i = 0; i < pieces.length && pairs > 0; i++) {
    var piece = pieces[i];
    pairs--;
    // Empty pieces between separators count towards the limit but add nothing.
    if (piece.length === 0)
      continue;
    var at = StringPrototypeIndexOf.@call(piece, eq);
    var key = at < 0 ? piece : StringPrototypeSlice.@call(piece, 0, at);
    var value = at < 0 ? "" : StringPrototypeSlice.@call(piece, at + eq.length);
    key = StringPrototypeReplace.@call(key, plusPattern, " ");
    value = StringPrototypeReplace.@call(value, plusPattern, " ");
    // As node: the default decoder runs only on text holding a valid %XX escape, so text with
    // only a stray "%" keeps its other characters (the fallback would turn "\u00e9" into U+FFFD).
    if (customDecoder || RegExpPrototypeTest.@call(escapePattern, key))
      key = decodeText(key, decoder);
    if (customDecoder || RegExpPrototypeTest.@call(escapePattern, value))
      value = decodeText(value, decoder);
    var existing = obj[key];
    if (existing === @undefined)
      obj[key] = value;
    else if (ArrayIsArray(existing))
      existing.push(value);
    else
      obj[key] = [existing, value];
  }
  return obj;
}

export default {
  unescapeBuffer,
  unescape,
  escape,
  stringify,
  encode: stringify,
  parse,
  decode: parse,
};
