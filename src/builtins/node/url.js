// node:url: the legacy Url record (a lenient parser that never rejects a URL for being malformed,
// with format, resolve and resolveObject), next to the WHATWG classes and the file-URL, domain and
// request-option helpers.

var querystring = require("node:querystring");
var { urlToHttpOptions } = require("internal:url");
var { validateString, validateObject } = require("internal:validators");
// The runtime's object is read when a file URL is converted: the built-ins' require of "kiv" reads
// every one of its properties, which loads much (the shell, SQL), and url is loaded early (inspect).
var kiv;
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

  // A plain path with an optional query needs none of the steps below.
  var plain = !slashesDenoteHost && !hasHash && !hasAt;
  if (plain) {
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

  if (!hostlessProtocol[lowerProto] && (slashes || (proto && !slashedProtocol[proto])))
    rest = readAuthority(this, rest, url);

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

// Takes the credentials and the host off the front of `rest` into the record; answers what
// follows them. Node's parser is lenient here: a host it cannot read ends where it stops reading.
var forbiddenHostChars = /[\0\t\n\r #/:<>?@[\\\]^|]/;
function readAuthority(record, rest, input) {
  var authorityEnd = firstIndexOfAny(rest, hostEndingChars);
  if (authorityEnd === -1)
    authorityEnd = rest.length;
  // Tabs and line breaks inside the credentials and host are dropped.
  var authority = rest.slice(0, authorityEnd).replace(/[\t\n\r]/g, "");
  var path = rest.slice(authorityEnd);
  var credentialsEnd = authority.lastIndexOf("@");
  if (credentialsEnd !== -1) {
    record.auth = decodeAuth(authority.slice(0, credentialsEnd));
    authority = authority.slice(credentialsEnd + 1);
  }
  var hostEnd = firstIndexOfAny(authority, nonHostChars);
  if (hostEnd === -1)
    hostEnd = authority.length;
  record.host = authority.slice(0, hostEnd);
  path = authority.slice(hostEnd) + path;
  record.parseHost();

  var name = typeof record.hostname === "string" ? record.hostname : "";
  var bracketed = name.startsWith("[") && name.endsWith("]");
  if (!bracketed) {
    // A colon left in the name is a port that is no number: the name ends there, the rest is path.
    var colon = name.indexOf(":");
    if (colon !== -1) {
      if (warnInvalidPort) {
        warnInvalidPort = false;
        emitWarning.@call(process, `The URL ${input} is invalid. Future versions of Node.js will throw an error.`, "DeprecationWarning", "DEP0170");
      }
      path = `/${name.slice(colon)}${path}`;
      name = name.slice(0, colon);
    }
  }
  name = name.length > hostnameMaxLen ? "" : name.toLowerCase();
  // A name left with a character no host may hold would let the host be read two ways: refused.
  if (!bracketed && forbiddenHostChars.test(name)) {
    var invalid = nodeError(TypeError, "ERR_INVALID_URL", "Invalid URL");
    invalid.input = input;
    throw invalid;
  }
  // Internationalised names and punycode labels take their ASCII form (other names stay as
  // written); one with none, as a label that does not decode, is refused as node refuses it.
  if (!bracketed && name !== "" && (/[^\x00-\x7f]/.test(name) || /(?:^|\.)xn--/i.test(name))) {
    name = domainToASCII(name);
    if (name === "") {
      var undecodable = nodeError(TypeError, "ERR_INVALID_URL", "Invalid URL");
      undecodable.input = input;
      throw undecodable;
    }
  }
  record.host = record.port ? `${name}:${record.port}` : name;
  if (!bracketed) {
    record.hostname = name;
    return path;
  }
  record.hostname = name.substring(1, name.length - 1);
  return path[0] === "/" ? path : "/" + path;
}

// "host:port" into hostname and port; a trailing colon with no digits is dropped.
Url.prototype.parseHost = function parseHost() {
  var host = this.host;
  var port = portPattern.exec(host);
  if (port !== null) {
    if (port[0].length > 1)
      this.port = port[0].substring(1);
    host = host.substring(0, port.index);
  }
  if (host)
    this.hostname = host;
};

Url.prototype.format = function format() {
  var protocol = this.protocol || "";
  if (protocol && !protocol.endsWith(":"))
    protocol += ":";
  var credentials = this.auth ? encodeURIComponentOriginal(this.auth).replace(/%3A/gi, ":") + "@" : "";
  var authority = "";
  if (this.host) {
    authority = credentials + this.host;
  } else if (this.hostname) {
    // An IPv6 address goes back into its brackets.
    var name = this.hostname.includes(":") && !(this.hostname.startsWith("[") && this.hostname.endsWith("]")) ? `[${this.hostname}]` : this.hostname;
    authority = credentials + name + (this.port ? ":" + this.port : "");
  }
  var search = this.search || queryText(this.query);
  if (search && !search.startsWith("?"))
    search = "?" + search;
  var hash = this.hash || "";
  if (hash && !hash.startsWith("#"))
    hash = "#" + hash;
  var pathname = this.pathname || "";
  if (this.slashes || slashedProtocol[protocol]) {
    if (this.slashes || authority) {
      authority = "//" + authority;
      if (pathname && !pathname.startsWith("/"))
        pathname = "/" + pathname;
    } else if (protocol === "file:") {
      authority = "//";
    }
  }
  // What would read as a query or a fragment is escaped where it stands.
  pathname = pathname.replace(/[?#]/g, (c) => encodeURIComponentOriginal(c));
  return protocol + authority + pathname + search.replaceAll("#", "%23") + hash;
};

// The query object as a search string, "" when there is none to write.
function queryText(query) {
  if (query === null || typeof query !== "object" || ObjectKeys(query).length === 0)
    return "";
  var text = querystring.stringify(query);
  return text && "?" + text;
}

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

// Resolving follows node's legacy rules, which keep some of the oddities of the old RFC 1808
// reading: a scheme without slashes ("mailto:", "git+ssh:") has no host of its own, so its host
// travels as the first path segment while the paths are merged.
Url.prototype.resolveObject = function resolveObject(relative) {
  if (typeof relative === "string") {
    var parsed = new Url();
    parsed.parse(relative, false, true);
    relative = parsed;
  }
  var result = new Url();
  Object.assign(result, this);
  result.hash = relative.hash;
  // Only a fragment, or nothing: the base as it is.
  if (relative.href === "")
    return withHref(result);
  // "//host/path": everything but the scheme comes from the relative.
  if (relative.slashes && !relative.protocol) {
    for (var key of ObjectKeys(relative)) {
      if (key !== "protocol")
        result[key] = relative[key];
    }
    if (slashedProtocol[result.protocol] && result.hostname && !result.pathname)
      result.path = result.pathname = "/";
    return withHref(result);
  }
  if (relative.protocol && relative.protocol !== result.protocol)
    return withHref(resolveAcrossSchemes(result, relative));
  return withHref(mergeRelative(result, relative));
};

function withHref(record) {
  record.href = record.format();
  return record;
}

function joinedPath(record) {
  return (record.pathname || "") + (record.search || "");
}

// A relative URL with a scheme of its own replaces the base, keeping the base's slashes.
function resolveAcrossSchemes(result, relative) {
  if (!slashedProtocol[relative.protocol])
    return Object.assign(result, relative);
  result.protocol = relative.protocol;
  var hasHost = relative.host || /^file:?$/.test(relative.protocol) || hostlessProtocol[relative.protocol];
  if (hasHost) {
    result.pathname = relative.pathname;
  } else {
    // "http:path": the first segment that is not empty is read as the host.
    var segments = (relative.pathname || "").split("/");
    var first = 0;
    while (first < segments.length - 1 && !segments[first])
      first++;
    relative.host = segments[first] || "";
    segments = segments.slice(first + 1);
    relative.hostname ||= "";
    if (segments[0] !== "")
      segments.unshift("");
    if (segments.length < 2)
      segments.unshift("");
    result.pathname = segments.join("/");
  }
  result.search = relative.search;
  result.query = relative.query;
  result.host = relative.host || "";
  result.auth = relative.auth;
  result.hostname = relative.hostname || relative.host;
  result.port = relative.port;
  if (result.pathname || result.search)
    result.path = joinedPath(result);
  result.slashes = result.slashes || relative.slashes;
  return result;
}

function beginsAbsolute(segments) {
  var first = segments[0];
  return first === "" || (first !== @undefined && first.startsWith("/"));
}

// Puts a host that has no place in its scheme in front of the path segments.
function hostAsSegment(segments, host) {
  if (!host)
    return;
  if (segments[0] === "")
    segments[0] = host;
  else
    segments.unshift(host);
}

// Takes the host (and credentials before an "@") back off the front of the path.
function hostFromSegment(result, segment) {
  result.hostname = result.host = segment;
  var at = segment ? segment.indexOf("@") : -1;
  if (at > 0) {
    var parts = segment.split("@");
    result.auth = parts[0];
    result.host = result.hostname = parts[1];
  }
}

// Drops "." segments and each ".." with the segment before it; answers how many ".." were left
// with nothing before them.
function dropDotSegments(segments) {
  var kept = [];
  var unmatched = 0;
  for (var i = segments.length - 1; i >= 0; i--) {
    var segment = segments[i];
    if (segment === ".")
      continue;
    if (segment === "..")
      unmatched++;
    else if (unmatched > 0)
      unmatched--;
    else
      kept.push(segment);
  }
  kept.reverse();
  segments.length = 0;
  segments.push(...kept);
  return unmatched;
}

// The same scheme, or none: the relative's path is merged into the base's.
function mergeRelative(result, relative) {
  var opaque = !!result.protocol && !slashedProtocol[result.protocol];
  var baseSegments = result.pathname ? result.pathname.split("/") : [];
  var relativeSegments = relative.pathname ? relative.pathname.split("/") : [];
  var relativeRooted = !!relative.host || (!!relative.pathname && relative.pathname[0] === "/");
  var rooted = relativeRooted || (!!result.pathname && result.pathname[0] === "/") || (!!result.host && !!relative.pathname);
  // Leading ".." are dropped rather than kept once the result is rooted.
  var clampDots = rooted;

  if (opaque) {
    hostAsSegment(baseSegments, result.host);
    result.hostname = "";
    result.port = null;
    result.host = "";
    if (relative.protocol) {
      hostAsSegment(relativeSegments, relative.host);
      relative.hostname = null;
      relative.port = null;
      relative.host = null;
      result.auth = null;
    }
    rooted = rooted && (relativeSegments[0] === "" || baseSegments[0] === "");
  }

  var segments;
  if (relativeRooted) {
    if (relative.host || relative.host === "") {
      if (result.host !== relative.host)
        result.auth = null;
      result.host = relative.host;
      result.port = relative.port;
    }
    if (relative.hostname || relative.hostname === "") {
      if (result.hostname !== relative.hostname)
        result.auth = null;
      result.hostname = relative.hostname;
    }
    segments = relativeSegments;
  } else if (relativeSegments.length > 0) {
    segments = baseSegments.slice(0, -1).concat(relativeSegments);
  } else if (relative.search !== null && relative.search !== @undefined) {
    // Only a new query.
    if (opaque)
      hostFromSegment(result, baseSegments.shift());
    result.search = relative.search;
    result.query = relative.query;
    if (result.pathname !== null || result.search !== null)
      result.path = joinedPath(result);
    return result;
  } else {
    segments = baseSegments;
  }
  if (segments !== baseSegments) {
    result.search = relative.search;
    result.query = relative.query;
  }

  if (segments.length === 0) {
    result.pathname = null;
    result.path = result.search ? "/" + result.search : null;
    return result;
  }

  var last = segments[segments.length - 1];
  var endsInDirectory = last === "" || ((last === "." || last === "..") && !!(result.host || relative.host || segments.length > 1));
  var unmatched = dropDotSegments(segments);
  if (!clampDots) {
    for (; unmatched > 0; unmatched--)
      segments.unshift("..");
  }
  if (rooted && !beginsAbsolute(segments))
    segments.unshift("");
  if (endsInDirectory && !segments.join("/").endsWith("/"))
    segments.push("");

  var absolute = beginsAbsolute(segments);
  if (opaque)
    hostFromSegment(result, absolute || segments.length === 0 ? "" : segments.shift());
  if ((rooted || (result.host && segments.length > 0)) && !absolute)
    segments.unshift("");

  if (segments.length > 0) {
    result.pathname = segments.join("/");
  } else {
    result.pathname = null;
    result.path = null;
  }
  if (result.pathname !== null || result.search !== null)
    result.path = joinedPath(result);
  result.auth = relative.auth || result.auth;
  result.slashes = result.slashes || relative.slashes;
  return result;
}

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
// An object with a URL's fields is read as node reads one, by its fields.
function isURLLike(value) {
  return value !== null && typeof value === "object" && !(value instanceof URLClass) && !!value.href && !!value.protocol &&
    value.auth === @undefined && value.path === @undefined;
}

function fileURLToPath(path, options = @undefined) {
  if (options?.windows !== true) {
    if (!isURLLike(path))
      return (kiv ??= require("kiv")).fileURLToPath(path);
    if (path.protocol !== "file:")
      throw nodeError(TypeError, "ERR_INVALID_URL_SCHEME", "The URL must be of scheme file");
    if (path.hostname !== "")
      throw nodeError(TypeError, "ERR_INVALID_FILE_URL_HOST", `File URL host must be "localhost" or empty on ${process.platform}`);
    if (/%2f/i.test(path.pathname))
      throw nodeError(TypeError, "ERR_INVALID_FILE_URL_PATH", "File URL path must not include encoded / characters");
    return decodeURIComponentOriginal(path.pathname);
  }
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

// The characters a URL's pathname setter would read as something else or drop, and those it keeps
// that node escapes as unsafe.
function escapePathCharacters(text) {
  return text.replaceAll("%", "%25").replaceAll("\t", "%09").replaceAll("\n", "%0A").replaceAll("\r", "%0D")
    .replace(/[[\]|~]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase());
}

function pathToFileURL(filepath, options) {
  if (options?.windows !== true)
    return (kiv ??= require("kiv")).pathToFileURL(filepath);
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
