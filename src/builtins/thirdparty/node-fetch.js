// node-fetch: the runtime's fetch under the package's interface. The default export is the
// function itself (CommonJS callers call what require returns), with the classes, FetchError,
// AbortError and isRedirect on it and as named exports. Network failures reject with a FetchError
// of type "system" carrying the cause's code, as the package's do; aborts with its AbortError.
var [Response, Request, Blob, Headers, FormData, File] = @lazy(node_fetch_binding);
var undiciFetch = require("undici").fetch;
var $Promise = Promise;
var promiseThen = Promise.prototype.then;

class FetchError extends Error {
  constructor(message, type, systemError) {
    super(message);
    this.type = type;
    if (systemError) {
      this.code = this.errno = systemError.code;
      this.erroredSysCall = systemError.syscall;
    }
  }

  get name() {
    return "FetchError";
  }

  get [Symbol.toStringTag]() {
    return "FetchError";
  }
}

class AbortError extends Error {
  constructor(message, type = "aborted") {
    super(message);
    this.type = type;
  }

  get name() {
    return "AbortError";
  }

  get [Symbol.toStringTag]() {
    return "AbortError";
  }
}

var redirectCodes = new Set([301, 302, 303, 307, 308]);
function isRedirect(code) {
  return redirectCodes.has(code);
}

function urlOf(input) {
  if (input instanceof Request)
    return input.url;
  return String(input);
}

function fetch(input, init) {
  var url = urlOf(input);
  var signal = init && init.signal ? init.signal : input instanceof Request ? input.signal : null;
  return promiseThen.@call(undiciFetch(input, init), @undefined, (error) => {
    // Whatever the signal's reason (AbortSignal.timeout gives a TimeoutError), the package rejects
    // with its AbortError.
    if ((error && error.name === "AbortError") || (signal && signal.aborted))
      throw new AbortError("The operation was aborted.");
    var cause = error && error.cause ? error.cause : error;
    var reason = cause && cause.message ? cause.message : String(cause);
    throw new FetchError("request to " + url + " failed, reason: " + reason, "system", cause);
  });
}

fetch.default = fetch;
fetch.fetch = fetch;
fetch.Headers = Headers;
fetch.Request = Request;
fetch.Response = Response;
fetch.Blob = Blob;
fetch.File = File;
fetch.FormData = FormData;
fetch.FetchError = FetchError;
fetch.AbortError = AbortError;
fetch.isRedirect = isRedirect;

export default fetch;
