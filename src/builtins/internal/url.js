// The request options of a URL (node:http and node:https take a URL where they take options).

var ObjectKeys = Object.keys;
var decodeURIComponentOriginal = decodeURIComponent;

function urlToHttpOptions(url) {
  var options = { __proto__: null };
  var keys = ObjectKeys(url);
  for (var i = 0; i < keys.length; i++)
    options[keys[i]] = url[keys[i]];
  var hostname = url.hostname;
  options.protocol = url.protocol;
  options.hostname = typeof hostname === "string" && hostname[0] === "[" ? hostname.slice(1, -1) : hostname;
  options.hash = url.hash;
  options.search = url.search;
  options.pathname = url.pathname;
  options.path = `${url.pathname || ""}${url.search || ""}`;
  options.href = url.href;
  if (url.port !== "")
    options.port = Number(url.port);
  if (url.username || url.password)
    options.auth = `${decodeURIComponentOriginal(url.username)}:${decodeURIComponentOriginal(url.password)}`;
  return options;
}

export default { urlToHttpOptions };
