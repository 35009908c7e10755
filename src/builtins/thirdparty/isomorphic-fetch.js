// isomorphic-fetch: node-fetch, with protocol-relative URLs taken as https, and the fetch globals
// filled in where a program removed them.
var nodeFetch = require("node-fetch");

function fetch(url, options) {
  if (typeof url === "string" && url.startsWith("//"))
    url = "https:" + url;
  return nodeFetch.@call(this, url, options);
}

if (!globalThis.fetch) {
  globalThis.fetch = fetch;
  globalThis.Response = nodeFetch.Response;
  globalThis.Headers = nodeFetch.Headers;
  globalThis.Request = nodeFetch.Request;
}

export default fetch;
