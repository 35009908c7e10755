// node:http2: sessions and streams over the native frame parser (@lazy(h2_frame_parser)), which owns the
// protocol; this module carries its bytes over node:net and node:tls sockets and gives node's
// classes, events and errors. The compatibility request/response pair is internal:http2_compat's.
var EventEmitter = require("node:events");
var { Duplex, Readable, Stream } = require("node:stream");
var { Buffer } = require("node:buffer");
var net = require("node:net");
var tls = require("node:tls");
var fs = require("node:fs");
var { nodeError } = require("internal:errors");
var { validateFunction, validateObject, validateNumber, validateString, validateBuffer, validateBoolean } = require("internal:validators");
var { validateUint32, checkIsHttpToken } = require("internal:validators");

var H2FrameParser = @lazy(h2_frame_parser);
var ReflectApply = Reflect.apply;
var ObjectKeys = Object.keys;
var ObjectDefineProperty = Object.defineProperty;
var hasOwn = Object.prototype.hasOwnProperty;
var nextTick = process.nextTick;
var performanceSink = require("internal:shared").performanceSink;
// The date text made once a second, as HTTP/1 responses use it.
var utcDate = require("internal:http").utcDate;

var constants = {
  NGHTTP2_ERR_FRAME_SIZE_ERROR: -522, NGHTTP2_SESSION_SERVER: 0, NGHTTP2_SESSION_CLIENT: 1,
  NGHTTP2_STREAM_STATE_IDLE: 1, NGHTTP2_STREAM_STATE_OPEN: 2, NGHTTP2_STREAM_STATE_RESERVED_LOCAL: 3,
  NGHTTP2_STREAM_STATE_RESERVED_REMOTE: 4, NGHTTP2_STREAM_STATE_HALF_CLOSED_LOCAL: 5,
  NGHTTP2_STREAM_STATE_HALF_CLOSED_REMOTE: 6, NGHTTP2_STREAM_STATE_CLOSED: 7, NGHTTP2_FLAG_NONE: 0,
  NGHTTP2_FLAG_END_STREAM: 1, NGHTTP2_FLAG_END_HEADERS: 4, NGHTTP2_FLAG_ACK: 1, NGHTTP2_FLAG_PADDED: 8,
  NGHTTP2_FLAG_PRIORITY: 32, DEFAULT_SETTINGS_HEADER_TABLE_SIZE: 4096, DEFAULT_SETTINGS_ENABLE_PUSH: 1,
  DEFAULT_SETTINGS_MAX_CONCURRENT_STREAMS: 4294967295, DEFAULT_SETTINGS_INITIAL_WINDOW_SIZE: 65535,
  DEFAULT_SETTINGS_MAX_FRAME_SIZE: 16384, DEFAULT_SETTINGS_MAX_HEADER_LIST_SIZE: 65535,
  DEFAULT_SETTINGS_ENABLE_CONNECT_PROTOCOL: 0, MAX_MAX_FRAME_SIZE: 16777215, MIN_MAX_FRAME_SIZE: 16384,
  MAX_INITIAL_WINDOW_SIZE: 2147483647, NGHTTP2_SETTINGS_HEADER_TABLE_SIZE: 1, NGHTTP2_SETTINGS_ENABLE_PUSH: 2,
  NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS: 3, NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE: 4,
  NGHTTP2_SETTINGS_MAX_FRAME_SIZE: 5, NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE: 6,
  NGHTTP2_SETTINGS_ENABLE_CONNECT_PROTOCOL: 8, PADDING_STRATEGY_NONE: 0, PADDING_STRATEGY_ALIGNED: 1,
  PADDING_STRATEGY_MAX: 2, PADDING_STRATEGY_CALLBACK: 1, NGHTTP2_NO_ERROR: 0, NGHTTP2_PROTOCOL_ERROR: 1,
  NGHTTP2_INTERNAL_ERROR: 2, NGHTTP2_FLOW_CONTROL_ERROR: 3, NGHTTP2_SETTINGS_TIMEOUT: 4,
  NGHTTP2_STREAM_CLOSED: 5, NGHTTP2_FRAME_SIZE_ERROR: 6, NGHTTP2_REFUSED_STREAM: 7, NGHTTP2_CANCEL: 8,
  NGHTTP2_COMPRESSION_ERROR: 9, NGHTTP2_CONNECT_ERROR: 10, NGHTTP2_ENHANCE_YOUR_CALM: 11,
  NGHTTP2_INADEQUATE_SECURITY: 12, NGHTTP2_HTTP_1_1_REQUIRED: 13, NGHTTP2_DEFAULT_WEIGHT: 16,
  HTTP2_HEADER_STATUS: ":status", HTTP2_HEADER_METHOD: ":method", HTTP2_HEADER_AUTHORITY: ":authority",
  HTTP2_HEADER_SCHEME: ":scheme", HTTP2_HEADER_PATH: ":path", HTTP2_HEADER_PROTOCOL: ":protocol",
  HTTP2_HEADER_ACCEPT_ENCODING: "accept-encoding", HTTP2_HEADER_ACCEPT_LANGUAGE: "accept-language",
  HTTP2_HEADER_ACCEPT_RANGES: "accept-ranges", HTTP2_HEADER_ACCEPT: "accept",
  HTTP2_HEADER_ACCESS_CONTROL_ALLOW_CREDENTIALS: "access-control-allow-credentials",
  HTTP2_HEADER_ACCESS_CONTROL_ALLOW_HEADERS: "access-control-allow-headers",
  HTTP2_HEADER_ACCESS_CONTROL_ALLOW_METHODS: "access-control-allow-methods",
  HTTP2_HEADER_ACCESS_CONTROL_ALLOW_ORIGIN: "access-control-allow-origin",
  HTTP2_HEADER_ACCESS_CONTROL_EXPOSE_HEADERS: "access-control-expose-headers",
  HTTP2_HEADER_ACCESS_CONTROL_REQUEST_HEADERS: "access-control-request-headers",
  HTTP2_HEADER_ACCESS_CONTROL_REQUEST_METHOD: "access-control-request-method", HTTP2_HEADER_AGE: "age",
  HTTP2_HEADER_AUTHORIZATION: "authorization", HTTP2_HEADER_CACHE_CONTROL: "cache-control",
  HTTP2_HEADER_CONNECTION: "connection", HTTP2_HEADER_CONTENT_DISPOSITION: "content-disposition",
  HTTP2_HEADER_CONTENT_ENCODING: "content-encoding", HTTP2_HEADER_CONTENT_LENGTH: "content-length",
  HTTP2_HEADER_CONTENT_TYPE: "content-type", HTTP2_HEADER_COOKIE: "cookie", HTTP2_HEADER_DATE: "date",
  HTTP2_HEADER_ETAG: "etag", HTTP2_HEADER_FORWARDED: "forwarded", HTTP2_HEADER_HOST: "host",
  HTTP2_HEADER_IF_MODIFIED_SINCE: "if-modified-since", HTTP2_HEADER_IF_NONE_MATCH: "if-none-match",
  HTTP2_HEADER_IF_RANGE: "if-range", HTTP2_HEADER_LAST_MODIFIED: "last-modified", HTTP2_HEADER_LINK: "link",
  HTTP2_HEADER_LOCATION: "location", HTTP2_HEADER_RANGE: "range", HTTP2_HEADER_REFERER: "referer",
  HTTP2_HEADER_SERVER: "server", HTTP2_HEADER_SET_COOKIE: "set-cookie",
  HTTP2_HEADER_STRICT_TRANSPORT_SECURITY: "strict-transport-security",
  HTTP2_HEADER_TRANSFER_ENCODING: "transfer-encoding", HTTP2_HEADER_TE: "te",
  HTTP2_HEADER_UPGRADE_INSECURE_REQUESTS: "upgrade-insecure-requests", HTTP2_HEADER_UPGRADE: "upgrade",
  HTTP2_HEADER_USER_AGENT: "user-agent", HTTP2_HEADER_VARY: "vary",
  HTTP2_HEADER_X_CONTENT_TYPE_OPTIONS: "x-content-type-options",
  HTTP2_HEADER_X_FRAME_OPTIONS: "x-frame-options", HTTP2_HEADER_KEEP_ALIVE: "keep-alive",
  HTTP2_HEADER_PROXY_CONNECTION: "proxy-connection", HTTP2_HEADER_X_XSS_PROTECTION: "x-xss-protection",
  HTTP2_HEADER_ALT_SVC: "alt-svc", HTTP2_HEADER_CONTENT_SECURITY_POLICY: "content-security-policy",
  HTTP2_HEADER_EARLY_DATA: "early-data", HTTP2_HEADER_EXPECT_CT: "expect-ct", HTTP2_HEADER_ORIGIN: "origin",
  HTTP2_HEADER_PURPOSE: "purpose", HTTP2_HEADER_TIMING_ALLOW_ORIGIN: "timing-allow-origin",
  HTTP2_HEADER_X_FORWARDED_FOR: "x-forwarded-for", HTTP2_HEADER_PRIORITY: "priority",
  HTTP2_HEADER_ACCEPT_CHARSET: "accept-charset", HTTP2_HEADER_ACCESS_CONTROL_MAX_AGE: "access-control-max-age",
  HTTP2_HEADER_ALLOW: "allow", HTTP2_HEADER_CONTENT_LANGUAGE: "content-language",
  HTTP2_HEADER_CONTENT_LOCATION: "content-location", HTTP2_HEADER_CONTENT_MD5: "content-md5",
  HTTP2_HEADER_CONTENT_RANGE: "content-range", HTTP2_HEADER_DNT: "dnt", HTTP2_HEADER_EXPECT: "expect",
  HTTP2_HEADER_EXPIRES: "expires", HTTP2_HEADER_FROM: "from", HTTP2_HEADER_IF_MATCH: "if-match",
  HTTP2_HEADER_IF_UNMODIFIED_SINCE: "if-unmodified-since", HTTP2_HEADER_MAX_FORWARDS: "max-forwards",
  HTTP2_HEADER_PREFER: "prefer", HTTP2_HEADER_PROXY_AUTHENTICATE: "proxy-authenticate",
  HTTP2_HEADER_PROXY_AUTHORIZATION: "proxy-authorization", HTTP2_HEADER_REFRESH: "refresh",
  HTTP2_HEADER_RETRY_AFTER: "retry-after", HTTP2_HEADER_TRAILER: "trailer", HTTP2_HEADER_TK: "tk",
  HTTP2_HEADER_VIA: "via", HTTP2_HEADER_WARNING: "warning", HTTP2_HEADER_WWW_AUTHENTICATE: "www-authenticate",
  HTTP2_HEADER_HTTP2_SETTINGS: "http2-settings", HTTP2_METHOD_ACL: "ACL",
  HTTP2_METHOD_BASELINE_CONTROL: "BASELINE-CONTROL", HTTP2_METHOD_BIND: "BIND",
  HTTP2_METHOD_CHECKIN: "CHECKIN", HTTP2_METHOD_CHECKOUT: "CHECKOUT", HTTP2_METHOD_CONNECT: "CONNECT",
  HTTP2_METHOD_COPY: "COPY", HTTP2_METHOD_DELETE: "DELETE", HTTP2_METHOD_GET: "GET", HTTP2_METHOD_HEAD: "HEAD",
  HTTP2_METHOD_LABEL: "LABEL", HTTP2_METHOD_LINK: "LINK", HTTP2_METHOD_LOCK: "LOCK",
  HTTP2_METHOD_MERGE: "MERGE", HTTP2_METHOD_MKACTIVITY: "MKACTIVITY", HTTP2_METHOD_MKCALENDAR: "MKCALENDAR",
  HTTP2_METHOD_MKCOL: "MKCOL", HTTP2_METHOD_MKREDIRECTREF: "MKREDIRECTREF",
  HTTP2_METHOD_MKWORKSPACE: "MKWORKSPACE", HTTP2_METHOD_MOVE: "MOVE", HTTP2_METHOD_OPTIONS: "OPTIONS",
  HTTP2_METHOD_ORDERPATCH: "ORDERPATCH", HTTP2_METHOD_PATCH: "PATCH", HTTP2_METHOD_POST: "POST",
  HTTP2_METHOD_PRI: "PRI", HTTP2_METHOD_PROPFIND: "PROPFIND", HTTP2_METHOD_PROPPATCH: "PROPPATCH",
  HTTP2_METHOD_PUT: "PUT", HTTP2_METHOD_REBIND: "REBIND", HTTP2_METHOD_REPORT: "REPORT",
  HTTP2_METHOD_SEARCH: "SEARCH", HTTP2_METHOD_TRACE: "TRACE", HTTP2_METHOD_UNBIND: "UNBIND",
  HTTP2_METHOD_UNCHECKOUT: "UNCHECKOUT", HTTP2_METHOD_UNLINK: "UNLINK", HTTP2_METHOD_UNLOCK: "UNLOCK",
  HTTP2_METHOD_UPDATE: "UPDATE", HTTP2_METHOD_UPDATEREDIRECTREF: "UPDATEREDIRECTREF",
  HTTP2_METHOD_VERSION_CONTROL: "VERSION-CONTROL", HTTP_STATUS_CONTINUE: 100,
  HTTP_STATUS_SWITCHING_PROTOCOLS: 101, HTTP_STATUS_PROCESSING: 102, HTTP_STATUS_EARLY_HINTS: 103,
  HTTP_STATUS_OK: 200, HTTP_STATUS_CREATED: 201, HTTP_STATUS_ACCEPTED: 202,
  HTTP_STATUS_NON_AUTHORITATIVE_INFORMATION: 203, HTTP_STATUS_NO_CONTENT: 204, HTTP_STATUS_RESET_CONTENT: 205,
  HTTP_STATUS_PARTIAL_CONTENT: 206, HTTP_STATUS_MULTI_STATUS: 207, HTTP_STATUS_ALREADY_REPORTED: 208,
  HTTP_STATUS_IM_USED: 226, HTTP_STATUS_MULTIPLE_CHOICES: 300, HTTP_STATUS_MOVED_PERMANENTLY: 301,
  HTTP_STATUS_FOUND: 302, HTTP_STATUS_SEE_OTHER: 303, HTTP_STATUS_NOT_MODIFIED: 304,
  HTTP_STATUS_USE_PROXY: 305, HTTP_STATUS_TEMPORARY_REDIRECT: 307, HTTP_STATUS_PERMANENT_REDIRECT: 308,
  HTTP_STATUS_BAD_REQUEST: 400, HTTP_STATUS_UNAUTHORIZED: 401, HTTP_STATUS_PAYMENT_REQUIRED: 402,
  HTTP_STATUS_FORBIDDEN: 403, HTTP_STATUS_NOT_FOUND: 404, HTTP_STATUS_METHOD_NOT_ALLOWED: 405,
  HTTP_STATUS_NOT_ACCEPTABLE: 406, HTTP_STATUS_PROXY_AUTHENTICATION_REQUIRED: 407,
  HTTP_STATUS_REQUEST_TIMEOUT: 408, HTTP_STATUS_CONFLICT: 409, HTTP_STATUS_GONE: 410,
  HTTP_STATUS_LENGTH_REQUIRED: 411, HTTP_STATUS_PRECONDITION_FAILED: 412, HTTP_STATUS_PAYLOAD_TOO_LARGE: 413,
  HTTP_STATUS_URI_TOO_LONG: 414, HTTP_STATUS_UNSUPPORTED_MEDIA_TYPE: 415,
  HTTP_STATUS_RANGE_NOT_SATISFIABLE: 416, HTTP_STATUS_EXPECTATION_FAILED: 417, HTTP_STATUS_TEAPOT: 418,
  HTTP_STATUS_MISDIRECTED_REQUEST: 421, HTTP_STATUS_UNPROCESSABLE_ENTITY: 422, HTTP_STATUS_LOCKED: 423,
  HTTP_STATUS_FAILED_DEPENDENCY: 424, HTTP_STATUS_TOO_EARLY: 425, HTTP_STATUS_UPGRADE_REQUIRED: 426,
  HTTP_STATUS_PRECONDITION_REQUIRED: 428, HTTP_STATUS_TOO_MANY_REQUESTS: 429,
  HTTP_STATUS_REQUEST_HEADER_FIELDS_TOO_LARGE: 431, HTTP_STATUS_UNAVAILABLE_FOR_LEGAL_REASONS: 451,
  HTTP_STATUS_INTERNAL_SERVER_ERROR: 500, HTTP_STATUS_NOT_IMPLEMENTED: 501, HTTP_STATUS_BAD_GATEWAY: 502,
  HTTP_STATUS_SERVICE_UNAVAILABLE: 503, HTTP_STATUS_GATEWAY_TIMEOUT: 504,
  HTTP_STATUS_HTTP_VERSION_NOT_SUPPORTED: 505, HTTP_STATUS_VARIANT_ALSO_NEGOTIATES: 506,
  HTTP_STATUS_INSUFFICIENT_STORAGE: 507, HTTP_STATUS_LOOP_DETECTED: 508,
  HTTP_STATUS_BANDWIDTH_LIMIT_EXCEEDED: 509, HTTP_STATUS_NOT_EXTENDED: 510,
  HTTP_STATUS_NETWORK_AUTHENTICATION_REQUIRED: 511
};

var {
  NGHTTP2_NO_ERROR, NGHTTP2_PROTOCOL_ERROR, NGHTTP2_CANCEL, NGHTTP2_INTERNAL_ERROR, NGHTTP2_FLAG_END_STREAM,
  HTTP2_HEADER_STATUS, HTTP2_HEADER_METHOD, HTTP2_HEADER_AUTHORITY, HTTP2_HEADER_SCHEME, HTTP2_HEADER_PATH,
  HTTP2_HEADER_DATE, HTTP2_HEADER_CONTENT_LENGTH, HTTP2_METHOD_GET, HTTP2_METHOD_HEAD, HTTP2_METHOD_DELETE,
  HTTP2_METHOD_CONNECT, HTTP_STATUS_OK, HTTP_STATUS_NO_CONTENT, HTTP_STATUS_RESET_CONTENT, HTTP_STATUS_NOT_MODIFIED,
} = constants;

var errorNames = ["NGHTTP2_NO_ERROR", "NGHTTP2_PROTOCOL_ERROR", "NGHTTP2_INTERNAL_ERROR", "NGHTTP2_FLOW_CONTROL_ERROR",
  "NGHTTP2_SETTINGS_TIMEOUT", "NGHTTP2_STREAM_CLOSED", "NGHTTP2_FRAME_SIZE_ERROR", "NGHTTP2_REFUSED_STREAM",
  "NGHTTP2_CANCEL", "NGHTTP2_COMPRESSION_ERROR", "NGHTTP2_CONNECT_ERROR", "NGHTTP2_ENHANCE_YOUR_CALM",
  "NGHTTP2_INADEQUATE_SECURITY", "NGHTTP2_HTTP_1_1_REQUIRED"];

function nameForErrorCode(code) {
  return errorNames[code] || `unknown HTTP/2 error code ${code}`;
}

var kParser = Symbol("kParser");
var kSocket = Symbol("kSocket");
var kSession = Symbol("kSession");
var kServer = Symbol("kServer");
var kId = Symbol("kId");
var kPendingPings = Symbol("kPendingPings");
var kState = Symbol("kState");
var kOrigin = Symbol("kOrigin");
var kTimeout = Symbol("kTimeout");
// The bytes the session's socket had sent when an idle timer was set or last expired.
var kSentAtTimeout = Symbol("kSentAtTimeout");
var kSessionSocket = Symbol("kSessionSocket");
var kSensitiveHeaders = Symbol("sensitiveHeaders");

var noPayloadMethods = new Set([HTTP2_METHOD_DELETE, HTTP2_METHOD_GET, HTTP2_METHOD_HEAD]);
var singleValueHeaders = new Set([":status", ":method", ":authority", ":scheme", ":path", ":protocol",
  "access-control-allow-credentials", "access-control-max-age", "access-control-request-method", "age",
  "authorization", "content-encoding", "content-language", "content-length", "content-location", "content-md5",
  "content-range", "content-type", "date", "dnt", "etag", "expires", "from", "host", "if-match", "if-modified-since",
  "if-none-match", "if-range", "if-unmodified-since", "last-modified", "location", "max-forwards",
  "proxy-authorization", "range", "referer", "retry-after", "tk", "upgrade-insecure-requests", "user-agent",
  "x-content-type-options"]);
var connectionHeaders = new Set(["connection", "upgrade", "http2-settings", "te", "transfer-encoding", "proxy-connection", "keep-alive"]);

// -- Settings ---------------------------------------------------------------------------------

function getDefaultSettings() {
  return {
    __proto__: null, headerTableSize: 4096, enablePush: true, initialWindowSize: 65535, maxFrameSize: 16384,
    maxConcurrentStreams: 4294967295, maxHeaderSize: 65535, maxHeaderListSize: 65535, enableConnectProtocol: false,
  };
}

var settingIds = [
  ["headerTableSize", 1, 0, 4294967295], ["enablePush", 2], ["maxConcurrentStreams", 3, 0, 4294967295],
  ["initialWindowSize", 4, 0, 2147483647], ["maxFrameSize", 5, 16384, 16777215], ["maxHeaderListSize", 6, 0, 4294967295],
  ["maxHeaderSize", 6, 0, 4294967295], ["enableConnectProtocol", 8],
];

function validateSettings(settings) {
  if (settings === @undefined)
    return;
  validateObject(settings, "settings");
  for (var [name, , low, high] of settingIds) {
    var value = settings[name];
    if (value === @undefined)
      continue;
    if (low === @undefined) {
      if (typeof value !== "boolean")
        throw nodeError(TypeError, "ERR_HTTP2_INVALID_SETTING_VALUE", `Invalid value for setting "${name}": ${value}`, { actual: value });
    } else if (typeof value !== "number" || value < low || value > high || value !== Math.trunc(value)) {
      throw nodeError(RangeError, "ERR_HTTP2_INVALID_SETTING_VALUE", `Invalid value for setting "${name}": ${value}`, { actual: value, min: low, max: high });
    }
  }
}

function getPackedSettings(settings) {
  validateSettings(settings);
  settings = settings || {};
  var entries = [];
  for (var [name, id] of settingIds) {
    var value = settings[name];
    if (value === @undefined || (name === "maxHeaderSize" && settings.maxHeaderListSize !== @undefined))
      continue;
    entries.push([id, typeof value === "boolean" ? (value ? 1 : 0) : value]);
  }
  var buffer = Buffer.alloc(entries.length * 6);
  for (var i = 0; i < entries.length; i++) {
    buffer.writeUInt16BE(entries[i][0], i * 6);
    buffer.writeUInt32BE(entries[i][1], i * 6 + 2);
  }
  return buffer;
}

function getUnpackedSettings(buffer, options) {
  if (!ArrayBuffer.isView(buffer) && !(buffer instanceof ArrayBuffer))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "buf", "Buffer or TypedArray", buffer);
  var bytes = buffer instanceof ArrayBuffer ? Buffer.from(buffer) : Buffer.from(buffer.buffer, buffer.byteOffset, buffer.byteLength);
  if (bytes.length % 6 !== 0)
    throw nodeError(RangeError, "ERR_HTTP2_INVALID_PACKED_SETTINGS_LENGTH", "Packed settings length must be a multiple of six");
  var settings = {};
  for (var at = 0; at < bytes.length; at += 6) {
    var id = bytes.readUInt16BE(at), value = bytes.readUInt32BE(at + 2);
    switch (id) {
    case 1: settings.headerTableSize = value; break;
    case 2: settings.enablePush = value !== 0; break;
    case 3: settings.maxConcurrentStreams = value; break;
    case 4: settings.initialWindowSize = value; break;
    case 5: settings.maxFrameSize = value; break;
    case 6: settings.maxHeaderListSize = settings.maxHeaderSize = value; break;
    case 8: settings.enableConnectProtocol = value !== 0; break;
    default:
      if (!settings.customSettings)
        settings.customSettings = {};
      settings.customSettings[id] = value;
    }
  }
  if (options != null && options.validate)
    validateSettings(settings);
  return settings;
}

// -- Headers ----------------------------------------------------------------------------------

// A flat [name, value, ...] list as node's header object: repeated fields join with ", " (cookie
// with "; ", set-cookie stays an array).
function toHeaderObject(list, sensitive) {
  var headers = { __proto__: null };
  for (var i = 0; i < list.length; i += 2) {
    var name = list[i], value = list[i + 1];
    if (name === HTTP2_HEADER_STATUS)
      value = value | 0;
    var existing = headers[name];
    if (existing === @undefined) {
      headers[name] = name === "set-cookie" ? [value] : value;
    } else if (!singleValueHeaders.has(name)) {
      if (name === "set-cookie")
        existing.push(value);
      else if (name === "cookie")
        headers[name] = `${existing}; ${value}`;
      else
        headers[name] = `${existing}, ${value}`;
    }
  }
  headers[kSensitiveHeaders] = sensitive || [];
  return headers;
}

// Node's checks on an outgoing header object (repeats, pseudo-headers, connection-specific
// fields), then the object of string values the parser encodes and the names sent never-indexed.
function prepareHeaders(headers, server) {
  var out = { __proto__: null };
  var sensitive = { __proto__: null };
  var names = headers[kSensitiveHeaders];
  if (names !== @undefined) {
    if (!@isArray(names))
      throw nodeError(TypeError, "ERR_INVALID_ARG_VALUE", "The property 'headers[http2.neverIndex]' is invalid. Received " + String(names));
    for (var n of names)
      sensitive[String(n).toLowerCase()] = true;
  }
  var singles = new Set();
  for (var key of ObjectKeys(headers)) {
    var value = headers[key];
    if (value === @undefined || key === "")
      continue;
    key = key.toLowerCase();
    var single = singleValueHeaders.has(key);
    var isArray = @isArray(value);
    if (isArray) {
      if (value.length === 0)
        continue;
      if (value.length === 1) {
        value = String(value[0]);
        isArray = false;
      } else if (single) {
        throw nodeError(TypeError, "ERR_HTTP2_HEADER_SINGLE_VALUE", `Header field "${key}" must only have a single value`);
      } else {
        value = value.map(String);
      }
    } else {
      value = String(value);
    }
    if (single) {
      if (singles.has(key))
        throw nodeError(TypeError, "ERR_HTTP2_HEADER_SINGLE_VALUE", `Header field "${key}" must only have a single value`);
      singles.add(key);
    }
    if (key[0] === ":") {
      if (server ? key !== ":status" : !(key === ":method" || key === ":scheme" || key === ":authority" || key === ":path" || key === ":protocol"))
        throw nodeError(TypeError, "ERR_HTTP2_INVALID_PSEUDOHEADER", `"${key}" is an invalid pseudoheader or is used incorrectly`);
    } else {
      if (key.includes(" "))
        throw nodeError(TypeError, "ERR_INVALID_HTTP_TOKEN", `Header name must be a valid HTTP token ["${key}"]`);
      if (connectionHeaders.has(key) && !(key === "te" && value === "trailers"))
        throw nodeError(TypeError, "ERR_HTTP2_INVALID_CONNECTION_HEADERS", `HTTP/1 Connection specific headers are forbidden: "${key}"`);
    }
    if (hasOwn.@call(out, key))
      out[key] = [].concat(out[key], value);
    else
      out[key] = value;
  }
  return [out, sensitive];
}

// node's integer range checks and their message.
function validateRange(value, name, min, max) {
  if (typeof value !== "number")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "number", value);
  if (!Number.isInteger(value) || value < min || value > max)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, name, `>= ${min} && <= ${max}`, value);
}

function validateTimeout(msecs, callback) {
  if (typeof msecs !== "number")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "msecs", "number", msecs);
  if (callback !== @undefined)
    validateFunction(callback, "callback");
}

// The authority a request names: its pseudo-header, else the Host field an HTTP/1 client sent.
function authorityOf(headers) {
  var authority = headers[HTTP2_HEADER_AUTHORITY];
  return authority !== @undefined ? authority : headers.host;
}

// -- Native events ----------------------------------------------------------------------------

function streamOf(session, stream) {
  return typeof stream === "number" ? @undefined : stream;
}

var handlers = {
  write(session, buffer) {
    var socket = session[kSocket];
    if (!socket || socket.destroyed)
      return -1;
    session[kState].bytesWritten += buffer.length;
    var callbacks = session[kState].sentCallbacks;
    if (callbacks.length === 0)
      return socket.write(buffer) ? 1 : 0;
    session[kState].sentCallbacks = [];
    return socket.write(buffer, afterSocketWrite(socket, callbacks)) ? 1 : 0;
  },
  streamStart(session, id) {
    if (session.destroyed)
      return;
    // Peer-opened streams get their object here; our own get it from request().
    var server = session[kState].server;
    var peer = server ? (id & 1) === 1 : (id & 1) === 0;
    if (!peer)
      return;
    var stream;
    if (server) {
      stream = new ServerHttp2Stream(session, id);
    } else {
      // A stream the server pushed: we never send on it.
      stream = new ClientHttp2Stream(session, id);
      session[kState].streams.add(stream);
      stream[kState].writeEnded = true;
      stream.end();
    }
    session[kParser].setStreamContext(id, stream);
  },
  streamHeaders(session, stream, list, sensitive, flags) {
    stream = streamOf(session, stream);
    if (!stream || stream.destroyed)
      return;
    var headers = toHeaderObject(list, sensitive);
    var endOfStream = (flags & NGHTTP2_FLAG_END_STREAM) !== 0;
    stream[kState].headersCount++;
    if (!stream[kState].firstHeader)
      stream[kState].firstHeader = performanceSink.now();
    if (session[kState].server) {
      if (stream[kState].headersCount === 1) {
        stream[kState].endAfterHeaders = endOfStream;
        stream[kState].authority = authorityOf(headers);
        stream[kState].protocol = headers[HTTP2_HEADER_SCHEME];
        if (headers[HTTP2_HEADER_METHOD] === HTTP2_METHOD_HEAD) {
          stream.headRequest = true;
          stream.end();
        }
        session.emit("stream", stream, headers, flags, list);
      } else {
        stream.emit("trailers", headers, flags, list);
      }
      return;
    }
    var status = headers[HTTP2_HEADER_STATUS];
    if ((stream[kId] & 1) === 0) {
      // A pushed stream: its promised request, then the response, then trailers.
      if (stream[kState].headersCount === 1) {
        session.emit("stream", stream, headers, flags, list);
      } else if (!stream[kState].gotResponse) {
        stream[kState].gotResponse = true;
        stream[kState].endAfterHeaders = endOfStream;
        stream.emit("push", headers, flags);
      } else {
        stream.emit("trailers", headers, flags, list);
      }
      return;
    }
    if (!stream[kState].gotResponse && status >= 100 && status < 200) {
      // As in node, a 100's 'continue' comes before its 'headers'.
      if (status === 100)
        stream.emit("continue");
      stream.emit("headers", headers, flags, list);
    } else if (!stream[kState].gotResponse) {
      stream[kState].gotResponse = true;
      stream[kState].endAfterHeaders = endOfStream;
      stream.emit("response", headers, flags, list);
    } else {
      stream.emit("trailers", headers, flags, list);
    }
  },
  streamData(session, stream, data) {
    stream = streamOf(session, stream);
    if (stream && !stream.destroyed) {
      stream[kState].bytesRead += data.length;
      if (!stream[kState].firstByte)
        stream[kState].firstByte = performanceSink.now();
      touch(stream);
      // A reader that is behind gets no more window until it reads: the peer waits, and keeps its
      // data (and its idle timers see it still sending).
      if (!stream.push(data) && !stream[kState].windowHeld)
        holdWindow(session, stream, true);
    }
  },
  streamEnd(session, stream, state) {
    stream = streamOf(session, stream);
    if (!stream)
      return;
    if (state === 6 || state === 7) {
      if (!stream[kState].readEnded) {
        stream[kState].readEnded = true;
        stream.push(null);
        // A stream whose data nobody reads still ends.
        if (stream.readableFlowing === null && stream.readableLength === 0)
          stream.resume();
      }
    }
    if (state === 7)
      closeStream(stream, NGHTTP2_NO_ERROR);
  },
  streamError(session, stream, code) {
    stream = streamOf(session, stream);
    if (!stream || holdRefusal(session, () => handlers.streamError(session, stream, code)))
      return;
    if (unseenRequest(session, stream)) {
      stream[kState].closed = true;
      stream.rstCode = code;
      session[kState].streams.delete(stream);
      stream.destroy();
      return;
    }
    closeStream(stream, code);
  },
  remoteSettings(session, settings) {
    session[kState].remoteSettings = settings;
    session.emit("remoteSettings", settings);
  },
  localSettings(session, settings) {
    session[kState].localSettings = settings;
    var pending = session[kState].pendingSettings.shift();
    if (pending)
      pending(null, settings, Date.now() - pending.startedAt);
    session.emit("localSettings", settings);
  },
  wantTrailers(session, stream) {
    stream = streamOf(session, stream);
    if (!stream)
      return;
    if (stream.listenerCount("wantTrailers") === 0)
      session[kParser].noTrailers(stream[kId]);
    else
      stream.emit("wantTrailers");
  },
  ping(session, payload, ack) {
    if (!ack) {
      session.emit("ping", payload);
      return;
    }
    var pending = session[kPendingPings].shift();
    if (pending) {
      var rtt = performance.now() - pending.startedAt;
      session[kState].pingRTT = rtt;
      pending.callback(null, rtt, payload);
    }
  },
  end(session, lastStreamId, debug) {
    session.destroy();
  },
  error(session, code, lastStreamId, debug) {
    if (typeof code !== "number") {
      session.destroy(code);
      return;
    }
    // A protocol error found here (not one the peer's GOAWAY names) is reported as nghttp2 does.
    if (code === NGHTTP2_PROTOCOL_ERROR) {
      var error = nodeError(Error, "ERR_HTTP2_ERROR", "Protocol error");
      error.errno = -505;
      session.destroy(error, code);
      return;
    }
    if (code === NGHTTP2_INTERNAL_ERROR && debug !== @undefined && `${debug}` === "Too many invalid HTTP/2 frames") {
      session.destroy(nodeError(Error, "ERR_HTTP2_TOO_MANY_INVALID_FRAMES", "Too many invalid HTTP/2 frames"), code);
      return;
    }
    // More acknowledgements waiting to go out than the session keeps: nghttp2's flood error.
    var text = code === NGHTTP2_INTERNAL_ERROR && debug !== @undefined ? `${debug}` : "";
    if (text === "Flooding was detected in this HTTP/2 session, and it must be closed") {
      var flooded = nodeError(Error, "ERR_HTTP2_ERROR", text);
      flooded.errno = -904;
      session.destroy(flooded, code);
      return;
    }
    if (code === 14) {
      session.destroy(nodeError(Error, "ERR_HTTP2_MAX_PENDING_SETTINGS_ACK", "Maximum number of pending settings acknowledgements"), NGHTTP2_INTERNAL_ERROR);
      return;
    }
    session.destroy(sessionError(code), code);
  },
  goaway(session, code, lastStreamId, debug) {
    session[kState].goawayCode = code;
    session[kState].goawayLastStreamID = lastStreamId;
    // A GOAWAY without opaque data reports none (undefined), as node's.
    session.emit("goaway", code, lastStreamId, debug && debug.length ? debug : @undefined);
    if (code === NGHTTP2_NO_ERROR) {
      session.close();
    } else {
      // The peer's error is not sent back: our GOAWAY answers with NO_ERROR, as nghttp2's does.
      session[kState].peerErrorGoaway = true;
      session.destroy(sessionError(code), code);
    }
  },
  aborted(session, stream, reason, state) {
    stream = streamOf(session, stream);
    if (!stream)
      return;
    closeStream(stream, NGHTTP2_CANCEL, reason);
  },
  altsvc(session, origin, value, streamId) {
    session.emit("altsvc", value, origin, streamId);
  },
  origin(session, origins) {
    if (origins === @undefined)
      origins = [];
    else if (typeof origins === "string")
      origins = [origins];
    session.emit("origin", origins);
  },
  frameError(session, stream, type, code) {
    stream = streamOf(session, stream);
    if (holdRefusal(session, () => handlers.frameError(session, stream, type, code)))
      return;
    // Raised as the frame is made, not as it is sent: listeners set after the call still hear it
    // (and a request's stream knows its id by then). A GOAWAY with the real cause may still be on
    // its way, so the close waits a turn, as node's.
    nextTick(() => {
      (stream || session).emit("frameError", type, code, stream ? stream[kId] : 0);
      var close = () => setImmediate(() => {
        stream?.close(code);
        session.close();
      });
      if (session[kState].connecting)
        session.once("connect", close);
      else
        close();
    });
  },
};

function urlOrigin(text) {
  try {
    return new URL(text).origin;
  } catch {
    return "null";
  }
}

// An idle timer that activity pushes back. Output still going out is activity too: at expiry, a
// session that sent bytes since the last look while it (or the stream) still has some to send
// starts the timer again instead of timing out.
function armTimeout(target, msecs) {
  if (target[kTimeout])
    clearTimeout(target[kTimeout]);
  target[kTimeout] = null;
  if (msecs > 0) {
    target[kSentAtTimeout] = sentOnSocket(target);
    target[kTimeout] = setTimeout(() => {
      if (!target.destroyed && stillSending(target)) {
        target[kTimeout].refresh();
        return;
      }
      target[kTimeout] = null;
      if (!target.destroyed)
        target.emit("timeout");
    }, msecs);
    if (target[kTimeout].unref)
      target[kTimeout].unref();
  }
}

function holdWindow(session, stream, held) {
  stream[kState].windowHeld = held;
  var parser = session && !session.destroyed ? session[kParser] : null;
  if (!parser || stream[kId] === @undefined || stream[kState].closed)
    return;
  try {
    parser.holdWindow(stream[kId], held);
  } catch {
    // The stream is gone from the session already.
  }
}

function sessionOf(target) {
  return target instanceof Http2Session ? target : target[kSession];
}

// What the session's socket has taken out of its queue: the bytes handed to it, less those it holds.
function sentOnSocket(target) {
  var session = sessionOf(target);
  if (!session || !session[kState])
    return 0;
  return session[kState].bytesWritten - queuedOnSocket(session);
}

function queuedOnSocket(session) {
  var socket = session[kSocket];
  if (!socket)
    return 0;
  var handle = socket._handle;
  return (socket.writableLength | 0) + (handle ? handle.bufferedAmount | 0 : 0);
}

function streamHasOutput(stream) {
  return stream[kState].unsent !== null || stream.writableLength > 0;
}

function stillSending(target) {
  var sent = sentOnSocket(target);
  var moved = sent !== target[kSentAtTimeout];
  target[kSentAtTimeout] = sent;
  if (!moved)
    return false;
  if (!(target instanceof Http2Session))
    return streamHasOutput(target);
  if (queuedOnSocket(target) > 0)
    return true;
  for (var stream of target[kState].streams) {
    if (streamHasOutput(stream))
      return true;
  }
  return false;
}

function touch(target) {
  var timer = target && target[kTimeout];
  if (timer && timer.refresh)
    timer.refresh();
}

function sessionError(code) {
  return nodeError(Error, "ERR_HTTP2_SESSION_ERROR", `Session closed with error code ${code}`);
}

function streamError(code) {
  return nodeError(Error, "ERR_HTTP2_STREAM_ERROR", `Stream closed with error code ${nameForErrorCode(code)}`);
}

// A stream whose writable side is still open when it closes was aborted.
function markAborted(stream) {
  var state = stream[kState];
  if (!stream._writableState.ending && !state.aborted) {
    state.aborted = true;
    stream.emit("aborted");
  }
}

// A request that never reached its 'stream' event was never the user's: it goes quietly.
// A request refused while the session still connects is refused once it is up, as node sends
// requests only then; one that a close or destroy meanwhile has ended is not refused again.
function holdRefusal(session, refuse) {
  var state = session[kState];
  if (!state.connecting || state.server)
    return false;
  (state.heldRefusals ??= []).push(refuse);
  return true;
}

function runHeldRefusals(session) {
  var held = session[kState].heldRefusals;
  if (!held)
    return;
  session[kState].heldRefusals = null;
  if (session.closed || session.destroyed)
    return;
  for (var refuse of held)
    refuse();
}

function unseenRequest(session, stream) {
  return session[kState].server && (stream[kId] & 1) === 1 && stream[kState].headersCount === 0;
}

function closeStream(stream, code, reason) {
  var state = stream[kState];
  if (state.closed)
    return;
  state.closed = true;
  stream.rstCode = code;
  markAborted(stream);
  var session = stream[kSession];
  if (session)
    session[kState].streams.delete(stream);
  var error = reason !== @undefined ? reason : code !== NGHTTP2_NO_ERROR && code !== NGHTTP2_CANCEL ? streamError(code) : @undefined;
  if (code !== NGHTTP2_NO_ERROR && !state.readEnded) {
    state.readEnded = true;
    stream.push(null);
  }
  var server = session && session[kState].server;
  if (error === @undefined && code === NGHTTP2_NO_ERROR && !server && !stream.readableEnded) {
    // A response that ended: 'end' comes before 'close', once what is left has been read.
    if (!state.readEnded) {
      state.readEnded = true;
      stream.push(null);
    }
    stream.once("end", () => stream.destroy());
    stream.read(0);
    return;
  }
  if (error === @undefined && !stream.writableFinished && code === NGHTTP2_NO_ERROR) {
    // Both sides ended: our writes have left; 'finish' comes first, and what is still to be
    // read before 'close'.
    completeWrites(stream);
    if (!stream.readableEnded && stream.readableLength > 0)
      stream.once("end", () => stream.destroy());
    else if (stream._writableState.ending && !stream._writableState.errored)
      stream.once("finish", () => nextTick(() => stream.destroy()));
    else
      nextTick(() => stream.destroy());
    return;
  }
  if (error === @undefined && !stream.readableEnded && stream.readableLength > 0 && code === NGHTTP2_NO_ERROR) {
    stream.once("end", () => stream.destroy());
    return;
  }
  stream.destroy(error);
  if (session)
    session[kState].maybeClose();
}

// -- Writes -----------------------------------------------------------------------------------

// Stream bodies go to the session at once, and its frames wait for the next turn of the loop (as
// nghttp2's do): a stream that ends in this tick sets END_STREAM on its last DATA frame, data
// written before a reset leaves before it, and a write's callback runs once its bytes went to the
// socket, so a writer that waits for callbacks sees the peer's back-pressure.
function holdWrites(session) {
  var state = session[kState];
  if (state.writesHeld || state.destroyed || !session[kParser])
    return;
  state.writesHeld = true;
  session[kParser].cork();
  setImmediate(() => releaseWrites(session));
}

function releaseWrites(session) {
  var state = session[kState];
  if (state.writesHeld) {
    state.writesHeld = false;
    var parser = session[kParser];
    if (parser)
      parser.uncork();
  }
  // Callbacks of bytes that left with no socket write of ours (a closed stream, a gone socket).
  var callbacks = state.sentCallbacks;
  if (callbacks.length === 0)
    return;
  state.sentCallbacks = [];
  var socket = session[kSocket];
  if (socket && !socket.destroyed && !socket.writableEnded)
    socket.write(Buffer.alloc(0), afterSocketWrite(socket, callbacks));
  else
    nextTick(runAll, callbacks);
}

// A plain stream in the socket's place may call back before its reader has seen the bytes: the
// callbacks wait one more turn of the loop, as a socket's write completion would.
function afterSocketWrite(socket, callbacks) {
  if (socket instanceof net.Socket)
    return () => runAll(callbacks);
  return () => setImmediate(runAll, callbacks);
}

function runAll(callbacks) {
  for (var callback of callbacks)
    callback();
}

// Bodies that were waiting on the socket or the peer's window go on; held under a cork so their
// callbacks are counted with the socket write that carries them.
function flushSession(session) {
  var parser = session[kParser];
  parser.cork();
  parser.flush();
  parser.uncork();
}

function writeStreamChunk(stream, chunk, callback) {
  var session = stream[kSession];
  if (!session || session.destroyed) {
    callback(nodeError(Error, "ERR_HTTP2_INVALID_STREAM", "The stream has been destroyed"));
    return;
  }
  // A server stream written before its head sends the default one.
  if (stream instanceof ServerHttp2Stream && !stream[kState].headersSent)
    stream.respond();
  touch(stream);
  holdWrites(session);
  var waiting = 2;
  var done = () => {
    if (--waiting === 0)
      callback();
  };
  // The last write of an ending stream ends it, so its DATA frame carries END_STREAM.
  nextTick(() => {
    var state = stream._writableState;
    if (state.ending && state.buffered.length === 0 && !stream[kState].fileBody)
      endWritable(stream);
    done();
  });
  if (stream.destroyed || stream[kState].closed) {
    nextTick(done);
    return;
  }
  if (!stream[kState].firstByteSent)
    stream[kState].firstByteSent = performanceSink.now();
  stream[kState].bytesWritten += chunk.length;
  var state = stream[kState];
  var sent = () => {
    if (dropUnsent(state, sent))
      done();
  };
  // Most streams have one write in flight: a field holds it; a Set only when there are more.
  var unsent = state.unsent;
  if (unsent === null)
    state.unsent = sent;
  else if (typeof unsent === "function")
    state.unsent = new Set([unsent, sent]);
  else
    unsent.add(sent);
  session[kParser].writeStream(stream[kId], chunk, @undefined, false, () => session[kState].sentCallbacks.push(sent));
}

// True when `sent` was still waiting (it is then forgotten).
function dropUnsent(state, sent) {
  var unsent = state.unsent;
  if (unsent === sent) {
    state.unsent = null;
    return true;
  }
  return typeof unsent === "object" && unsent !== null && unsent.delete(sent);
}

// A stream that is reset has handed its data over: its writes are done before it closes.
function completeWrites(stream) {
  var unsent = stream[kState].unsent;
  if (unsent === null)
    return;
  if (typeof unsent === "function") {
    unsent();
    return;
  }
  for (var sent of [...unsent])
    sent();
}

// Sends END_STREAM (or, waiting for trailers, asks for them) once.
function endWritable(stream) {
  var session = stream[kSession];
  var state = stream[kState];
  if (state.writeEnded || state.closed || !session || session.destroyed)
    return;
  state.writeEnded = true;
  holdWrites(session);
  session[kParser].writeStream(stream[kId], Buffer.alloc(0), @undefined, true, () => {});
}

// -- Performance entries ----------------------------------------------------------------------

// A stream's life ends: the session's figures, and its own entry for observers of 'http2'.
function streamFinished(stream) {
  var state = stream[kState];
  var session = stream[kSession];
  var now = performanceSink.now();
  var duration = now - state.startTime;
  if (session) {
    session[kState].openStreams--;
    session[kState].streamDurations += duration;
  }
  if (!performanceSink.observes("http2"))
    return;
  var since = (time) => time ? time - state.startTime : 0;
  performanceSink.enqueue("Http2Stream", "http2", state.startTime, duration, {
    id: stream[kId] > 0 ? stream[kId] : 0,
    timeToFirstByte: since(state.firstByte),
    timeToFirstHeader: since(state.firstHeader),
    timeToFirstByteSent: since(state.firstByteSent),
    bytesWritten: state.bytesWritten,
    bytesRead: state.bytesRead,
  }, true);
}

function emitSessionEntry(session, frames) {
  var state = session[kState];
  var now = performanceSink.now();
  performanceSink.enqueue("Http2Session", "http2", state.startTime, now - state.startTime, {
    type: state.server ? "server" : "client",
    pingRTT: state.pingRTT,
    framesReceived: frames.received,
    framesSent: frames.sent,
    streamCount: state.streamCount,
    maxConcurrentStreams: state.maxConcurrentStreams,
    streamAverageDuration: state.streamCount ? state.streamDurations / state.streamCount : 0,
    bytesWritten: state.bytesWritten,
    bytesRead: state.bytesRead,
  }, true);
}

// -- Sessions ---------------------------------------------------------------------------------

// session.socket: the socket's properties while the session holds it, but none of the calls that
// would read or write behind the session's back (as node's session proxy does).
var socketCallsForbidden = new Set(["destroy", "emit", "end", "pause", "read", "resume", "write", "setEncoding", "setKeepAlive", "setNoDelay"]);
var sessionSocketCalls = new Set(["setTimeout", "ref", "unref"]);

function boundSocket(session, prop) {
  if (socketCallsForbidden.has(prop))
    throw nodeError(Error, "ERR_HTTP2_NO_SOCKET_MANIPULATION", "HTTP/2 sockets should not be directly manipulated (e.g. read and written)");
  var socket = session[kSocket];
  if (socket === @undefined)
    throw nodeError(Error, "ERR_HTTP2_SOCKET_UNBOUND", "The socket has been disconnected from the Http2Session");
  return socket;
}

var sessionSocketHandler = {
  get(session, prop) {
    if (sessionSocketCalls.has(prop))
      return session[prop].bind(session);
    var socket = boundSocket(session, prop);
    var value = socket[prop];
    return typeof value === "function" ? value.bind(socket) : value;
  },
  getPrototypeOf(session) {
    return Reflect.getPrototypeOf(boundSocket(session, @undefined));
  },
  set(session, prop, value) {
    if (sessionSocketCalls.has(prop)) {
      session[prop] = value;
      return true;
    }
    boundSocket(session, prop)[prop] = value;
    return true;
  },
};

class Http2Session extends EventEmitter {
  constructor(type, options, socket) {
    super();
    options = options || {};
    var self = this;
    this[kState] = {
      server: type === 0,
      streams: new Set(),
      pendingSettings: [],
      destroyed: false,
      closed: false,
      connecting: true,
      bytesWritten: 0,
      bytesRead: 0,
      // Figures of the 'http2' performance entry.
      startTime: performanceSink.now(),
      pingRTT: 0,
      streamCount: 0,
      openStreams: 0,
      maxConcurrentStreams: 0,
      streamDurations: 0,
      writesHeld: false,
      corkedStreams: [],
      sentCallbacks: [],
      goawayCode: null,
      goawayLastStreamID: null,
      localSettings: @undefined,
      remoteSettings: @undefined,
      maybeClose() {
        if (self[kState].closed && self[kState].streams.size === 0)
          self.destroy();
      },
    };
    this[kPendingPings] = [];
    this[kSocket] = socket;
    this[kTimeout] = null;
    var settings = options.settings === @undefined ? {} : { ...options.settings };
    validateSettings(options.settings);
    for (var key of ["maxOutstandingPings", "maxSessionMemory", "maxHeaderListPairs", "maxSessionRejectedStreams", "maxSessionInvalidFrames", "maxReservedRemoteStreams",
      "maxOutstandingSettings", "maxSendHeaderBlockLength", "paddingStrategy"]) {
      if (typeof options[key] === "number")
        settings[key] = options[key];
    }
    if (typeof options.maxHeaderListPairs !== "number" && typeof options.maxHeaderListSize === "number")
      settings.maxHeaderListSize = options.maxHeaderListSize;
    this[kParser] = new H2FrameParser({ context: this, type, settings, handlers });
    this[kState].localSettings = { ...getDefaultSettings(), ...options.settings };
    this.on("newListener", (event) => {
      if (event === "stream" && this[kState].server)
        return;
    });
    socket.on("data", (chunk) => {
      var parser = this[kParser];
      if (parser && !this.destroyed) {
        touch(this);
        this[kState].bytesRead += chunk.length;
        parser.read(chunk);
      }
    });
    socket.on("drain", () => {
      if (this[kParser] && !this.destroyed)
        flushSession(this);
    });
    socket.on("error", (error) => {
      if (this.destroyed)
        return;
      // After the peer's GOAWAY a reset is its right, not an error, as node takes it.
      this[kState].socketGone = true;
      if (error.code === "ECONNRESET" && this[kState].goawayCode !== null)
        this.destroy();
      else
        this.destroy(error);
    });
    socket.on("close", () => {
      this[kState].socketGone = true;
      if (!this.destroyed)
        this.destroy();
    });
    socket.on("end", () => {
      this[kState].socketGone = true;
      if (!this.destroyed)
        this.destroy();
      else if (socket.writableEnded && !socket.destroyed)
        socket.destroy();  // both sides are done: the server's connection count drops
    });
  }

  get type() { return this[kState].server ? 0 : 1; }
  get destroyed() { return this[kState].destroyed; }
  get closed() { return this[kState].closed; }
  get connecting() { return this[kState].connecting; }
  get encrypted() { return this[kSocket] ? !!this[kSocket].encrypted : @undefined; }
  get alpnProtocol() { return this[kSocket] && this[kSocket].encrypted ? (this[kSocket].alpnProtocol || "h2") : "h2c"; }
  get originSet() {
    // As in node, none until the session is set up: the set starts from the server name and port
    // the socket knows only then.
    if (!this.encrypted || this.destroyed || this[kState].connecting)
      return @undefined;
    return [...originSetOf(this)];
  }
  get pendingSettingsAck() { return this[kState].pendingSettings.length > 0; }
  get localSettings() { return this[kState].localSettings || getDefaultSettings(); }
  get remoteSettings() { return this[kState].remoteSettings || getDefaultSettings(); }
  get socket() {
    if (!this[kSessionSocket])
      this[kSessionSocket] = new Proxy(this, sessionSocketHandler);
    return this[kSessionSocket];
  }
  get state() {
    if (this.destroyed || !this[kParser])
      return {};
    return this[kParser].getCurrentState();
  }

  settings(settings, callback) {
    if (this.destroyed)
      throw nodeError(Error, "ERR_HTTP2_INVALID_SESSION", "The session has been destroyed");
    validateObject(settings, "settings");
    validateSettings(settings);
    if (callback !== @undefined)
      validateFunction(callback, "callback");
    var pending = callback || (() => {});
    pending.startedAt = Date.now();
    this[kState].pendingSettings.push(pending);
    this[kParser].settings(settings);
  }

  ping(payload, callback) {
    if (this.destroyed)
      throw nodeError(Error, "ERR_HTTP2_INVALID_SESSION", "The session has been destroyed");
    if (typeof payload === "function") {
      callback = payload;
      payload = @undefined;
    }
    if (payload !== @undefined) {
      if (!ArrayBuffer.isView(payload))
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "payload", "Buffer, TypedArray, or DataView", payload);
      if (payload.byteLength !== 8)
        throw nodeError(RangeError, "ERR_HTTP2_PING_LENGTH", "HTTP2 ping payload must be 8 bytes");
    } else {
      payload = Buffer.alloc(8);
    }
    validateFunction(callback, "callback");
    this[kParser].ping(payload);
    this[kPendingPings].push({ callback, startedAt: performance.now() });
    return true;
  }

  goaway(code = NGHTTP2_NO_ERROR, lastStreamID = 0, opaqueData) {
    if (this.destroyed)
      throw nodeError(Error, "ERR_HTTP2_INVALID_SESSION", "The session has been destroyed");
    validateNumber(code, "code");
    validateNumber(lastStreamID, "lastStreamID");
    if (opaqueData !== @undefined && !ArrayBuffer.isView(opaqueData))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "opaqueData", "Buffer, TypedArray, or DataView", opaqueData);
    this[kParser].goaway(code, lastStreamID, opaqueData);
  }

  setLocalWindowSize(size) {
    if (this.destroyed)
      throw nodeError(Error, "ERR_HTTP2_INVALID_SESSION", "The session has been destroyed");
    validateRange(size, "windowSize", 0, 2147483647);
    this[kParser].setLocalWindowSize(size);
  }

  setTimeout(msecs, callback) {
    validateTimeout(msecs, callback);
    armTimeout(this, msecs);
    if (callback !== @undefined)
      this.once("timeout", callback);
    return this;
  }

  ref() { if (this[kSocket] && this[kSocket].ref) this[kSocket].ref(); }
  unref() { if (this[kSocket] && this[kSocket].unref) this[kSocket].unref(); }

  close(callback) {
    if (this.closed || this.destroyed)
      return;
    this[kState].closed = true;
    if (typeof callback === "function")
      this.once("close", callback);
    // Requests made before the connection is up end with a GOAWAY error once it is; the session
    // waits for them, so its socket is not dropped while it connects.
    this[kParser].goaway(NGHTTP2_NO_ERROR);
    this[kState].maybeClose();
  }

  destroy(error, code) {
    if (this.destroyed)
      return;
    if (typeof error === "number") {
      code = error;
      error = code !== NGHTTP2_NO_ERROR ? sessionError(code) : @undefined;
    }
    if (code === @undefined)
      code = error ? NGHTTP2_INTERNAL_ERROR : NGHTTP2_NO_ERROR;
    var state = this[kState];
    state.destroyed = true;
    if (this[kTimeout])
      clearTimeout(this[kTimeout]);
    var streams = [...state.streams];
    // Requests still waiting for the connection are cancelled, as node's pending streams.
    var cancel = state.connecting && !state.server ? nodeError(Error, "ERR_HTTP2_STREAM_CANCEL", "The pending stream has been canceled") : null;
    if (cancel && error)
      cancel.cause = error;
    for (var stream of streams) {
      markAborted(stream);
      stream[kState].closed = true;
      // Streams of a connection that went away are cancelled; a session ended here with no error
      // ends its streams with no error.
      stream.rstCode = cancel ? NGHTTP2_INTERNAL_ERROR : code !== NGHTTP2_NO_ERROR ? code : state.socketGone ? NGHTTP2_CANCEL : NGHTTP2_NO_ERROR;
      stream.destroy(cancel ?? (unseenRequest(this, stream) ? @undefined : error));
    }
    state.streams.clear();
    var parser = this[kParser];
    var socket = this[kSocket];
    if (parser) {
      // The peer hears of the end while the connection is there to tell it, as nghttp2 does on
      // terminating a session (after a graceful close too).
      if (code !== NGHTTP2_NO_ERROR || error || (!state.socketGone && socket && !socket.destroyed))
        try { parser.goaway(state.peerErrorGoaway ? NGHTTP2_NO_ERROR : code); } catch {}
      releaseWrites(this);
      parser.flush();
      if (performanceSink.observes("http2"))
        emitSessionEntry(this, parser.getFrameCounts());
      parser.detach();
    }
    for (var pending of this[kPendingPings])
      nextTick(pending.callback, nodeError(Error, "ERR_HTTP2_PING_CANCEL", "HTTP2 ping cancelled"));
    this[kPendingPings] = [];
    if (socket && !socket.destroyed) {
      if (error)
        socket.destroy();
      else
        socket.end();
    }
    this[kSocket] = @undefined;
    nextTick(() => {
      if (error)
        this.emit("error", error);
      this.emit("close");
    });
  }

  [Symbol.for("nodejs.util.inspect.custom")](depth, options) {
    return `${this.constructor.name} { type: ${this.type}, closed: ${this.closed}, destroyed: ${this.destroyed} }`;
  }
}

class ServerHttp2Session extends Http2Session {
  constructor(options, socket, server) {
    super(0, options, socket);
    this[kServer] = server;
    this[kState].connecting = false;
    if (server)
      this.on("stream", (stream, headers, flags, raw) => server.emit("stream", stream, headers, flags, raw));
  }
  get server() { return this[kServer]; }

  altsvc(alt, originOrStream) {
    if (this.destroyed)
      throw nodeError(Error, "ERR_HTTP2_INVALID_SESSION", "The session has been destroyed");
    var stream = 0;
    var origin;
    if (typeof originOrStream === "string") {
      origin = urlOrigin(originOrStream);
      if (origin === "null")
        throw nodeError(TypeError, "ERR_HTTP2_ALTSVC_INVALID_ORIGIN", "HTTP/2 ALTSVC frames require a valid origin");
    } else if (typeof originOrStream === "number") {
      if (originOrStream >>> 0 !== originOrStream || originOrStream === 0)
        throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "originOrStream", `> 0 && < ${2 ** 32}`, originOrStream);
      stream = originOrStream;
    } else if (originOrStream !== @undefined) {
      if (originOrStream !== null && typeof originOrStream === "object")
        origin = originOrStream.origin;
      if (typeof origin !== "string")
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "originOrStream", "string, number, URL, or object", originOrStream);
      else if (origin === "null" || origin.length === 0)
        throw nodeError(TypeError, "ERR_HTTP2_ALTSVC_INVALID_ORIGIN", "HTTP/2 ALTSVC frames require a valid origin");
    }
    validateString(alt, "alt");
    if (!/^[\t\x20-\x7e\x80-\xff]*$/.test(alt))
      throw nodeError(TypeError, "ERR_INVALID_CHAR", 'Invalid character in alt');
    if (alt.length + (origin !== @undefined ? origin.length : 0) > 16382)
      throw nodeError(TypeError, "ERR_HTTP2_ALTSVC_LENGTH", "HTTP/2 ALTSVC frames are limited to 16382 bytes");
    this[kParser].altsvc(origin || "", alt, stream);
  }

  origin(...origins) {
    if (this.destroyed)
      throw nodeError(Error, "ERR_HTTP2_INVALID_SESSION", "The session has been destroyed");
    var list = [];
    for (var item of origins) {
      var origin = typeof item === "string" ? urlOrigin(item) : item !== null && typeof item === "object" ? item.origin : @undefined;
      if (typeof origin !== "string")
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "origin", "string, URL, or object", item);
      if (origin === @undefined)
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "originOrStream", "string, URL, or object", item);
      if (origin === "null")
        throw nodeError(TypeError, "ERR_HTTP2_INVALID_ORIGIN", "HTTP/2 ORIGIN frames require a valid origin");
      list.push(origin);
    }
    this[kParser].origin(list);
  }
}

// As in node, a TLS session's origins start with the one it connected to (the server name, or
// the address without one, and the port; clients such as http2-wrapper check it), and ORIGIN
// frames add more. Made once the session is set up.
function originSetOf(session) {
  var set = session[kOrigin];
  if (set === @undefined) {
    set = session[kOrigin] = new Set();
    var socket = session[kSocket];
    var host = socket ? socket.servername : null;
    if (host == null || host === false)
      host = socket && socket.remoteFamily === "IPv6" ? `[${socket.remoteAddress}]` : socket?.remoteAddress;
    if (host != null) {
      var text = "https://" + host;
      if (socket.remotePort != null)
        text += ":" + socket.remotePort;
      try {
        set.add(new URL(text).origin);
      } catch {}
    }
  }
  return set;
}

class ClientHttp2Session extends Http2Session {
  constructor(options, socket, authority) {
    super(1, options, socket);
    this[kState].authority = authority;
    this[kState].scheme = socket.encrypted || options.protocol === "https:" ? "https" : "http";
    this.on("origin", (origins) => {
      var set = originSetOf(this);
      for (var origin of origins)
        set.add(origin);
    });
  }

  request(headers, options) {
    if (this.destroyed)
      throw nodeError(Error, "ERR_HTTP2_INVALID_SESSION", "The session has been destroyed");
    if (this.closed)
      throw nodeError(Error, "ERR_HTTP2_GOAWAY_SESSION", "New streams cannot be created after receiving a GOAWAY");
    if (headers === @undefined || headers === null)
      headers = {};
    else
      validateObject(headers, "headers");
    if (options === @undefined)
      options = {};
    else
      validateObject(options, "options");
    // As node: a bad header name also ends the session with that error.
    for (var name of Object.keys(headers)) {
      if (name && name[0] !== ":" && !checkIsHttpToken(name))
        this.destroy(nodeError(TypeError, "ERR_INVALID_HTTP_TOKEN", `Header name must be a valid HTTP token ["${name}"]`));
    }
    headers = { ...headers, [kSensitiveHeaders]: headers[kSensitiveHeaders] };
    if (headers[HTTP2_HEADER_METHOD] === @undefined)
      headers[HTTP2_HEADER_METHOD] = HTTP2_METHOD_GET;
    var connect = headers[HTTP2_HEADER_METHOD] === HTTP2_METHOD_CONNECT;
    if (!connect || headers[":protocol"] !== @undefined) {
      if (headers[HTTP2_HEADER_AUTHORITY] === @undefined)
        headers[HTTP2_HEADER_AUTHORITY] = this[kState].authority;
      if (headers[HTTP2_HEADER_SCHEME] === @undefined)
        headers[HTTP2_HEADER_SCHEME] = this[kState].scheme;
      if (headers[HTTP2_HEADER_PATH] === @undefined)
        headers[HTTP2_HEADER_PATH] = "/";
    } else {
      if (headers[HTTP2_HEADER_AUTHORITY] === @undefined)
        throw nodeError(Error, "ERR_HTTP2_CONNECT_AUTHORITY", ":authority header is required for CONNECT requests");
      if (headers[HTTP2_HEADER_SCHEME] !== @undefined)
        throw nodeError(Error, "ERR_HTTP2_CONNECT_SCHEME", "The :scheme header is forbidden for CONNECT requests");
      if (headers[HTTP2_HEADER_PATH] !== @undefined)
        throw nodeError(Error, "ERR_HTTP2_CONNECT_PATH", "The :path header is forbidden for CONNECT requests");
    }
    for (var key of ["endStream", "waitForTrailers"])
      if (options[key] !== @undefined)
        validateBoolean(options[key], `options.${key}`);
    var endStream = options.endStream;
    if (endStream === @undefined)
      endStream = noPayloadMethods.has(headers[HTTP2_HEADER_METHOD]);
    var [prepared, sensitive] = prepareHeaders(headers, false);
    var stream = new ClientHttp2Stream(this, -1, options);
    var id = this[kParser].request(@undefined, stream, prepared, sensitive, {
      endStream: !!endStream, waitForTrailers: !!options.waitForTrailers,
      exclusive: options.exclusive, parent: options.parent, weight: options.weight, paddingStrategy: options.paddingStrategy,
    });
    if (id < 0) {
      var error = nodeError(Error, "ERR_HTTP2_OUT_OF_STREAMS", "No stream ID is available because maximum stream ID has been reached");
      nextTick(() => stream.destroy(error));
      return stream;
    }
    stream[kId] = id;
    stream.sentHeaders = headers;
    this[kState].streams.add(stream);
    // Writes made before the session is up leave together once it is.
    if (this[kState].connecting) {
      stream.cork();
      this[kState].corkedStreams.push(stream);
    }
    if (endStream) {
      stream[kState].writeEnded = true;
      stream.end();
    }
    if (options.signal !== @undefined) {
      var signal = options.signal;
      var onAbort = () => stream.destroy(new (require("internal:errors").AbortError)(@undefined, { cause: signal.reason }));
      if (signal.aborted)
        onAbort();
      else
        signal.addEventListener("abort", onAbort, { once: true });
    }
    // A request made while the session connects stays pending (no id to show) until it is up; on
    // a session that is up it is ready before request() returns, as node's.
    if (this[kState].connecting)
      stream[kState].waitsForConnect = true;
    else
      stream.emit("ready");
    return stream;
  }
}

// -- Streams ----------------------------------------------------------------------------------

class Http2Stream extends Duplex {
  constructor(session, id, options) {
    super({ allowHalfOpen: true, decodeStrings: false, autoDestroy: false, ...(options && options.highWaterMark ? { highWaterMark: options.highWaterMark } : {}) });
    this[kSession] = session;
    this[kId] = id;
    this[kState] = { headersCount: 0, closed: false, readEnded: false, writeEnded: false, aborted: false, endAfterHeaders: false,
      gotResponse: false, trailersSent: false, bytesRead: 0, unsent: null, windowHeld: false,
      startTime: performanceSink.now(), firstByte: 0, firstHeader: 0, firstByteSent: 0, bytesWritten: 0, counted: true,
      waitsForConnect: false };
    var sessionState = session[kState];
    sessionState.streamCount++;
    if (++sessionState.openStreams > sessionState.maxConcurrentStreams)
      sessionState.maxConcurrentStreams = sessionState.openStreams;
    this[kTimeout] = null;
    this.rstCode = @undefined;
    this.sentHeaders = @undefined;
    this.sentTrailers = @undefined;
    this.sentInfoHeaders = @undefined;
    this.headRequest = false;
    this.on("finish", () => {});
  }

  get id() { return this[kId] > 0 && !this[kState].waitsForConnect ? this[kId] : @undefined; }
  get session() { return this[kSession]; }
  get pending() { return !(this[kId] > 0) || this[kState].waitsForConnect; }
  get closed() { return this[kState].closed || !!this[kState].closeRequested; }
  get aborted() { return this[kState].aborted; }
  get endAfterHeaders() { return this[kState].endAfterHeaders; }
  get bufferSize() { return this.writableLength; }
  get sentTrailersDone() { return this[kState].trailersSent; }
  get state() {
    var session = this[kSession];
    if (this.destroyed || !session || session.destroyed || !(this[kId] > 0))
      return {};
    try {
      return session[kParser].getStreamState(this[kId]);
    } catch {
      return {};
    }
  }

  _write(chunk, encoding, callback) {
    writeStreamChunk(this, typeof chunk === "string" ? Buffer.from(chunk, encoding) : chunk, callback);
  }

  _writev(chunks, callback) {
    var list = [];
    for (var entry of chunks)
      list.push(typeof entry.chunk === "string" ? Buffer.from(entry.chunk, entry.encoding) : entry.chunk);
    writeStreamChunk(this, list.length === 1 ? list[0] : Buffer.concat(list), callback);
  }

  _final(callback) {
    var session = this[kSession];
    // A file's body goes out past the stream's writable side, which ends at once; the body's
    // last DATA frame carries END_STREAM.
    if (!session || session.destroyed || this[kState].closed || this[kState].writeEnded || this[kState].fileBody) {
      callback();
      return;
    }
    // A server stream ends its side with its response head (or after it).
    if (this instanceof ServerHttp2Stream && !this[kState].headersSent) {
      this[kState].pendingFinal = callback;
      return;
    }
    // END_STREAM leaves a tick later, so frames asked for in this tick (a push promise) go first.
    nextTick(() => {
      endWritable(this);
      callback();
    });
  }

  _read() {
    if (this[kState].windowHeld)
      holdWindow(this[kSession], this, false);
  }

  _destroy(error, callback) {
    var session = this[kSession];
    var state = this[kState];
    if (this[kTimeout])
      clearTimeout(this[kTimeout]);
    if (!state.closed)
      markAborted(this);
    completeWrites(this);
    if (state.counted) {
      state.counted = false;
      streamFinished(this);
    }
    if (session && !session.destroyed && this[kId] > 0 && !state.closed) {
      var code = this.rstCode !== @undefined ? this.rstCode : error ? NGHTTP2_INTERNAL_ERROR : NGHTTP2_CANCEL;
      state.closed = true;
      this.rstCode = code;
      session[kState].streams.delete(this);
      try { session[kParser].rstStream(this[kId], code); } catch {}
    }
    if (session) {
      session[kState].streams.delete(this);
      nextTick(() => session[kState].maybeClose());
    }
    // The readable side ends with it: with no error, 'end' still comes before 'close'.
    if (!state.readEnded) {
      state.readEnded = true;
      this.push(null);
    }
    callback(error);
  }

  close(code = NGHTTP2_NO_ERROR, callback) {
    validateRange(code, "code", 0, 4294967295);
    if (callback !== @undefined)
      validateFunction(callback, "callback");
    if (this.closed)
      return;
    if (callback)
      this.once("close", callback);
    this.rstCode = code;
    this[kState].closeRequested = true;
    var ending = this._writableState.ending;
    if (!ending) {
      markAborted(this);
      this.end();
    }
    var finish = () => {
      var session = this[kSession];
      completeWrites(this);
      if (this[kId] > 0 && session && !session.destroyed && !this[kState].closed) {
        this[kState].closed = true;
        session[kState].streams.delete(this);
        session[kParser].rstStream(this[kId], code);
      }
      if (!this[kState].readEnded) {
        this[kState].readEnded = true;
        this.push(null);
      }
      this.destroy(code !== NGHTTP2_NO_ERROR && code !== NGHTTP2_CANCEL ? streamError(code) : @undefined);
    };
    // A request still waiting for its session ends its readable side now and is reset once it
    // has gone out; a stream that is ending with no error first lets its written data go.
    if (this.pending && this[kId] > 0) {
      if (!this[kState].readEnded) {
        this[kState].readEnded = true;
        this.push(null);
      }
      this.once("ready", finish);
    } else if (!ending || this.writableFinished || code !== NGHTTP2_NO_ERROR) {
      finish();
    } else {
      this.once("finish", finish);
    }
  }

  priority(options) {
    validateObject(options, "options");
    if (this.destroyed)
      throw nodeError(Error, "ERR_HTTP2_INVALID_STREAM", "The stream has been destroyed");
    this[kSession][kParser].setStreamPriority(this[kId], options);
  }

  sendTrailers(headers) {
    if (this.destroyed || this.closed)
      throw nodeError(Error, "ERR_HTTP2_INVALID_STREAM", "The stream has been destroyed");
    if (this[kState].trailersSent)
      throw nodeError(Error, "ERR_HTTP2_TRAILERS_ALREADY_SENT", "Trailing headers have already been sent");
    validateObject(headers, "headers");
    var [prepared, sensitive] = prepareHeaders(headers, true);
    this[kState].trailersSent = true;
    this.sentTrailers = headers;
    if (ObjectKeys(prepared).length === 0)
      this[kSession][kParser].noTrailers(this[kId]);
    else
      this[kSession][kParser].sendTrailers(this[kId], prepared, sensitive);
  }

  setTimeout(msecs, callback) {
    validateTimeout(msecs, callback);
    armTimeout(this, msecs);
    if (callback !== @undefined)
      this.once("timeout", callback);
    return this;
  }
}

class ClientHttp2Stream extends Http2Stream {
  constructor(session, id, options) {
    super(session, id, options);
    if (options && options.waitForTrailers)
      this[kState].waitForTrailers = true;
  }
}

class ServerHttp2Stream extends Http2Stream {
  constructor(session, id, options) {
    super(session, id, options);
    session[kState].streams.add(this);
    this[kState].headersSent = false;
  }

  get headersSent() { return this[kState].headersSent; }
  get pushAllowed() {
    var session = this[kSession];
    return !this.destroyed && !this.closed && !session.closed && !session.destroyed && !!session.remoteSettings.enablePush;
  }

  respond(headers, options) {
    if (this.destroyed || this.closed)
      throw nodeError(Error, "ERR_HTTP2_INVALID_STREAM", "The stream has been destroyed");
    if (this[kState].headersSent)
      throw nodeError(Error, "ERR_HTTP2_HEADERS_SENT", "Response has already been initiated.");
    if (options === @undefined)
      options = {};
    else
      validateObject(options, "options");
    if (options.endStream !== @undefined)
      validateBoolean(options.endStream, "options.endStream");
    if (options.waitForTrailers !== @undefined)
      validateBoolean(options.waitForTrailers, "options.waitForTrailers");
    headers = headers == null ? {} : { ...headers, [kSensitiveHeaders]: headers[kSensitiveHeaders] };
    var status = headers[HTTP2_HEADER_STATUS];
    if (status === @undefined) {
      status = headers[HTTP2_HEADER_STATUS] = HTTP_STATUS_OK;
    } else {
      status |= 0;
      if (status === 101)
        throw nodeError(Error, "ERR_HTTP2_STATUS_101", "HTTP status code 101 (Switching Protocols) is forbidden in HTTP/2");
      if (status < 200 || status > 599)
        throw nodeError(RangeError, "ERR_HTTP2_STATUS_INVALID", `Invalid status code: ${headers[HTTP2_HEADER_STATUS]}`);
      headers[HTTP2_HEADER_STATUS] = status;
    }
    if (options.sendDate !== false && headers[HTTP2_HEADER_DATE] === @undefined)
      headers[HTTP2_HEADER_DATE] = utcDate();
    var endStream = !!options.endStream;
    if (status === HTTP_STATUS_NO_CONTENT || status === HTTP_STATUS_RESET_CONTENT || status === HTTP_STATUS_NOT_MODIFIED || this.headRequest)
      endStream = true;
    var [prepared, sensitive] = prepareHeaders(headers, true);
    this[kState].headersSent = true;
    this.sentHeaders = headers;
    if (options.waitForTrailers)
      this[kState].waitForTrailers = true;
    this[kSession][kParser].request(this[kId], this, prepared, sensitive, { endStream, waitForTrailers: !!options.waitForTrailers });
    var pendingFinal = this[kState].pendingFinal;
    this[kState].pendingFinal = @undefined;
    if (endStream) {
      this[kState].writeEnded = true;
      if (pendingFinal)
        pendingFinal();
      else
        this.end();
    } else if (pendingFinal) {
      this._final(pendingFinal);
    }
  }

  additionalHeaders(headers) {
    if (this.destroyed || this.closed)
      throw nodeError(Error, "ERR_HTTP2_INVALID_STREAM", "The stream has been destroyed");
    if (this[kState].headersSent)
      throw nodeError(Error, "ERR_HTTP2_HEADERS_AFTER_RESPOND", "Cannot specify additional headers after response initiated");
    validateObject(headers, "headers");
    var status = headers[HTTP2_HEADER_STATUS];
    if (status !== @undefined) {
      if (status === 101)
        throw nodeError(Error, "ERR_HTTP2_STATUS_101", "HTTP status code 101 (Switching Protocols) is forbidden in HTTP/2");
      if (status < 100 || status >= 200)
        throw nodeError(RangeError, "ERR_HTTP2_INVALID_INFO_STATUS", `Invalid informational status code: ${status}`);
    } else {
      headers = { ...headers, [HTTP2_HEADER_STATUS]: 100 };
    }
    var [prepared, sensitive] = prepareHeaders(headers, true);
    this.sentInfoHeaders = (this.sentInfoHeaders || []).concat([headers]);
    this[kSession][kParser].request(this[kId], this, prepared, sensitive, {});
  }

  #checkFileResponse(headers, options) {
    if (this.destroyed || this.closed)
      throw nodeError(Error, "ERR_HTTP2_INVALID_STREAM", "The stream has been destroyed");
    if (this[kState].headersSent)
      throw nodeError(Error, "ERR_HTTP2_HEADERS_SENT", "Response has already been initiated.");
    if (options !== @undefined && (options === null || typeof options !== "object" || @isArray(options)))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options", "object", options);
    options = { ...options };
    var invalid = (name, value) => nodeError(TypeError, "ERR_INVALID_ARG_VALUE",
      `The property '${name}' is invalid. Received ${require("node:util").inspect(value)}`);
    for (var key of ["offset", "length"])
      if (options[key] !== @undefined && typeof options[key] !== "number")
        throw invalid(`options.${key}`, options[key]);
    if (options.statCheck !== @undefined && typeof options.statCheck !== "function")
      throw invalid("options.statCheck", options.statCheck);
    var status = headers != null && headers[HTTP2_HEADER_STATUS] !== @undefined ? headers[HTTP2_HEADER_STATUS] | 0 : HTTP_STATUS_OK;
    if (status === HTTP_STATUS_NO_CONTENT || status === HTTP_STATUS_RESET_CONTENT || status === HTTP_STATUS_NOT_MODIFIED || this.headRequest)
      throw nodeError(Error, "ERR_HTTP2_PAYLOAD_FORBIDDEN", `Responses with ${status} status must not have a payload`);
    return options;
  }

  respondWithFD(fd, headers, options) {
    options = this.#checkFileResponse(headers, options);
    if (fd !== null && typeof fd === "object" && typeof fd.fd === "number")
      fd = fd.fd;
    validateNumber(fd, "fd");
    var self = this;
    if (typeof options.statCheck === "function") {
      fs.fstat(fd, (error, stat) => {
        if (error)
          return self.#fileFailed(error, headers, options, false);
        headers = headForStatCheck(headers);
        if (options.statCheck(stat, headers) === false)
          return;
        self.#sendDescriptor(fd, stat, headers, options, false);
      });
      return;
    }
    // Without a statCheck the head goes out now, as node's does; fstat does not wait on the disk
    // as a read would.
    var stat;
    try {
      stat = fs.fstatSync(fd);
    } catch (error) {
      return this.#fileFailed(error, headers, options, false);
    }
    this.#sendDescriptor(fd, stat, headers, options, false);
    // The stream's writable side is closed by the response, as node closes it: the caller's own
    // end() changes nothing.
    this.end();
  }

  respondWithFile(path, headers, options) {
    options = this.#checkFileResponse(headers, options);
    var self = this;
    fs.open(path, "r", (error, fd) => {
      if (error)
        return self.#fileFailed(error, headers, options, true);
      fs.fstat(fd, (error, stat) => {
        if (!error && stat.isDirectory())
          error = nodeError(Error, "ERR_HTTP2_SEND_FILE", "Directories cannot be sent");
        else if (!error && !stat.isFile() && (options.offset !== @undefined || options.length !== @undefined))
          error = nodeError(Error, "ERR_HTTP2_SEND_FILE_NOSEEK", "Offset or length can only be specified for regular files");
        if (error) {
          fs.close(fd, () => {});
          return self.#fileFailed(error, headers, options, true);
        }
        if (typeof options.statCheck === "function") {
          headers = headForStatCheck(headers);
          if (options.statCheck(stat, headers) === false) {
            fs.close(fd, () => {});
            return;
          }
        }
        headers = { ...(headers || {}) };
        if (headers["last-modified"] === @undefined)
          headers["last-modified"] = stat.mtime.toUTCString();
        // A pipe or device opened here is read from where it stands (it takes no offset).
        self.#sendDescriptor(fd, stat, headers, stat.isFile() ? options : { ...options, offset: -1 }, true);
      });
    });
  }

  // Before the head went out a failure goes to onError, or ends the stream with it (a path that
  // would not open) or with a reset after the head (a descriptor that would not read).
  #fileFailed(error, headers, options, opened) {
    if (this.destroyed)
      return;
    if (typeof options.onError === "function")
      return options.onError(error);
    if (opened) {
      this.destroy(error);
      return;
    }
    if (!this[kState].headersSent)
      this.respond(headers);
    this.close(NGHTTP2_INTERNAL_ERROR);
  }

  // The body is read a chunk at a time off the loop's thread and written as the stream's window
  // allows, so a large file neither blocks the loop nor sits whole in memory. A regular file is
  // read at `offset` on; a negative offset reads on from the descriptor's own position, as a pipe
  // needs, to its end or to `length` bytes. A file opened by path is ours to close, and its size
  // gives the Content-Length (a descriptor's response has none, as in node).
  #sendDescriptor(fd, stat, headers, options, byPath) {
    var self = this;
    var offset = options.offset !== @undefined ? options.offset : 0;
    var length = options.length !== @undefined && options.length >= 0 ? options.length : Infinity;
    if (stat.isFile()) {
      var available = Math.max(0, stat.size - Math.max(0, offset));
      length = Math.min(length, available);
    }
    headers = { ...(headers || {}) };
    // Header names are case-insensitive: a Content-Length the caller gave stands.
    if (byPath && length !== Infinity && !ObjectKeys(headers).some((name) => name.toLowerCase() === HTTP2_HEADER_CONTENT_LENGTH))
      headers[HTTP2_HEADER_CONTENT_LENGTH] = length;
    var finished = false;
    var finish = () => {
      if (finished)
        return;
      finished = true;
      self.removeListener("close", finish);
      if (byPath)
        fs.close(fd, () => {});
    };
    if (this.destroyed)
      return finish();
    this[kState].fileBody = true;
    this.respond(headers, { waitForTrailers: options.waitForTrailers });
    if (this.headRequest) {
      this[kState].fileBody = false;
      return finish();
    }
    this.on("close", finish);
    var position = offset >= 0 ? offset : null;
    var left = length;
    var chunkSize = 65536;
    var pump = () => {
      if (finished)
        return;
      if (left === 0) {
        finish();
        self[kState].fileBody = false;
        endWritable(self);
        self.end();
        return;
      }
      var chunk = Buffer.allocUnsafe(Math.min(chunkSize, left));
      fs.read(fd, chunk, 0, chunk.length, position, (error, read) => {
        if (finished)
          return;
        if (error) {
          finish();
          if (!self.destroyed)
            self.close(NGHTTP2_INTERNAL_ERROR);
          return;
        }
        if (read === 0) {
          left = 0;
          pump();
          return;
        }
        if (position !== null)
          position += read;
        left -= read;
        // The next read waits for this chunk to leave, as the stream's window lets it.
        writeStreamChunk(self, read === chunk.length ? chunk : chunk.subarray(0, read), (error) => {
          if (error)
            finish();
          else
            pump();
        });
      });
    };
    pump();
  }

  pushStream(headers, options, callback) {
    if (!this.pushAllowed)
      throw nodeError(Error, "ERR_HTTP2_PUSH_DISABLED", "HTTP/2 client has disabled push streams");
    if (this[kId] % 2 === 0)
      throw nodeError(Error, "ERR_HTTP2_NESTED_PUSH", "A push stream cannot initiate another push stream.");
    touch(this);
    if (typeof options === "function") {
      callback = options;
      options = @undefined;
    }
    validateFunction(callback, "callback");
    if (options === @undefined || options === null)
      options = {};
    else
      validateObject(options, "options");
    options = { ...options, endStream: !!options.endStream };
    if (headers === @undefined || headers === null)
      headers = {};
    else
      validateObject(headers, "headers");
    headers = Object.assign({ __proto__: null }, headers);
    if (headers[HTTP2_HEADER_METHOD] === @undefined)
      headers[HTTP2_HEADER_METHOD] = HTTP2_METHOD_GET;
    if (authorityOf(headers) === @undefined)
      headers[HTTP2_HEADER_AUTHORITY] = this[kState].authority;
    if (headers[HTTP2_HEADER_SCHEME] === @undefined)
      headers[HTTP2_HEADER_SCHEME] = this[kState].protocol;
    if (headers[HTTP2_HEADER_PATH] === @undefined)
      headers[HTTP2_HEADER_PATH] = "/";
    var headRequest = headers[HTTP2_HEADER_METHOD] === HTTP2_METHOD_HEAD;
    if (headRequest)
      options.endStream = true;
    var [prepared, sensitive] = prepareHeaders(headers, false);
    var session = this[kSession];
    var stream = new ServerHttp2Stream(session, -1, options);
    var id = session[kParser].pushPromise(this[kId], stream, prepared, sensitive);
    if (id < 0) {
      session[kState].streams.delete(stream);
      nextTick(callback, id === -1
        ? nodeError(Error, "ERR_HTTP2_OUT_OF_STREAMS", "No stream ID is available because maximum stream ID has been reached")
        : nodeError(Error, "ERR_HTTP2_INVALID_STREAM", "The stream has been destroyed"));
      return;
    }
    stream[kId] = id;
    stream.sentHeaders = headers;
    stream[kState].authority = headers[HTTP2_HEADER_AUTHORITY];
    stream[kState].protocol = headers[HTTP2_HEADER_SCHEME];
    stream[kState].readEnded = true;
    stream.push(null);
    if (options.endStream)
      stream.end();
    if (headRequest)
      stream.headRequest = true;
    nextTick(callback, null, stream, headers, 0);
  }
}

// statCheck sees the head as it will go out: with its status and date filled in.
function headForStatCheck(headers) {
  headers = { ...(headers || {}) };
  if (headers[HTTP2_HEADER_STATUS] === @undefined)
    headers[HTTP2_HEADER_STATUS] = HTTP_STATUS_OK;
  if (headers.date === @undefined)
    headers.date = new Date().toUTCString();
  return headers;
}

// -- Compatibility API ------------------------------------------------------------------------

var { Http2ServerRequest, Http2ServerResponse, dispatchServerStream } = require("internal:http2_compat")((session) => session[kSocket]);


// -- Servers and connect ----------------------------------------------------------------------

function setupServer(server, options, requestListener) {
  if (options.settings !== @undefined)
    validateObject(options.settings, "options.settings");
  for (var limit of ["maxSessionInvalidFrames", "maxSessionRejectedStreams", "unknownProtocolTimeout"])
    if (options[limit] !== @undefined)
      validateUint32(options[limit], limit);
  server[kState] = { options, sessions: new Set(), timeout: 0 };
  var setupCompat = (event) => {
    if (event !== "request")
      return;
    server.removeListener("newListener", setupCompat);
    server.on("stream", dispatchServerStream.bind(server, options.Http2ServerRequest || Http2ServerRequest,
      options.Http2ServerResponse || Http2ServerResponse));
  };
  server.on("newListener", setupCompat);
  if (typeof requestListener === "function")
    server.on("request", requestListener);
}

function startSession(server, socket) {
  var session = new ServerHttp2Session(server[kState].options, socket, server);
  server[kState].sessions.add(session);
  session.on("close", () => server[kState].sessions.delete(session));
  session.on("error", (error) => {
    if (server.listenerCount("sessionError"))
      server.emit("sessionError", error, session);
  });
  if (server[kState].timeout) {
    session.setTimeout(server[kState].timeout, () => {
      if (session.destroyed || session.closed)
        return;
      if (!server.emit("timeout", session))
        session.destroy();
    });
  }
  server.emit("session", session);
  return session;
}

class Http2Server extends net.Server {
  constructor(options, requestListener) {
    if (typeof options === "function") {
      requestListener = options;
      options = {};
    }
    options = options == null ? {} : options;
    validateObject(options, "options");
    super({ allowHalfOpen: true });
    setupServer(this, options, requestListener);
    this.on("connection", (socket) => startSession(this, socket));
  }
  setTimeout(msecs, callback) {
    this[kState].timeout = msecs;
    if (typeof callback === "function")
      this.on("timeout", callback);
    return this;
  }
  get timeout() { return this[kState].timeout; }
  set timeout(msecs) { this[kState].timeout = msecs; }
  updateSettings(settings) {
    validateSettings(settings);
    this[kState].options = { ...this[kState].options, settings: { ...this[kState].options.settings, ...settings } };
  }
}

class Http2SecureServer extends tls.Server {
  constructor(options, requestListener) {
    validateObject(options, "options");
    // An ALPNCallback chooses the protocol itself, as in node.
    var tlsOptions = options.ALPNCallback ? { ...options }
      : { ...options, ALPNProtocols: options.allowHTTP1 ? ["h2", "http/1.1"] : ["h2"] };
    super(tlsOptions);
    setupServer(this, options, requestListener);
    this.on("secureConnection", (socket) => {
      // As in node, a client that did not choose h2 speaks HTTP/1.1 to this server when it
      // allows that, and is otherwise the 'unknownProtocol' listeners' (destroyed without one).
      var protocol = socket.alpnProtocol;
      if (!protocol || protocol === "http/1.1") {
        if (options.allowHTTP1 === true)
          http1ServerOf(this, options).emit("connection", socket);
        else if (!this.emit("unknownProtocol", socket))
          socket.destroy();
        return;
      }
      startSession(this, socket);
    });
  }
  setTimeout(msecs, callback) {
    this[kState].timeout = msecs;
    if (typeof callback === "function")
      this.on("timeout", callback);
    return this;
  }
  get timeout() { return this[kState].timeout; }
  set timeout(msecs) { this[kState].timeout = msecs; }
  updateSettings(settings) {
    validateSettings(settings);
    this[kState].options = { ...this[kState].options, settings: { ...this[kState].options.settings, ...settings } };
  }
}

// The HTTP/1.1 side of a secure server with allowHTTP1: its requests and upgrades are the
// server's own events.
var http1ServerEvents = new Set(["upgrade", "connect", "clientError", "checkContinue", "checkExpectation", "dropRequest", "timeout"]);
function http1ServerOf(server, options) {
  var state = server[kState];
  if (state.http1 === @undefined) {
    var http = require("node:http");
    var inner = state.http1 = new http.Server({
      IncomingMessage: options.Http1IncomingMessage,
      ServerResponse: options.Http1ServerResponse,
    }, (request, response) => server.emit("request", request, response));
    // In node the HTTP server's connection handling runs with this server as its own: its timeout,
    // and its listeners (or their absence: an upgrade served as a request, a 400 for a bad one, an
    // idle socket closed) decide what the HTTP/1.1 side does.
    ObjectDefineProperty(inner, "timeout", { get: () => state.timeout, set: (msecs) => { state.timeout = msecs; } });
    var emit = inner.emit;
    var listenerCount = inner.listenerCount;
    inner.emit = function emitOnServer(name, ...args) {
      return http1ServerEvents.has(name) ? server.emit(name, ...args) : ReflectApply(emit, this, [name, ...args]);
    };
    inner.listenerCount = function listenerCountOnServer(name, listener) {
      return http1ServerEvents.has(name) ? server.listenerCount(name, listener) : ReflectApply(listenerCount, this, [name, listener]);
    };
  }
  return state.http1;
}

function createServer(options, requestListener) {
  return new Http2Server(options, requestListener);
}

function createSecureServer(options, requestListener) {
  return new Http2SecureServer(options, requestListener);
}

function connect(authority, options, listener) {
  if (typeof options === "function") {
    listener = options;
    options = @undefined;
  }
  options = options == null ? {} : { ...options };
  if (typeof authority === "string")
    authority = new URL(authority);
  else if (typeof authority !== "object" || authority === null)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "authority", ["string", "URL", "Object"], authority);
  var protocol = authority.protocol || options.protocol || "https:";
  if (protocol !== "http:" && protocol !== "https:")
    throw nodeError(Error, "ERR_HTTP2_UNSUPPORTED_PROTOCOL", `protocol "${protocol}" is unsupported.`);
  var port = "" + (authority.port !== "" && authority.port !== @undefined ? authority.port : protocol === "http:" ? 80 : 443);
  var host = authority.hostname || authority.host || "localhost";
  if (host[0] === "[")
    host = host.slice(1, -1);
  var socket;
  if (typeof options.createConnection === "function") {
    socket = options.createConnection(authority, options);
  } else if (protocol === "http:") {
    socket = net.connect({ port: +port, host, ...options.socketOptions });
  } else {
    // No server name for an address, as in node (TLS names are host names only).
    socket = tls.connect({ port: +port, host, servername: net.isIP(host) ? @undefined : host, ALPNProtocols: ["h2"], ...options });
  }
  var authorityText = authority.host || `${host}:${port}`;
  if ((protocol === "https:" && port === "443") || (protocol === "http:" && port === "80"))
    authorityText = authority.hostname || host;
  options.protocol = protocol;
  var session = new ClientHttp2Session(options, socket, authorityText);
  if (typeof listener === "function")
    session.once("connect", listener);
  var ready = () => {
    // A session closed while it connected ends the requests it holds with node's error; their
    // reset tells the peer only of a cancel, nothing its streams must report as an error.
    if (session.closed && !session.destroyed) {
      var goaway = nodeError(Error, "ERR_HTTP2_GOAWAY_SESSION", "New streams cannot be created after receiving a GOAWAY");
      for (var pending of [...session[kState].streams]) {
        pending.rstCode = NGHTTP2_CANCEL;
        pending.destroy(goaway);
        pending.rstCode = NGHTTP2_INTERNAL_ERROR;
      }
    }
    session[kState].connecting = false;
    flushSession(session);
    for (var waiting of [...session[kState].streams]) {
      if (!waiting[kState].waitsForConnect || waiting.destroyed)
        continue;
      waiting[kState].waitsForConnect = false;
      waiting.emit("ready");
    }
    session.emit("connect", session, socket);
    var corked = session[kState].corkedStreams;
    session[kState].corkedStreams = [];
    for (var stream of corked)
      stream.uncork();
    runHeldRefusals(session);
  };
  var connectEvent = protocol === "https:" && !options.createConnection ? "secureConnect" : "connect";
  // A stream of the caller's own (createConnection) that is not connecting counts as connected.
  var given = typeof options.createConnection === "function";
  if ((given && !socket.connecting && !socket.secureConnecting) ||
    (socket.connecting === false && !socket.pending && (socket.readyState === "open" || socket.writable)))
    nextTick(ready);
  else
    socket.once(connectEvent, ready);
  return session;
}

var sensitiveHeaders = kSensitiveHeaders;

export default {
  constants,
  getDefaultSettings,
  getPackedSettings,
  getUnpackedSettings,
  createServer,
  createSecureServer,
  connect,
  sensitiveHeaders,
  Http2ServerRequest,
  Http2ServerResponse,
}
