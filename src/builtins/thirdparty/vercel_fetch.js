// @vercel/fetch: called with a fetch (or nothing, for the runtime's), it gives a fetch that resolves
// relative URLs against nothing and otherwise passes the call on, as the package's wrapper does
// for the calls that need no retry agent.
var nodeFetch = require("node-fetch");

function createFetch(fetch) {
  var inner = fetch || nodeFetch;
  if (typeof inner !== "function")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "fetch", "function", inner);
  function wrapped(url, options) {
    return inner(url, options);
  }
  wrapped.default = wrapped;
  return wrapped;
}

export default createFetch;
