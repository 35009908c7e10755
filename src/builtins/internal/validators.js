// internal:validators: the argument checks the built-in modules share, with node's messages. The
// numeric, object, array, signal, port and encoding checks are native; the type checks below are
// script. Every failure throws the Node-style error of its code.
var { hideStackFrames } = require("internal:errors");

function validateString(value, name) {
  if (typeof value !== "string")
    throw hideStackFrames(@makeErrorWithCode(119, name, "string", value), validateString);
}

function validateFunction(value, name) {
  if (typeof value !== "function")
    throw hideStackFrames(@makeErrorWithCode(119, name, "function", value), validateFunction);
}

function validateBoolean(value, name) {
  if (typeof value !== "boolean")
    throw hideStackFrames(@makeErrorWithCode(119, name, "boolean", value), validateBoolean);
}

function validateUndefined(value, name) {
  if (value !== @undefined)
    throw hideStackFrames(@makeErrorWithCode(119, name, "undefined", value), validateUndefined);
}

function validateInternalField(object, fieldKey, className) {
  if (typeof object !== "object" || object === null || !Object.prototype.hasOwnProperty.@call(object, fieldKey))
    throw hideStackFrames(@makeErrorWithCode(119, "this", className, object), validateInternalField);
}

var linkValuePattern = /^(?:<[^>]*>)(?:\s*;\s*[^;"\s=]+(?:=(")?[^;"\s]*\1)?)*$/;

function validateLinkHeaderFormat(value, name) {
  if (typeof value === "undefined" || !linkValuePattern.test(value) || /[\r\n]/.test(value))
    throw @makeErrorWithCode(120, name, value, 'must be an array or string of format "</styles.css>; rel=preload; as=style"');
}

function validateLinkHeaderValue(hints) {
  if (typeof hints === "string") {
    validateLinkHeaderFormat(hints, "hints");
    return hints;
  }
  if (Array.isArray(hints)) {
    var link = "";
    for (var i = 0; i < hints.length; i++) {
      validateLinkHeaderFormat(hints[i], "hints");
      link += (i ? ", " : "") + hints[i];
    }
    return link;
  }
  throw @makeErrorWithCode(120, "hints", hints, 'must be an array or string of format "</styles.css>; rel=preload; as=style"');
}

var tokenPattern = /^[\^_`a-zA-Z\-0-9!#$%&'*+.|~]+$/;

function checkIsHttpToken(value) {
  return tokenPattern.test(value);
}

function getValidatedPath(fileURLOrPath) {
  if (fileURLOrPath != null && typeof fileURLOrPath === "object" && typeof fileURLOrPath.href === "string" && typeof fileURLOrPath.protocol === "string")
    return Kiv.fileURLToPath(fileURLOrPath);
  if (typeof fileURLOrPath === "string") {
    if (fileURLOrPath.startsWith("file:"))
      return Kiv.fileURLToPath(fileURLOrPath);
    return require("node:path").resolve(fileURLOrPath);
  }
  throw hideStackFrames(@makeErrorWithCode(119, "path", "string or URL", fileURLOrPath), getValidatedPath);
}

function throwIfNullBytesInFileName(filename) {
  if (typeof filename === "string" && filename.indexOf("\u0000") !== -1)
    throw @makeErrorWithCode(120, "path", filename, "must be a string without null bytes");
}

function isUint8Array(value) {
  return value instanceof Uint8Array;
}

export default {
  validateObject: @lazy(23),
  validateInteger: @lazy(24),
  validateNumber: @lazy(25),
  validateFiniteNumber: @lazy(26),
  checkRangesOrGetDefault: @lazy(27),
  validatePort: @lazy(28),
  validateAbortSignal: @lazy(29),
  validateArray: @lazy(30),
  validateInt32: @lazy(31),
  validateUint32: @lazy(32),
  validateSignalName: @lazy(33),
  validateEncoding: @lazy(34),
  validatePlainFunction: @lazy(35),
  validateBuffer: @lazy(36),
  validateOneOf: @lazy(37),
  validateString,
  validateFunction,
  validateBoolean,
  validateUndefined,
  validateInternalField,
  validateLinkHeaderValue,
  checkIsHttpToken,
  getValidatedPath,
  throwIfNullBytesInFileName,
  isUint8Array,
};
