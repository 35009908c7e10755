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

// A body of the package's own kinds that fetch does not take: a stream of the old interface
// (form-data's is one, with its boundary and, when known, its length) is read through a Readable.
function withStreamBody(init) {
  var body = init.body;
  if (body === null || typeof body !== "object" || typeof body.pipe !== "function" || typeof body[Symbol.asyncIterator] === "function")
    return init;
  var { PassThrough } = require("node:stream");
  var headers = new Headers(init.headers);
  if (typeof body.getBoundary === "function") {
    if (!headers.has("content-type"))
      headers.set("content-type", "multipart/form-data;boundary=" + body.getBoundary());
    if (typeof body.getLengthSync === "function" && typeof body.hasKnownLength === "function" && body.hasKnownLength() && !headers.has("content-length"))
      headers.set("content-length", String(body.getLengthSync()));
  }
  // Piped, as the package does: form-data's stream starts flowing only when piped.
  var readable = new PassThrough();
  body.on("error", (error) => readable.destroy(error));
  body.pipe(readable);
  return { ...init, headers, body: readable };
}

function fetch(input, init) {
  var url = urlOf(input);
  if (init !== undefined && init !== null && init.body !== undefined)
    init = withStreamBody(init);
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
