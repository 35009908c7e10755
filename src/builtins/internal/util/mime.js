// internal:util/mime: util.MIMEType and util.MIMEParams. A type is parsed once into a lower-case
// type and subtype (HTTP token code points) and a parameter map filled by the parameter steps of
// the WHATWG MIME Sniffing rules; the map keeps insertion order and the first of repeated names.
var { nodeError } = require("internal:errors");

// The maps of MIMEParams objects and the fields of MIMEType objects, by instance: the brands the
// receiver checks test (subclass instances have them, objects inheriting from one do not).
var mapOf = new WeakMap();
var fieldsOf = new WeakMap();
var MapPrototypeEntries = Map.prototype.entries;
var MapPrototypeKeys = Map.prototype.keys;
var MapPrototypeValues = Map.prototype.values;

function isTokenCode(c) {
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 33 || (c >= 35 && c <= 39) ||
    c === 42 || c === 43 || c === 45 || c === 46 || (c >= 94 && c <= 96) || c === 124 || c === 126;
}

function isQuotedStringCode(c) {
  return c === 9 || (c >= 32 && c <= 126) || (c >= 128 && c <= 255);
}

function isHTTPWhitespace(c) {
  return c === 9 || c === 10 || c === 13 || c === 32;
}

// The offset of the first character that is not a token code point, or -1.
function firstNonToken(text) {
  for (var i = 0; i < text.length; i++) {
    if (!isTokenCode(text.charCodeAt(i)))
      return i;
  }
  return -1;
}

function syntaxError(production, text, index) {
  return @makeErrorWithCode(ERR_INVALID_MIME_SYNTAX, production, text, index === @undefined ? -1 : index);
}

function invalidThis(className) {
  return nodeError(TypeError, "ERR_INVALID_THIS", `Expected this to be instanceof ${className}`);
}

function lowerAscii(text) {
  return text.replace(/[A-Z]+/g, (run) => run.toLowerCase());
}

// A quoted span with its backslash escapes resolved (a final backslash stays).
function quotedStringValue(span) {
  if (span.indexOf("\\") === -1)
    return span;
  var out = "";
  for (var i = 0; i < span.length; i++) {
    if (span[i] === "\\" && i + 1 < span.length)
      i++;
    out += span[i];
  }
  return out;
}

function parseParameters(map, text) {
  var length = text.length;
  var p = 0;
  while (p < length) {
    while (p < length && isHTTPWhitespace(text.charCodeAt(p)))
      p++;
    if (p >= length)
      break;
    var nameStart = p;
    while (p < length && text[p] !== ";" && text[p] !== "=")
      p++;
    var name = lowerAscii(text.slice(nameStart, p));
    if (p >= length || text[p] === ";") {
      // A name without "=" is ignored.
      p++;
      continue;
    }
    p++;
    var value;
    if (text[p] === '"') {
      var valueStart = ++p;
      while (p < length && text[p] !== '"') {
        if (text[p] === "\\")
          p++;
        p++;
      }
      value = quotedStringValue(text.slice(valueStart, Math.min(p, length)));
      while (p < length && text[p] !== ";")
        p++;
      p++;
    } else {
      var unquotedStart = p;
      while (p < length && text[p] !== ";")
        p++;
      var end = p;
      while (end > unquotedStart && isHTTPWhitespace(text.charCodeAt(end - 1)))
        end--;
      value = text.slice(unquotedStart, end);
      p++;
      if (value === "")
        continue;
    }
    if (name === "" || firstNonToken(name) !== -1 || map.has(name))
      continue;
    var valid = true;
    for (var i = 0; i < value.length; i++) {
      if (!isQuotedStringCode(value.charCodeAt(i))) {
        valid = false;
        break;
      }
    }
    if (valid)
      map.set(name, value);
  }
}

function mapFor(params) {
  var map = typeof params === "object" && params !== null ? mapOf.get(params) : @undefined;
  if (map === @undefined)
    throw invalidThis("MIMEParams");
  return map;
}

function encodeValue(value) {
  if (value === "")
    return '""';
  if (firstNonToken(value) === -1)
    return value;
  return `"${value.replace(/["\\]/g, "\\$&")}"`;
}

class MIMEParams {
  constructor() {
    mapOf.set(this, new Map());
  }

  get(name) {
    var map = mapFor(this);
    var value = map.get(`${name}`);
    return value === @undefined ? null : value;
  }

  has(name) {
    return mapFor(this).has(`${name}`);
  }

  set(name, value) {
    var map = mapFor(this);
    name = `${name}`;
    value = `${value}`;
    var bad = name === "" ? @undefined : firstNonToken(name);
    if (name === "" || bad !== -1)
      throw syntaxError("parameter name", name, bad);
    for (var i = 0; i < value.length; i++) {
      if (!isQuotedStringCode(value.charCodeAt(i)))
        throw syntaxError("parameter value", value, i);
    }
    map.set(name, value);
  }

  delete(name) {
    mapFor(this).delete(`${name}`);
  }

  toString() {
    var map = mapFor(this);
    var out = "";
    for (var entry of MapPrototypeEntries.@call(map)) {
      if (out !== "")
        out += ";";
      out += `${entry[0]}=${encodeValue(`${entry[1]}`)}`;
    }
    return out;
  }

  entries() {
    return MapPrototypeEntries.@call(mapFor(this));
  }

  keys() {
    return MapPrototypeKeys.@call(mapFor(this));
  }

  values() {
    return MapPrototypeValues.@call(mapFor(this));
  }
}

function fieldsFor(mime) {
  var fields = typeof mime === "object" && mime !== null ? fieldsOf.get(mime) : @undefined;
  if (fields === @undefined)
    throw invalidThis("MIMEType");
  return fields;
}

// A new type or subtype: not empty, token code points only; stored lower-case.
function checkedPart(production, value) {
  value = `${value}`;
  if (value === "")
    throw syntaxError(production, value);
  var bad = firstNonToken(value);
  if (bad !== -1)
    throw syntaxError(production, value, bad);
  return lowerAscii(value);
}

class MIMEType {
  constructor(input) {
    var text = `${input}`;
    var length = text.length;
    var p = 0;
    while (p < length && isHTTPWhitespace(text.charCodeAt(p)))
      p++;
    if (p === length)
      throw syntaxError("type", text);
    var slash = text.indexOf("/", p);
    if (slash === -1) {
      var badType = firstNonToken(text.slice(p));
      throw syntaxError("type", text, badType === -1 ? @undefined : p + badType);
    }
    var rawType = text.slice(p, slash);
    if (rawType === "")
      throw syntaxError("type", text, p);
    var badInType = firstNonToken(rawType);
    if (badInType !== -1)
      throw syntaxError("type", text, p + badInType);
    var subtypeStart = slash + 1;
    if (subtypeStart >= length)
      throw syntaxError("subtype", text, subtypeStart);
    var semicolon = text.indexOf(";", subtypeStart);
    var rawSubtype = semicolon === -1 ? text.slice(subtypeStart) : text.slice(subtypeStart, semicolon);
    var parameterText = semicolon === -1 ? "" : text.slice(semicolon + 1);
    var end = rawSubtype.length;
    while (end > 0 && isHTTPWhitespace(rawSubtype.charCodeAt(end - 1)))
      end--;
    rawSubtype = rawSubtype.slice(0, end);
    if (rawSubtype === "")
      throw syntaxError("subtype", text, subtypeStart);
    var badInSubtype = firstNonToken(rawSubtype);
    if (badInSubtype !== -1)
      throw syntaxError("subtype", text, subtypeStart + badInSubtype);
    var params = new MIMEParams();
    parseParameters(mapOf.get(params), parameterText);
    fieldsOf.set(this, { type: lowerAscii(rawType), subtype: lowerAscii(rawSubtype), params });
  }

  get type() {
    return fieldsFor(this).type;
  }

  set type(value) {
    var fields = fieldsFor(this);
    fields.type = checkedPart("type", value);
  }

  get subtype() {
    return fieldsFor(this).subtype;
  }

  set subtype(value) {
    var fields = fieldsFor(this);
    fields.subtype = checkedPart("subtype", value);
  }

  get essence() {
    var fields = fieldsFor(this);
    return `${fields.type}/${fields.subtype}`;
  }

  get params() {
    return fieldsFor(this).params;
  }

  toString() {
    var fields = fieldsFor(this);
    var parameters = `${fields.params}`;
    return `${fields.type}/${fields.subtype}${parameters === "" ? "" : `;${parameters}`}`;
  }
}

function defineShared(prototype, tag) {
  Object.defineProperty(prototype, "toJSON", { __proto__: null, value: prototype.toString, writable: true, enumerable: true, configurable: true });
  Object.defineProperty(prototype, Symbol.toStringTag, { __proto__: null, value: tag, writable: false, enumerable: false, configurable: true });
}

// The parameter methods are enumerable, as the members of a native class table.
for (var method of ["get", "has", "set", "delete", "toString", "entries", "keys", "values"])
  Object.defineProperty(MIMEParams.prototype, method, { __proto__: null, enumerable: true });
defineShared(MIMEParams.prototype, "MIMEParams");
Object.defineProperty(MIMEParams.prototype, Symbol.iterator, { __proto__: null, value: MIMEParams.prototype.entries, writable: true, enumerable: false, configurable: true });
defineShared(MIMEType.prototype, "MIMEType");

export default {
  MIMEParams,
  MIMEType,
};
