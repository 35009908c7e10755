// internal:errors: the error helpers the built-in modules share. Errors with a code of the
// runtime's table come from @makeErrorWithCode(ERR_..., ...); these cover the rest.
var captureStackTrace = Error.captureStackTrace;

// The error's stack starts at the caller of `fn`, as node's hidden helper frames: for errors that
// a shared helper (a validator) makes for its caller's argument.
function hideStackFrames(error, fn) {
  captureStackTrace(error, fn);
  return error;
}

// A node error whose code is not in the runtime's table: an own, enumerable `code`.
function nodeError(Base, code, message, properties) {
  var error = new Base(message);
  error.code = code;
  if (properties)
    Object.assign(error, properties);
  return error;
}

class AbortError extends Error {
  constructor(message = "The operation was aborted", options = @undefined) {
    if (options !== @undefined && typeof options !== "object")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options", "object", options);
    super(message, options);
    this.code = "ABORT_ERR";
    this.name = "AbortError";
  }
}

// The first error, with the second attached: when a clean-up fails after a failure.
function aggregateTwoErrors(innerError, outerError) {
  if (innerError && outerError && innerError !== outerError) {
    if (Array.isArray(outerError.errors)) {
      outerError.errors.push(innerError);
      return outerError;
    }
    var error = new AggregateError([outerError, innerError], outerError.message);
    error.code = outerError.code;
    return error;
  }
  return innerError || outerError;
}

export default {
  hideStackFrames,
  nodeError,
  AbortError,
  aggregateTwoErrors,
};
