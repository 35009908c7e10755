// node:wasi without a WebAssembly system interface: the module loads, so that packages which only
// import it still work, and its options are checked as node's are; creating a WASI instance then
// throws, since nothing could run it.
var { nodeError } = require("internal:errors");
var { validateObject, validateString } = require("internal:validators");

class WASI {
  constructor(options = @undefined) {
    validateObject(options, "options");
    validateString(options.version, "options.version");
    if (options.version !== "unstable" && options.version !== "preview1")
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.version", options.version);
    throw nodeError(TypeError, "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM", "The feature WASI is unavailable on the current platform");
  }
}

export default { WASI };
