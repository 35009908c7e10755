// internal:buffer: the bounds and range checks of Buffer's numeric readers and writers (their
// slow paths; the common case never calls them), with node's errors.

var { validateNumber } = require("internal:validators");

function boundsError(value, length, type) {
  if (Math.floor(value) !== value) {
    validateNumber(value, type);
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, type || "offset", "an integer", value);
  }
  if (length < 0)
    throw @makeErrorWithCode(ERR_BUFFER_OUT_OF_BOUNDS);
  throw @makeErrorWithCode(ERR_OUT_OF_RANGE, type || "offset", ">= " + (type ? 1 : 0) + " and <= " + length, value);
}

function checkBounds(buf, offset, byteLength) {
  validateNumber(offset, "offset");
  if (buf[offset] === undefined || buf[offset + byteLength - 1] === undefined)
    boundsError(offset, buf.length - byteLength);
}

function checkInt(buf, value, offset, min, max, byteLength) {
  if (value > max || value < min) {
    var n = typeof min === "bigint" ? "n" : "";
    var range;
    if (byteLength > 4) {
      if (min === 0 || min === 0n)
        range = ">= 0" + n + " and < 2" + n + " ** " + 8 * byteLength + n;
      else
        range = ">= -(2" + n + " ** " + (8 * byteLength - 1) + n + ") and < 2" + n + " ** " + (8 * byteLength - 1) + n;
    } else {
      range = ">= " + min + n + " and <= " + max + n;
    }
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "value", range, value);
  }
  checkBounds(buf, offset, byteLength);
}

function writeU_Int8(buf, value, offset, min, max) {
  validateNumber(offset, "offset");
  if (value > max || value < min)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "value", ">= " + min + " and <= " + max, value);
  if (buf[offset] === undefined)
    boundsError(offset, buf.length - 1);
}

export default { boundsError, checkBounds, checkInt, writeU_Int8 };
