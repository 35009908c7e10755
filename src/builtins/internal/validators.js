// internal:validators: the argument checks the built-in modules share, with node's messages. The
// numeric, object, array, signal, port and encoding checks are native; the type checks below are
// script. Every failure throws the Node-style error of its code.
var { hideStackFrames } = require("internal:errors");

function validateString(value, name) {
  if (typeof value !== "string")
    throw hideStackFrames(@makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "string", value), validateString);
}

function validateFunction(value, name) {
  if (typeof value !== "function")
    throw hideStackFrames(@makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "function", value), validateFunction);
}

function validateBoolean(value, name) {
  if (typeof value !== "boolean")
    throw hideStackFrames(@makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "boolean", value), validateBoolean);
}

function validateUndefined(value, name) {
  if (value !== @undefined)
    throw hideStackFrames(@makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "undefined", value), validateUndefined);
}

function validateInternalField(object, fieldKey, className) {
  if (typeof object !== "object" || object === null || !Object.prototype.hasOwnProperty.@call(object, fieldKey))
    throw hideStackFrames(@makeErrorWithCode(ERR_INVALID_ARG_TYPE, "this", className, object), validateInternalField);
}

var linkValuePattern = /^(?:<[^>]*>)(?:\s*;\s*[^;"\s=]+(?:=(")?[^;"\s]*\1)?)*$/;

function validateLinkHeaderFormat(value, name) {
  if (typeof value === "undefined" || !linkValuePattern.test(value) || /[\r\n]/.test(value))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, name, value, 'must be an array or string of format "</styles.css>; rel=preload; as=style"');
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
  throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "hints", hints, 'must be an array or string of format "</styles.css>; rel=preload; as=style"');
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
  throw hideStackFrames(@makeErrorWithCode(ERR_INVALID_ARG_TYPE, "path", "string or URL", fileURLOrPath), getValidatedPath);
}

function throwIfNullBytesInFileName(filename) {
  if (typeof filename === "string" && filename.indexOf("\u0000") !== -1)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "path", filename, "must be a string without null bytes");
}

function isUint8Array(value) {
  return value instanceof Uint8Array;
}

export default {
  validateObject: @lazy(validate_object),
  validateInteger: @lazy(validate_integer),
  validateNumber: @lazy(validate_number),
  validateFiniteNumber: @lazy(validate_finite_number),
  checkRangesOrGetDefault: @lazy(check_ranges_or_get_default),
  validatePort: @lazy(validate_port),
  validateAbortSignal: @lazy(validate_abort_signal),
  validateArray: @lazy(validate_array),
  validateInt32: @lazy(validate_int32),
  validateUint32: @lazy(validate_uint32),
  validateSignalName: @lazy(validate_signal_name),
  validateEncoding: @lazy(validate_encoding),
  validatePlainFunction: @lazy(validate_plain_function),
  validateBuffer: @lazy(validate_buffer),
  validateOneOf: @lazy(validate_one_of),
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
