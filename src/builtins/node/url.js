// node:url: the legacy Url record (a lenient parser that never rejects a URL for being malformed,
// with format, resolve and resolveObject), next to the WHATWG classes and the file-URL, domain and
// request-option helpers.

var querystring = require("node:querystring");
var { urlToHttpOptions } = require("internal:url");
var { validateString, validateObject } = require("internal:validators");
var kiv = require("kiv");
var { nodeError } = require("internal:errors");

var URLClass = globalThis.URL;
var URLSearchParamsClass = globalThis.URLSearchParams;
var ObjectKeys = Object.keys;
var hasOwn = Object.prototype.hasOwnProperty;
var encodeURIComponentOriginal = encodeURIComponent;
var decodeURIComponentOriginal = decodeURIComponent;
var escapeOriginal = escape;
var emitWarning = process.emitWarning;

var protocolPattern = /^([a-z0-9.+-]+:)/i;
var portPattern = /:[0-9]*$/;
var simplePathPattern = /^(\/\/?(?!\/)[^?\s]*)(\?[^\s]*)?$/;
var delims = ["<", ">", '"', "`", " ", "\r", "\n", "\t"];
var unwise = ["{", "}", "|", "\\", "^", "`"].concat(delims);
var autoEscape = ["'"].concat(unwise);
var nonHostChars = ["%", "/", "?", ";", "#"].concat(autoEscape);
var hostEndingChars = ["/", "?", "#"];
var hostnameMaxLen = 255;
var unsafeProtocol = { __proto__: null, javascript: true, "javascript:": true };
var hostlessProtocol = { __proto__: null, javascript: true, "javascript:": true };
var slashedProtocol = {
  __proto__: null,
  http: true, "http:": true, https: true, "https:": true, ftp: true, "ftp:": true,
  gopher: true, "gopher:": true, file: true, "file:": true, ws: true, "ws:": true, wss: true, "wss:": true,
};
var warnInvalidPort = true;

// The escaped form of each character auto-escaping replaces.
var autoEscapeForms = { __proto__: null };
for (var i = 0; i < autoEscape.length; i++) {
  var c = autoEscape[i];
  var form = encodeURIComponentOriginal(c);
  autoEscapeForms[c] = form === c ? escapeOriginal(c) : form;
}

function initUrl() {
  this.protocol = null;
  this.slashes = null;
  this.auth = null;
  this.host = null;
  this.port = null;
  this.hostname = null;
  this.hash = null;
  this.search = null;
  this.query = null;
  this.pathname = null;
  this.path = null;
  this.href = null;
}
// Functions of built-in code are not constructors: the constructor is made as script code.
var Url = @functionFromText("init", "call", "return function Url() { call(init, this); };")(initUrl, (f, self) => f.@call(self));

function isWhitespace(code) {
  return code < 33 || code === 0xa0 || code === 0xfeff;
}

function firstIndexOfAny(text, chars) {
  var best = -1;
  for (var i = 0; i < chars.length; i++) {
    var at = text.indexOf(chars[i]);
    if (at !== -1 && (best === -1 || at < best))
      best = at;
  }
  return best;
}

function decodeAuth(text) {
  try {
    return decodeURIComponentOriginal(text);
  } catch {
    throw new URIError("URI malformed");
  }
}

function queryObject(text) {
  return querystring.parse(text);
}

function urlParse(url, parseQueryString, slashesDenoteHost) {
  if (url !== null && typeof url === "object" && url instanceof Url)
    return url;
  var result = new Url();
  try {
    result.parse(url, parseQueryString, slashesDenoteHost);
  } catch (error) {
    if (error !== null && typeof error === "object")
      Object.defineProperty(error, "input", { __proto__: null, value: url, writable: true, enumerable: true, configurable: true });
    throw error;
  }
  return result;
}

function getHostname(self, rest, hostname, url) {
  for (var i = 0; i < hostname.length; i++) {
    var c = hostname[i];
    if (c === "/" || c === "\\" || c === "#" || c === "?" || c === ":") {
      if (c === ":" && warnInvalidPort) {
        warnInvalidPort = false;
        emitWarning.@call(process, `The URL ${url} is invalid. Future versions of Node.js will throw an error.`, "DeprecationWarning", "DEP0170");
      }
      self.hostname = hostname.slice(0, i);
      return `/${hostname.slice(i)}${rest}`;
    }
  }
  return rest;
}

Url.prototype.parse = function parse(url, parseQueryString, slashesDenoteHost) {
  validateString(url, "url");
  // Trim, and turn backslashes before the query or fragment into slashes, in one scan.
  var hasHash = false;
  var hasAt = false;
  var start = 0;
  var end = url.length;
  while (start < end && isWhitespace(url.charCodeAt(start)))
    start++;
  while (end > start && isWhitespace(url.charCodeAt(end - 1)))
    end--;
  var rest = "";
  var split = false;
  for (var i = start; i < end; i++) {
    var c = url[i];
    if (c === "#") {
      hasHash = true;
      split = true;
    } else if (c === "?") {
      split = true;
    } else if (!split) {
      if (c === "\\")
        c = "/";
      else if (c === "@")
        hasAt = true;
    }
    rest += c;
  }

  if (!slashesDenoteHost && !hasHash && !hasAt) {
    var simplePath = simplePathPattern.exec(rest);
    if (simplePath) {
      this.path = rest;
      this.href = rest;
      this.pathname = simplePath[1];
      if (simplePath[2]) {
        this.search = simplePath[2];
        this.query = parseQueryString ? queryObject(this.search.slice(1)) : this.search.slice(1);
      } else if (parseQueryString) {
        this.search = null;
        this.query = { __proto__: null };
      }
      return this;
    }
  }

  var proto = protocolPattern.exec(rest);
  var lowerProto;
  if (proto) {
    proto = proto[0];
    lowerProto = proto.toLowerCase();
    this.protocol = lowerProto;
    rest = rest.slice(proto.length);
  }

  var slashes;
  if (slashesDenoteHost || proto || /^\/\/[^@/]+@[^@/]+/.test(rest)) {
    slashes = rest.startsWith("//");
    if (slashes && !(proto && hostlessProtocol[lowerProto])) {
      rest = rest.slice(2);
      this.slashes = true;
    }
  }

  if (!hostlessProtocol[lowerProto] && (slashes || (proto && !slashedProtocol[proto]))) {
    var hostEnd = firstIndexOfAny(rest, hostEndingChars);
    // Tabs and line breaks inside the credentials and host are dropped.
    var authority = hostEnd === -1 ? rest : rest.slice(0, hostEnd);
    if (/[\t\n\r]/.test(authority)) {
      var cleaned = authority.replace(/[\t\n\r]/g, "");
      rest = cleaned + rest.slice(authority.length);
      if (hostEnd !== -1)
        hostEnd = cleaned.length;
    }
    var atSign = hostEnd === -1 ? rest.lastIndexOf("@") : rest.lastIndexOf("@", hostEnd);
    if (atSign !== -1) {
      this.auth = decodeAuth(rest.slice(0, atSign));
      rest = rest.slice(atSign + 1);
    }
    var nonHost = firstIndexOfAny(rest, nonHostChars);
    if (nonHost === -1)
      nonHost = rest.length;
    this.host = rest.slice(0, nonHost);
    rest = rest.slice(nonHost);
    this.parseHost();
    if (typeof this.hostname !== "string")
      this.hostname = "";
    var hostname = this.hostname;
    var ipv6Hostname = hostname[0] === "[" && hostname[hostname.length - 1] === "]";
    if (!ipv6Hostname)
      rest = getHostname(this, rest, hostname, url);
    if (this.hostname.length > hostnameMaxLen)
      this.hostname = "";
    else
      this.hostname = this.hostname.toLowerCase();
    // Internationalised names take their ASCII form; other names stay as written.
    if (/[^\x00-\x7f]/.test(this.hostname))
      this.hostname = new URLClass(`http://${this.hostname}`).hostname;
    var p = this.port ? ":" + this.port : "";
    this.host = (this.hostname || "") + p;
    if (ipv6Hostname) {
      this.hostname = this.hostname.slice(1, -1);
      if (rest[0] !== "/")
        rest = "/" + rest;
    }
  }

  if (!unsafeProtocol[lowerProto]) {
    for (var j = 0; j < autoEscape.length; j++) {
      var ch = autoEscape[j];
      if (rest.indexOf(ch) !== -1)
        rest = rest.split(ch).join(autoEscapeForms[ch]);
    }
  }

  var hash = rest.indexOf("#");
  if (hash !== -1) {
    this.hash = rest.slice(hash);
    rest = rest.slice(0, hash);
  }
  var question = rest.indexOf("?");
  if (question !== -1) {
    this.search = rest.slice(question);
    this.query = rest.slice(question + 1);
    if (parseQueryString)
      this.query = queryObject(this.query);
    rest = rest.slice(0, question);
  } else if (parseQueryString) {
    this.search = null;
    this.query = { __proto__: null };
  }

  if (rest)
    this.pathname = rest;
  if (slashedProtocol[lowerProto] && this.hostname && !this.pathname)
    this.pathname = "/";
  if (this.pathname || this.search)
    this.path = (this.pathname || "") + (this.search || "");
  this.href = this.format();
  return this;
};

Url.prototype.parseHost = function parseHost() {
  var host = this.host;
  var port = portPattern.exec(host);
  if (port) {
    port = port[0];
    if (port !== ":")
      this.port = port.slice(1);
    host = host.slice(0, host.length - port.length);
  }
  if (host)
    this.hostname = host;
};

Url.prototype.format = function format() {
  var auth = this.auth || "";
  if (auth) {
    auth = encodeURIComponentOriginal(auth).replace(/%3A/gi, ":");
    auth += "@";
  }
  var protocol = this.protocol || "";
  var pathname = this.pathname || "";
  var hash = this.hash || "";
  var host = "";
  var query = "";
  if (this.host) {
    host = auth + this.host;
  } else if (this.hostname) {
    host = auth + (this.hostname.indexOf(":") === -1 ? this.hostname : "[" + this.hostname + "]");
    if (this.port)
      host += ":" + this.port;
  }
  if (this.query !== null && typeof this.query === "object" && ObjectKeys(this.query).length)
    query = querystring.stringify(this.query);
  var search = this.search || (query && "?" + query) || "";
  if (protocol && protocol[protocol.length - 1] !== ":")
    protocol += ":";
  if (search && search[0] !== "?")
    search = "?" + search;
  if (hash && hash[0] !== "#")
    hash = "#" + hash;
  if (this.slashes || slashedProtocol[protocol]) {
    if (this.slashes || host) {
      host = "//" + host;
      if (pathname && pathname[0] !== "/")
        pathname = "/" + pathname;
    } else if (protocol === "file:") {
      host = "//";
    }
  }
  pathname = pathname.replace(/[?#]/g, (c) => encodeURIComponentOriginal(c));
  search = search.replace(/#/g, "%23");
  return protocol + host + pathname + search + hash;
};

function urlFormat(urlObject, options) {
  if (typeof urlObject === "string") {
    urlObject = urlParse(urlObject);
  } else if (typeof urlObject !== "object" || urlObject === null) {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "urlObject", "object or string", urlObject);
  } else if (urlObject instanceof URLClass) {
    return formatWhatwg(urlObject, options);
  }
  return Url.prototype.format.@call(urlObject);
}

// A WHATWG URL's text with its credentials, query or fragment left out, or its host in Unicode.
function formatWhatwg(url, options) {
  var fragment = true, unicode = false, search = true, auth = true;
  if (options !== @undefined) {
    validateObject(options, "options");
    if (options.fragment !== @undefined) fragment = !!options.fragment;
    if (options.unicode !== @undefined) unicode = !!options.unicode;
    if (options.search !== @undefined) search = !!options.search;
    if (options.auth !== @undefined) auth = !!options.auth;
  }
  var href = url.href;
  var protocol = url.protocol;
  var out = protocol;
  if (href.startsWith(protocol + "//")) {
    out += "//";
    if (auth && (url.username || url.password))
      out += url.username + (url.password ? ":" + url.password : "") + "@";
    out += unicode ? domainToUnicode(url.hostname) : url.hostname;
    if (url.port)
      out += ":" + url.port;
  }
  out += url.pathname;
  if (search)
    out += url.search;
  if (fragment)
    out += url.hash;
  return out;
}

function urlResolve(source, relative) {
  return urlParse(source, false, true).resolve(relative);
}

function urlResolveObject(source, relative) {
  if (!source)
    return relative;
  return urlParse(source, false, true).resolveObject(relative);
}

Url.prototype.resolve = function resolve(relative) {
  return this.resolveObject(urlParse(relative, false, true)).format();
};

function splitHostAuth(result, host) {
  var authInHost = host && host.indexOf("@") > 0 ? host.split("@") : false;
  if (authInHost) {
    result.auth = authInHost.shift();
    result.host = result.hostname = authInHost.shift();
  }
}

Url.prototype.resolveObject = function resolveObject(relative) {
  if (typeof relative === "string") {
    var rel = new Url();
    rel.parse(relative, false, true);
    relative = rel;
  }
  var result = new Url();
  var tkeys = ObjectKeys(this);
  for (var tk = 0; tk < tkeys.length; tk++)
    result[tkeys[tk]] = this[tkeys[tk]];
  result.hash = relative.hash;
  if (relative.href === "") {
    result.href = result.format();
    return result;
  }

  if (relative.slashes && !relative.protocol) {
    var rkeys = ObjectKeys(relative);
    for (var rk = 0; rk < rkeys.length; rk++) {
      if (rkeys[rk] !== "protocol")
        result[rkeys[rk]] = relative[rkeys[rk]];
    }
    if (slashedProtocol[result.protocol] && result.hostname && !result.pathname)
      result.path = result.pathname = "/";
    result.href = result.format();
    return result;
  }

  if (relative.protocol && relative.protocol !== result.protocol) {
    if (!slashedProtocol[relative.protocol]) {
      var keys = ObjectKeys(relative);
      for (var v = 0; v < keys.length; v++)
        result[keys[v]] = relative[keys[v]];
      result.href = result.format();
      return result;
    }
    result.protocol = relative.protocol;
    if (!relative.host && !/^file:?$/.test(relative.protocol) && !hostlessProtocol[relative.protocol]) {
      var relPath = (relative.pathname || "").split("/");
      while (relPath.length && !(relative.host = relPath.shift()));
      if (!relative.host) relative.host = "";
      if (!relative.hostname) relative.hostname = "";
      if (relPath[0] !== "") relPath.unshift("");
      if (relPath.length < 2) relPath.unshift("");
      result.pathname = relPath.join("/");
    } else {
      result.pathname = relative.pathname;
    }
    result.search = relative.search;
    result.query = relative.query;
    result.host = relative.host || "";
    result.auth = relative.auth;
    result.hostname = relative.hostname || relative.host;
    result.port = relative.port;
    if (result.pathname || result.search)
      result.path = (result.pathname || "") + (result.search || "");
    result.slashes = result.slashes || relative.slashes;
    result.href = result.format();
    return result;
  }

  var isSourceAbs = !!result.pathname && result.pathname[0] === "/";
  var isRelAbs = !!relative.host || (!!relative.pathname && relative.pathname[0] === "/");
  var mustEndAbs = isRelAbs || isSourceAbs || (!!result.host && !!relative.pathname);
  var removeAllDots = mustEndAbs;
  var srcPath = (result.pathname && result.pathname.split("/")) || [];
  var relParts = (relative.pathname && relative.pathname.split("/")) || [];
  var psychotic = !!result.protocol && !slashedProtocol[result.protocol];

  if (psychotic) {
    result.hostname = "";
    result.port = null;
    if (result.host) {
      if (srcPath[0] === "") srcPath[0] = result.host;
      else srcPath.unshift(result.host);
    }
    result.host = "";
    if (relative.protocol) {
      relative.hostname = null;
      relative.port = null;
      result.auth = null;
      if (relative.host) {
        if (relParts[0] === "") relParts[0] = relative.host;
        else relParts.unshift(relative.host);
      }
      relative.host = null;
    }
    mustEndAbs = mustEndAbs && (relParts[0] === "" || srcPath[0] === "");
  }

  if (isRelAbs) {
    if (relative.host || relative.host === "") {
      if (result.host !== relative.host) result.auth = null;
      result.host = relative.host;
      result.port = relative.port;
    }
    if (relative.hostname || relative.hostname === "") {
      if (result.hostname !== relative.hostname) result.auth = null;
      result.hostname = relative.hostname;
    }
    result.search = relative.search;
    result.query = relative.query;
    srcPath = relParts;
  } else if (relParts.length) {
    srcPath.pop();
    srcPath = srcPath.concat(relParts);
    result.search = relative.search;
    result.query = relative.query;
  } else if (relative.search !== null && relative.search !== @undefined) {
    if (psychotic) {
      result.hostname = result.host = srcPath.shift();
      splitHostAuth(result, result.host);
    }
    result.search = relative.search;
    result.query = relative.query;
    if (result.pathname !== null || result.search !== null)
      result.path = (result.pathname ? result.pathname : "") + (result.search ? result.search : "");
    result.href = result.format();
    return result;
  }

  if (!srcPath.length) {
    result.pathname = null;
    result.path = result.search ? "/" + result.search : null;
    result.href = result.format();
    return result;
  }

  var last = srcPath.slice(-1)[0];
  var hasTrailingSlash = ((result.host || relative.host || srcPath.length > 1) && (last === "." || last === "..")) || last === "";

  var up = 0;
  for (var i = srcPath.length - 1; i >= 0; i--) {
    last = srcPath[i];
    if (last === ".") {
      srcPath.splice(i, 1);
    } else if (last === "..") {
      srcPath.splice(i, 1);
      up++;
    } else if (up) {
      srcPath.splice(i, 1);
      up--;
    }
  }

  if (!mustEndAbs && !removeAllDots) {
    while (up--)
      srcPath.unshift("..");
  }

  if (mustEndAbs && srcPath[0] !== "" && (!srcPath[0] || srcPath[0][0] !== "/"))
    srcPath.unshift("");

  if (hasTrailingSlash && srcPath.join("/").slice(-1) !== "/")
    srcPath.push("");

  var isAbsolute = srcPath[0] === "" || (!!srcPath[0] && srcPath[0][0] === "/");

  if (psychotic) {
    result.hostname = result.host = isAbsolute ? "" : srcPath.length ? srcPath.shift() : "";
    splitHostAuth(result, result.host);
  }

  mustEndAbs = mustEndAbs || (result.host && srcPath.length);

  if (mustEndAbs && !isAbsolute)
    srcPath.unshift("");

  if (srcPath.length > 0) {
    result.pathname = srcPath.join("/");
  } else {
    result.pathname = null;
    result.path = null;
  }

  if (result.pathname !== null || result.search !== null)
    result.path = (result.pathname ? result.pathname : "") + (result.search ? result.search : "");
  result.auth = relative.auth || result.auth;
  result.slashes = result.slashes || relative.slashes;
  result.href = result.format();
  return result;
};

// A domain in its ASCII form, "" when it is no valid domain.
function domainToASCII(domain) {
  if (arguments.length < 1)
    throw @makeErrorWithCode(ERR_MISSING_ARGS, "domain");
  domain = `${domain}`;
  if (domain === "" || /[@:]/.test(domain))
    return "";
  try {
    return new URLClass(`ws://${domain}`).hostname;
  } catch {
    return "";
  }
}

function domainToUnicode(domain) {
  if (arguments.length < 1)
    throw @makeErrorWithCode(ERR_MISSING_ARGS, "domain");
  var ascii = domainToASCII(domain);
  if (ascii === "")
    return "";
  try {
    // node:punycode is loaded only for a label that needs it: loading it is what warns under
    // --pending-deprecation.
    return ascii.split(".").map((label) => (label.startsWith("xn--") ? require("node:punycode").decode(label.slice(4)) : label)).join(".");
  } catch {
    return "";
  }
}

// The { windows: true } form reads and writes Windows paths on any platform; the native functions
// keep this platform's (posix) form.
function fileURLToPath(path, options = @undefined) {
  if (options?.windows !== true)
    return kiv.fileURLToPath(path);
  var href = typeof path === "string" ? new URLClass(path) : path;
  if (href == null || typeof href.href !== "string")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "path", "string or an instance of URL", path);
  if (href.protocol !== "file:")
    throw nodeError(TypeError, "ERR_INVALID_URL_SCHEME", "The URL must be of scheme file");
  var pathname = href.pathname;
  if (/%(2f|5c)/i.test(pathname))
    throw nodeError(TypeError, "ERR_INVALID_FILE_URL_PATH", "File URL path must not include encoded \\ or / characters");
  pathname = decodeURIComponentOriginal(pathname.replaceAll("/", "\\"));
  if (href.hostname !== "")
    return `\\\\${domainToUnicode(href.hostname)}${pathname}`;
  var letter = pathname.charCodeAt(1) | 0x20;
  if (letter < 0x61 || letter > 0x7a || pathname[2] !== ":")
    throw nodeError(TypeError, "ERR_INVALID_FILE_URL_PATH", "File URL path must be absolute");
  return pathname.slice(1);
}

// The characters a URL's pathname setter would read as something else, or drop.
function escapePathCharacters(text) {
  return text.replaceAll("%", "%25").replaceAll("\t", "%09").replaceAll("\n", "%0A").replaceAll("\r", "%0D");
}

function pathToFileURL(filepath, options) {
  if (options?.windows !== true)
    return kiv.pathToFileURL(filepath);
  validateString(filepath, "path");
  var url = new URLClass("file://");
  if (filepath.startsWith("\\\\")) {
    // A UNC path: its server is the URL's host.
    var start = filepath.startsWith("\\\\?\\UNC\\") ? 8 : 2;
    var hostEnd = filepath.indexOf("\\", start);
    if (hostEnd === -1)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "path", filepath, "Missing UNC resource path");
    if (hostEnd === 2)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "path", filepath, "Empty UNC servername");
    url.hostname = domainToASCII(filepath.slice(start, hostEnd));
    url.pathname = escapePathCharacters(filepath.slice(hostEnd).replaceAll("\\", "/"));
    return url;
  }
  var resolved = require("node:path").win32.resolve(filepath);
  // resolve drops a trailing separator, which names a directory in a URL.
  var last = filepath[filepath.length - 1];
  if ((last === "\\" || last === "/") && !resolved.endsWith("\\"))
    resolved += "\\";
  url.pathname = escapePathCharacters(resolved.replaceAll("\\", "/"));
  return url;
}

export default {
  parse: urlParse,
  resolve: urlResolve,
  resolveObject: urlResolveObject,
  format: urlFormat,
  Url,
  URLSearchParams: URLSearchParamsClass,
  URL: URLClass,
  pathToFileURL,
  fileURLToPath,
  urlToHttpOptions,
  domainToASCII,
  domainToUnicode,
};
