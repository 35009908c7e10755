// internal:websocket: the WebSocket client behind the global `WebSocket`: the opening handshake
// (directly, over TLS, through an HTTP proxy, or over a Unix socket), the connected client with its
// frame reader and writer and per-message deflate, and the script class with its events.
// Sockets are the runtime's own (`Kiv.connect`); deflate runs on node:zlib's native handles.
var { Buffer } = require("node:buffer");
var NativeZlib = @lazy(native_zlib);
var listenerCount = @lazy(event_target_get_event_listeners_count);

var ReflectApply = Reflect.apply;
var ObjectDefineProperty = Object.defineProperty;
var ObjectGetOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
var ObjectKeys = Object.keys;
var isArrayBufferView = ArrayBuffer.isView;
var bufferFrom = Buffer.from;
var bufferAllocUnsafe = Buffer.allocUnsafe;
var bufferConcat = Buffer.concat;
var kivConnect = Kiv.connect;
var URLClass = URL;
// Loaded on first use: most sockets never need them.
var headersClassValue = null;
function HeadersClassOf() {
  headersClassValue ??= Headers;
  return headersClassValue;
}
var BlobClass = Blob;
var EventClass = Event;
var ErrorEventClass = ErrorEvent;
var DOMExceptionClass = DOMException;
var EventTargetClass = EventTarget;
var addEventListener = EventTarget.prototype.addEventListener;
var removeEventListener = EventTarget.prototype.removeEventListener;
var dispatchEvent = EventTarget.prototype.dispatchEvent;
var setImmediateFunction = setImmediate;
var queueMicrotaskFunction = queueMicrotask;
var utf8Decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

var CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3;
var BINARY_TYPES = ["blob", "arraybuffer", "nodebuffer"];
var MAX_MESSAGE = 134217728;
var MAX_HEAD = 16384;
var HANDSHAKE_TIMEOUT = 120;
var COMPRESS_THRESHOLD = 860;
var ACCEPT_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Failure codes: [reason, close code, wasClean, connection error].
var FAILURES = [
  null,
  ["Connection cancelled", 1000, false, false],
  ["Invalid response", 1002, false, true],
  ["Expected 101 status code", 1002, false, true],
  ["Missing upgrade header", 1002, false, true],
  ["Missing connection header", 1002, false, true],
  ["Missing websocket accept header", 1002, false, true],
  ["Invalid upgrade header", 1002, false, true],
  ["Invalid connection header", 1002, false, true],
  ["Invalid websocket version", 1002, false, true],
  ["Mismatch websocket accept header", 1002, false, true],
  ["Missing client protocol", 1002, true, false],
  ["Mismatch client protocol", 1002, true, false],
  ["Timeout", 1013, true, false],
  ["Closed by client", 1000, true, false],
  ["Failed to write", 1006, false, false],
  ["Failed to connect", 1006, false, true],
  ["Headers too large", 1007, false, true],
  ["Connection ended", 1006, false, true],
  ["Failed to allocate memory", 1001, false, false],
  ["Protocol error - control frame is fragmented", 1002, false, false],
  ["Protocol error - invalid control frame", 1002, false, false],
  ["Compression not implemented yet", 1011, true, false],
  ["Invalid compressed data", 1002, false, false],
  ["Compression failed", 1002, false, false],
  ["Protocol error - unexpected mask from server", 1002, false, false],
  ["Protocol error - expected control frame", 1002, false, false],
  ["Protocol error - unsupported control frame", 1002, false, false],
  ["Protocol error - unexpected opcode", 1002, false, false],
  ["Server sent invalid UTF8", 1003, false, false],
  ["TLS handshake failed", 1015, false, true],
  ["Message too big", 1009, false, false],
  ["Protocol error", 1002, false, false],
  ["Proxy connection failed", 1006, false, true],
  ["Proxy authentication required", 1006, false, true],
  ["Proxy connection refused", 1006, false, true],
  ["Proxy tunnel failed", 1006, false, true],
];

// ---- small helpers ----

function typeErrorWithCode(message, code) {
  var error = new TypeError(message);
  error.code = code;
  return error;
}

// A URL in messages: whole up to 1024 characters, else its first 511, "..." and its last 510.
function shownUrl(text) {
  if (text.length <= 1024)
    return text;
  return text.slice(0, 511) + "..." + text.slice(text.length - 510);
}

function isTokenCode(c) {
  if (c < 0x21 || c > 0x7e)
    return false;
  // ( ) < > @ , ; : \ " / [ ] ? = { }
  return "()<>@,;:\\\"/[]?={}".indexOf(String.fromCharCode(c)) < 0;
}

function encodeProtocolString(p) {
  var out = "";
  for (var i = 0; i < p.length; i++) {
    var c = p.charCodeAt(i);
    if (c === 0x5c)
      out += "\\\\";
    else if (c >= 0x20 && c <= 0x7e)
      out += p[i];
    else
      out += "\\u" + c.toString(16).toUpperCase().padStart(4, "0");
  }
  return out;
}

// USVString conversion: unpaired surrogates become U+FFFD.
function toUSVString(value) {
  var text = "" + value;
  return text.toWellFormed ? text.toWellFormed() : text;
}

var entropy = new Uint8Array(2048);
var entropyOffset = 2048;
var webCrypto;
function getRandomValues(array) {
  webCrypto ??= globalThis.crypto;
  return webCrypto.getRandomValues(array);
}

function maskKey(out, at) {
  if (entropyOffset + 4 > 2048) {
    getRandomValues(entropy);
    entropyOffset = 0;
  }
  out[at] = entropy[entropyOffset];
  out[at + 1] = entropy[entropyOffset + 1];
  out[at + 2] = entropy[entropyOffset + 2];
  out[at + 3] = entropy[entropyOffset + 3];
  entropyOffset += 4;
}

var cryptoModule;
function sha1Base64(text) {
  cryptoModule ??= require("node:crypto");
  return cryptoModule.createHash("sha1").update(text).digest("base64");
}

var BASE64_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A script-given key is used when it is padded standard Base64 of exactly 16 bytes.
function isUsableKey(key) {
  if (key.length === 0 || key.length % 4 !== 0)
    return false;
  var padding = key.endsWith("==") ? 2 : key.endsWith("=") ? 1 : 0;
  if ((key.length / 4) * 3 - padding !== 16)
    return false;
  for (var i = 0; i < key.length - padding; i++) {
    if (BASE64_ALPHABET.indexOf(key[i]) < 0)
      return false;
  }
  // Unused trailing bits must be zero: re-encoding gives the same text.
  return bufferFrom(key, "base64").toString("base64") === key;
}

function randomKey() {
  var bytes = new Uint8Array(16);
  getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  return Buffer.from(bytes.buffer).toString("base64");
}

function lower(text) {
  return text.toLowerCase();
}

function trimSpaceTab(text) {
  var start = 0, end = text.length;
  while (start < end && (text[start] === " " || text[start] === "\t"))
    start++;
  while (end > start && (text[end - 1] === " " || text[end - 1] === "\t"))
    end--;
  return text.slice(start, end);
}

function isIPLiteral(host) {
  if (host.length >= 2 && host[0] === "[" && host[host.length - 1] === "]")
    return true;
  return /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host) || host.indexOf(":") >= 0;
}

// no_proxy / NO_PROXY matching, as the HTTP client does it.
function noProxyEntryMatches(entry, hostname, host) {
  if (entry.length > 1 && entry[0] === ".")
    entry = entry.slice(1);
  var bracketed = entry[0] === "[";
  var withPort = bracketed ? entry.indexOf("]:") >= 0 : entry.split(":").length === 2;
  if (withPort)
    return lower(host) === lower(entry);
  if (lower(hostname) === lower(entry))
    return true;
  return hostname.length > entry.length && lower(hostname.slice(hostname.length - entry.length)) === lower(entry)
    && hostname[hostname.length - entry.length - 1] === ".";
}

function isProxyBypassed(hostname, host) {
  var list = process.env.no_proxy || process.env.NO_PROXY;
  if (!list || list === '""' || list === "''")
    return false;
  var entries = list.split(",");
  for (var i = 0; i < entries.length; i++) {
    var entry = entries[i].replace(/^[\s]+|[\s]+$/g, "");
    if (entry === "*")
      return true;
    if (entry.length === 1 && entry === ".")
      continue;
    if (entry.length > 0 && noProxyEntryMatches(entry, hostname, host))
      return true;
  }
  return false;
}

function basicCredentials(url) {
  var user = decodeURIComponent(url.username);
  if (!user)
    return null;
  var password = decodeURIComponent(url.password);
  return "Basic " + bufferFrom(user + ":" + password, "utf8").toString("base64");
}

function defaultRejectUnauthorized() {
  var value = process.env.NODE_TLS_REJECT_UNAUTHORIZED;
  return !(value === "0" || value === "false");
}

// ---- the opening handshake ----

// The upgrade request and the Sec-WebSocket-Accept value it expects.
function buildUpgradeRequest(path, secure, host, port, protocols, headers, authorization, offerDeflate) {
  var hostOverride = null, candidateKey = null, protocolOverride = null, scriptAuthorization = false;
  for (var i = 0; i < headers.length; i++) {
    var name = lower(headers[i][0]);
    if (name === "host") {
      if (hostOverride === null)
        hostOverride = headers[i][1];
    } else if (name === "sec-websocket-key") {
      if (candidateKey === null)
        candidateKey = headers[i][1];
    } else if (name === "sec-websocket-protocol") {
      if (protocolOverride === null)
        protocolOverride = headers[i][1];
    } else if (name === "authorization") {
      scriptAuthorization = true;
    }
  }
  var key = candidateKey !== null && isUsableKey(candidateKey) ? candidateKey : randomKey();
  var accept = sha1Base64(key + ACCEPT_GUID);
  var protocol = protocolOverride !== null ? protocolOverride : protocols;
  var keyBlock = "Sec-WebSocket-Key: " + key + "\r\n";
  if (protocol)
    keyBlock += "Sec-WebSocket-Protocol: " + protocol + "\r\n";
  var extra = "";
  if (authorization && !scriptAuthorization)
    extra += "Authorization: " + authorization + "\r\n";
  for (var i = 0; i < headers.length; i++) {
    switch (lower(headers[i][0])) {
    case "host": case "upgrade": case "connection": case "sec-websocket-key": case "sec-websocket-version":
    case "sec-websocket-protocol": case "sec-websocket-extensions":
      continue;
    }
    extra += headers[i][0] + ": " + headers[i][1] + "\r\n";
  }
  var hostValue = hostOverride !== null ? hostOverride
    : host.indexOf(":") >= 0 || port === (secure ? 443 : 80) ? host : host + ":" + port;
  var extension = offerDeflate ? "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n" : "";
  var request = "GET " + path + " HTTP/1.1\r\nHost: " + hostValue + "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    + "Sec-WebSocket-Version: 13\r\n" + extension + keyBlock + extra + "\r\n";
  return { request: bufferFrom(request, "utf8"), accept };
}

function buildConnectRequest(host, port, proxyAuthorization, proxyHeaders) {
  var text = "CONNECT " + host + ":" + port + " HTTP/1.1\r\nHost: " + host + ":" + port + "\r\nProxy-Connection: Keep-Alive\r\n";
  if (proxyAuthorization)
    text += "Proxy-Authorization: " + proxyAuthorization + "\r\n";
  for (var i = 0; i < proxyHeaders.length; i++) {
    if (proxyAuthorization && lower(proxyHeaders[i][0]) === "proxy-authorization")
      continue;
    text += proxyHeaders[i][0] + ": " + proxyHeaders[i][1] + "\r\n";
  }
  return bufferFrom(text + "\r\n", "utf8");
}

// A response head: null while incomplete, false when malformed, else {status, headers, length}.
function parseHead(bytes) {
  var end = bytes.indexOf("\r\n\r\n");
  if (end < 0)
    return null;
  var text = bytes.latin1Slice(0, end);
  var lines = text.split("\r\n");
  var match = /^HTTP\/1\.[01] (\d{3})(?: .*)?$/.exec(lines[0]);
  if (!match)
    return false;
  var headers = [];
  for (var i = 1; i < lines.length; i++) {
    var colon = lines[i].indexOf(":");
    if (colon <= 0)
      return false;
    var name = lines[i].slice(0, colon);
    if (!/^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/.test(name))
      return false;
    if (headers.length === 128)
      return false;
    headers.push([name, trimSpaceTab(lines[i].slice(colon + 1))]);
  }
  return { status: +match[1], headers, length: end + 4 };
}

// A window-bits value of the extensions header, or -1 when it is to be ignored.
function windowBits(value) {
  if (value.length >= 2 && value[0] === '"' && value[value.length - 1] === '"')
    value = value.slice(1, -1);
  if (!/^[+-]?[0-9](?:_?[0-9])*$/.test(value))
    return -1;
  var number = +value.replace(/_/g, "");
  return number >= 8 && number <= 15 ? number : -1;
}

// The upgrade client and the connected client of one connection.
class Client {
  constructor(owner, socketOptions) {
    this.owner = owner;
    this.socket = null;
    this.state = 0; // 0 initial, 1 reading, 2 failed, 3 proxy handshake, 5 connected
    this.out = null;
    this.unsent = null;
    this.head = null;
    this.offered = null;
    this.proxy = null;
    this.accept = "";
    this.offerDeflate = false;
    this.tls = false;
    this.socketOptions = socketOptions;
    // Connected side.
    this.connected = false;
    this.done = false;
    this.queue = [];
    this.queued = 0;
    this.deflate = null;
    this.leftover = null;
    this.lastFin = true;
    this.messageOpcode = 0;
    this.messageCompressed = false;
    this.frameCompressed = false;
    this.remaining = 0;
    this.frameFin = true;
    this.control = 0; // 0 none, else the opcode of the control frame being collected
    this.controlParts = null;
    this.fragments = [];
    this.fragmentBytes = 0;
    this.cork = null;
    this.tunnel = null;
  }
}

var socketHandlers = {
  open(socket) {
    var client = socket.data;
    if (client)
      client.onOpen(socket);
  },
  data(socket, bytes) {
    var client = socket.data;
    if (client)
      client.onData(bytes);
  },
  drain(socket) {
    var client = socket.data;
    if (client)
      client.onWritable();
  },
  end(socket) {
    var client = socket.data;
    if (client)
      client.onEnd();
  },
  close(socket) {
    var client = socket.data;
    if (client)
      client.onClose();
  },
  error(socket) {
    var client = socket.data;
    if (client)
      client.onClose();
  },
  timeout(socket) {
    var client = socket.data;
    if (client)
      client.onTimeout();
  },
  connectError(socket) {
    var client = socket ? socket.data : null;
    if (client)
      client.onConnectError();
  },
  handshake(socket, authorized) {
    var client = socket.data;
    if (client)
      client.onHandshake(socket, authorized);
  },
};

Client.prototype.takeOwner = function () {
  var owner = this.owner;
  this.owner = null;
  return owner;
};

Client.prototype.closeSocket = function () {
  var socket = this.socket;
  this.socket = null;
  if (socket) {
    socket.data = null;
    if (this.tls)
      socket.end();
    else
      socket.terminate();
  }
};

// Reports one failure to the owner (at most once) and drops the connection.
Client.prototype.fail = function (code) {
  this.done = true;
  var owner = this.takeOwner();
  this.clearData();
  this.closeSocket();
  if (owner)
    owner.didAbruptClose(code);
};

Client.prototype.clearData = function () {
  this.queue = [];
  this.queued = 0;
  this.fragments = [];
  this.fragmentBytes = 0;
  this.leftover = null;
  this.controlParts = null;
  this.out = null;
  this.head = null;
  if (this.deflate) {
    this.deflate.close();
    this.deflate = null;
  }
};

Client.prototype.cancel = function () {
  this.takeOwner();
  this.clearData();
  this.done = true;
  this.closeSocket();
};

// A node:net or node:tls socket dressed as the runtime's own socket: the road of wss: through a
// proxy, where TLS runs over the proxy connection's bytes.
class StreamTransport {
  constructor(stream, client, connectEvent) {
    this.stream = stream;
    this.data = client;
    this.connected = false;
    var transport = this;
    if (connectEvent) {
      stream.once(connectEvent, function () {
        transport.connected = true;
        if (transport.data)
          transport.data.onStreamConnect(transport);
      });
    }
    stream.on("data", function (bytes) {
      if (transport.data)
        transport.data.onData(bytes);
    });
    stream.on("end", function () {
      if (transport.data)
        transport.data.onEnd();
    });
    stream.on("timeout", function () {
      if (transport.data)
        transport.data.onTimeout();
    });
    stream.on("error", function () {
      var client = transport.data;
      if (!client)
        return;
      if (!transport.connected)
        client.onStreamConnectError(transport);
      else
        client.onClose();
    });
    stream.on("close", function () {
      if (transport.data)
        transport.data.onClose();
    });
  }

  write(bytes) {
    if (this.stream.destroyed)
      return -1;
    this.stream.write(bytes);
    return bytes.length;
  }

  timeout(seconds) {
    this.stream.setTimeout(seconds * 1000);
  }

  terminate() {
    this.stream.destroy();
  }

  end() {
    this.stream.end();
  }

  unref() {
    this.stream.unref?.();
  }
}

// wss: through a proxy: the connection to the proxy (over TLS for an https: proxy), the CONNECT
// request, then TLS with the target inside the tunnel.
Client.prototype.startTunnel = function () {
  var tunnel = this.tunnel;
  var stream;
  try {
    if (tunnel.proxySecure) {
      stream = require("node:tls").connect({ host: tunnel.proxyHost, port: tunnel.proxyPort, servername: isIPLiteral(tunnel.proxyHost) ? undefined : tunnel.proxyHost,
        ALPNProtocols: ["http/1.1"], rejectUnauthorized: false });
    } else {
      stream = require("node:net").connect({ host: tunnel.proxyHost, port: tunnel.proxyPort });
    }
  } catch {
    return false;
  }
  new StreamTransport(stream, this, tunnel.proxySecure ? "secureConnect" : "connect");
  return true;
};

Client.prototype.onStreamConnect = function (transport) {
  var owner = this.owner;
  if (!owner) {
    transport.data = null;
    transport.terminate();
    return;
  }
  var stream = transport.stream;
  if (stream.encrypted && this.state === 3 && owner.rejectUnauthorized && !stream.authorized) {
    this.socket = transport;
    return this.fail(30);
  }
  if (this.state === 4) {
    if (owner.rejectUnauthorized && !stream.authorized) {
      this.socket = transport;
      return this.fail(30);
    }
    // The tunnel's TLS is up: the upgrade request goes through it.
    this.socket = transport;
    this.state = 1;
    this.out = this.proxy.request;
    this.proxy.request = null;
    this.writeRaw(this.out);
    return;
  }
  this.socket = transport;
  transport.timeout(HANDSHAKE_TIMEOUT);
  this.state = 3;
  this.writeRaw(this.out);
};

Client.prototype.onStreamConnectError = function (transport) {
  transport.data = null;
  var owner = this.takeOwner();
  this.socket = null;
  if (owner)
    owner.didAbruptClose(this.state === 4 ? 30 : 16);
};

// Starts TLS with the target over the proxy connection; bytes that came after the proxy's answer
// are the first of the TLS stream.
Client.prototype.startTunnelTls = function (rest) {
  var carrier = this.socket;
  if (!carrier || !carrier.stream)
    return this.fail(36);
  var tunnel = this.tunnel;
  carrier.data = null;
  if (rest.length)
    carrier.stream.unshift(bufferFrom(rest));
  var options = {};
  var keys = tunnel.tls ? ObjectKeys(tunnel.tls) : [];
  for (var i = 0; i < keys.length; i++)
    options[keys[i]] = tunnel.tls[keys[i]];
  options.socket = carrier.stream;
  options.rejectUnauthorized = false;
  if (!isIPLiteral(tunnel.host)) {
    options.servername = options.serverName ?? tunnel.host;
    options.ALPNProtocols = ["http/1.1"];
  }
  var secure;
  try {
    secure = require("node:tls").connect(options);
  } catch {
    return this.fail(36);
  }
  this.state = 4;
  this.socket = null;
  new StreamTransport(secure, this, "secureConnect");
};

Client.prototype.start = function (target) {
  this.out = target.connectRequest || target.request;
  if (this.tunnel) {
    this.state = 3;
    return this.startTunnel();
  }
  var options = this.socketOptions;
  options.data = this;
  options.socket = socketHandlers;
  this.state = 1;
  var client = this;
  var promise;
  try {
    promise = kivConnect(options);
  } catch {
    return false;
  }
  if (this.state === 2)
    return false;
  if (promise && typeof promise.then === "function")
    promise.then(undefined, function () {
      if (client.state === 1 || client.state === 3)
        client.fail(16);
    });
  return true;
};

Client.prototype.onOpen = function (socket) {
  this.socket = socket;
  socket.timeout(HANDSHAKE_TIMEOUT);
  if (this.tls)
    return; // the request goes out once the handshake has been checked
  this.sendHandshakeBytes();
};

Client.prototype.sendHandshakeBytes = function () {
  if (this.proxy)
    this.state = 3;
  this.writeRaw(this.out);
};

Client.prototype.onHandshake = function (socket, authorized) {
  if (this.connected)
    return;
  this.socket = socket;
  var owner = this.owner;
  if (!owner) {
    this.closeSocket();
    return;
  }
  if (!authorized && owner.rejectUnauthorized) {
    this.fail(30);
    return;
  }
  this.sendHandshakeBytes();
};

// Writes bytes now, keeping what the socket does not take for its writable callback.
Client.prototype.writeRaw = function (bytes) {
  var socket = this.socket;
  if (!socket)
    return false;
  if (this.cork !== null) {
    this.cork.push(bytes);
    return true;
  }
  if (this.queued > 0) {
    this.queue.push(bytes);
    this.queued += bytes.length;
    return true;
  }
  var written = socket.write(bytes);
  if (written < 0) {
    this.fail(15);
    return false;
  }
  if (written < bytes.length) {
    var rest = written ? bytes.subarray(written) : bytes;
    this.queue.push(rest);
    this.queued += rest.length;
  }
  return true;
};

Client.prototype.onWritable = function () {
  var socket = this.socket;
  while (socket && this.queued > 0 && !this.done) {
    var first = this.queue[0];
    var written = socket.write(first);
    if (written < 0) {
      this.fail(15);
      return;
    }
    this.queued -= written;
    if (written < first.length) {
      this.queue[0] = first.subarray(written);
      return;
    }
    this.queue.shift();
  }
  // A close frame went out last: the server ends the connection.
  if (socket && this.queued === 0 && this.done && !this.owner)
    socket.unref();
};

Client.prototype.onEnd = function () {
  if (this.connected) {
    this.fail(18);
    return;
  }
  var owner = this.takeOwner();
  if (owner)
    owner.didAbruptClose(18);
  this.closeSocket();
};

Client.prototype.onClose = function () {
  this.socket = null;
  this.clearData();
  var owner = this.takeOwner();
  if (owner)
    owner.didAbruptClose(18);
};

Client.prototype.onTimeout = function () {
  var owner = this.takeOwner();
  if (owner)
    owner.didAbruptClose(13);
  this.closeSocket();
};

Client.prototype.onConnectError = function () {
  this.socket = null;
  if (this.state !== 1 && this.state !== 3) {
    this.state = 2;
    return;
  }
  var owner = this.takeOwner();
  if (owner)
    owner.didAbruptClose(16);
};

Client.prototype.onData = function (bytes) {
  if (this.connected) {
    if (!this.done)
      this.read(bytes);
    return;
  }
  if (!this.owner) {
    this.state = 2;
    this.clearData();
    this.closeSocket();
    return;
  }
  if (this.state === 3)
    this.handleProxyAnswer(bytes);
  else
    this.handleUpgradeAnswer(bytes);
};

// Collects a response head; returns the parsed head or null (waiting, or failed).
Client.prototype.collectHead = function (bytes, prefixes, prefixCode) {
  var buffer;
  if (this.head) {
    if (this.head.length + bytes.length > MAX_HEAD) {
      this.fail(2);
      return null;
    }
    buffer = this.head = bufferConcat([this.head, bytes]);
  } else {
    if (bytes.length >= 14) {
      var start = bytes.latin1Slice(0, 13);
      if (prefixes.indexOf(start) < 0) {
        this.fail(prefixCode);
        return null;
      }
    }
    buffer = bytes;
  }
  var head = parseHead(buffer);
  if (head === false) {
    this.fail(2);
    return null;
  }
  if (head === null) {
    if (!this.head) {
      if (bytes.length > MAX_HEAD) {
        this.fail(2);
        return null;
      }
      this.head = bufferFrom(bytes);
    }
    return null;
  }
  head.rest = buffer.subarray(head.length);
  this.head = null;
  return head;
};

Client.prototype.handleProxyAnswer = function (bytes) {
  var head = this.collectHead(bytes, ["HTTP/1.1 200 ", "HTTP/1.0 200 "], 33);
  if (!head)
    return;
  if (head.status === 407)
    return this.fail(34);
  if (head.status !== 200)
    return this.fail(33);
  var proxy = this.proxy;
  if (!proxy)
    return this.fail(36);
  if (proxy.secure) {
    this.head = null;
    return this.startTunnelTls(head.rest);
  }
  this.state = 1;
  this.out = proxy.request;
  proxy.request = null;
  if (!this.writeRaw(this.out))
    return;
  if (head.rest.length)
    this.handleUpgradeAnswer(head.rest);
};

Client.prototype.handleUpgradeAnswer = function (bytes) {
  var head = this.collectHead(bytes, ["HTTP/1.1 101 "], 3);
  if (!head)
    return;
  if (head.status !== 101)
    return this.fail(3);
  var upgrade = null, connection = null, accept = null, protocolSeen = false, deflate = null;
  var headers = head.headers;
  for (var i = 0; i < headers.length; i++) {
    var name = lower(headers[i][0]), value = headers[i][1];
    switch (name) {
    case "upgrade":
      if (upgrade === null)
        upgrade = value;
      break;
    case "connection":
      if (connection === null)
        connection = value;
      break;
    case "sec-websocket-accept":
      if (accept === null)
        accept = value;
      break;
    case "sec-websocket-version":
      if (value !== "13")
        return this.fail(9);
      break;
    case "sec-websocket-protocol": {
      if (protocolSeen)
        return this.fail(12);
      protocolSeen = true;
      var tokens = value.split(",").map(trimSpaceTab).filter(Boolean);
      if (tokens.length !== 1 || !this.offered.has(tokens[0]))
        return this.fail(12);
      if (this.owner)
        this.owner.setProtocol(tokens[0]);
      break;
    }
    case "sec-websocket-extensions": {
      if (!this.offerDeflate)
        return this.fail(2);
      var entries = value.split(",");
      for (var j = 0; j < entries.length; j++) {
        var entry = trimSpaceTab(entries[j]);
        var semicolon = entry.indexOf(";");
        var extensionName = trimSpaceTab(semicolon < 0 ? entry : entry.slice(0, semicolon));
        if (extensionName !== "permessage-deflate")
          continue;
        deflate ??= { serverMaxWindowBits: 15, clientMaxWindowBits: 15, serverNoContextTakeover: false, clientNoContextTakeover: false };
        var params = semicolon < 0 ? [] : entry.slice(semicolon + 1).split(";");
        for (var k = 0; k < params.length; k++) {
          var param = trimSpaceTab(params[k]);
          var equals = param.indexOf("=");
          var paramName = trimSpaceTab(equals < 0 ? param : param.slice(0, equals));
          var paramValue = equals < 0 ? null : trimSpaceTab(param.slice(equals + 1));
          if (paramName === "server_no_context_takeover") {
            deflate.serverNoContextTakeover = true;
          } else if (paramName === "client_no_context_takeover") {
            deflate.clientNoContextTakeover = true;
          } else if (paramName === "server_max_window_bits") {
            if (paramValue !== null) {
              var bits = windowBits(paramValue);
              if (bits > 0)
                deflate.serverMaxWindowBits = bits;
            }
          } else if (paramName === "client_max_window_bits") {
            if (paramValue === null) {
              deflate.clientMaxWindowBits = 15;
            } else {
              var bits = windowBits(paramValue);
              if (bits > 0)
                deflate.clientMaxWindowBits = bits;
            }
          }
        }
        break;
      }
      break;
    }
    }
  }
  if (!upgrade)
    return this.fail(4);
  if (!connection)
    return this.fail(5);
  if (!accept)
    return this.fail(6);
  if (lower(connection) !== "upgrade")
    return this.fail(8);
  if (lower(upgrade) !== "websocket")
    return this.fail(7);
  if (accept !== this.accept)
    return this.fail(10);
  if (!this.socket)
    return this.fail(1);
  var owner = this.takeOwner();
  if (!owner) {
    this.closeSocket();
    return;
  }
  this.socket.timeout(0);
  this.offered = null;
  this.out = null;
  this.proxy = null;
  this.state = 5;
  this.connected = true;
  this.owner = owner;
  if (deflate) {
    try {
      this.deflate = new Deflate(deflate);
    } catch {
      this.deflate = null;
    }
  }
  owner.didConnect(this, deflate);
  // Bytes that came with the head are parsed before anything read later.
  if (head.rest.length && this.owner && !this.done)
    this.read(bufferFrom(head.rest));
};

// ---- per-message deflate ----

var SYNC_TAIL = bufferFrom([0x00, 0x00, 0xff, 0xff]);

class ZlibStream {
  constructor(mode, bits) {
    var handle = new NativeZlib(mode);
    this.state = new Uint32Array(2);
    this.error = null;
    var stream = this;
    handle.onerror = function (message, errno) {
      stream.error = message || "zlib error " + errno;
    };
    // A raw deflate stream cannot have an 8-bit window; 9 reads the same data.
    if (bits < 9)
      bits = 9;
    handle.init(bits, 6, 8, 0, this.state, function () {}, undefined);
    this.handle = handle;
  }
}

// Runs the whole input through with a sync flush; the output, or null on failure or above `limit`.
ZlibStream.prototype.run = function (input, limit) {
  var chunks = [];
  var total = 0;
  var offset = 0;
  var size = input.length < 4096 ? 16384 : 131072;
  for (;;) {
    var out = bufferAllocUnsafe(size);
    this.handle.writeSync(2, input, offset, input.length - offset, out, 0, size);
    if (this.error)
      return null;
    var availOut = this.state[0], availIn = this.state[1];
    var produced = size - availOut;
    if (produced)
      chunks.push(produced === size ? out : out.subarray(0, produced));
    total += produced;
    if (total > limit)
      return false;
    offset = input.length - availIn;
    if (availOut !== 0 && availIn === 0)
      break;
  }
  return chunks.length === 1 ? chunks[0] : bufferConcat(chunks, total);
};

ZlibStream.prototype.reset = function () {
  this.handle.reset();
};

ZlibStream.prototype.close = function () {
  this.handle.close();
};

class Deflate {
  constructor(params) {
    this.params = params;
    this.deflater = new ZlibStream(5, params.clientMaxWindowBits);
    this.inflater = new ZlibStream(6, params.serverMaxWindowBits);
  }
}

// The compressed form of one message without its sync-flush tail, or null.
Deflate.prototype.compress = function (bytes) {
  var out = this.deflater.run(bytes, Infinity);
  if (!out)
    return null;
  if (out.length >= 4 && out[out.length - 4] === 0 && out[out.length - 3] === 0 && out[out.length - 2] === 0xff && out[out.length - 1] === 0xff)
    out = out.subarray(0, out.length - 4);
  if (this.params.clientNoContextTakeover)
    this.deflater.reset();
  return out;
};

// The message, null for invalid data, false when it is too big.
Deflate.prototype.decompress = function (bytes) {
  var out = this.inflater.run(bufferConcat([bytes, SYNC_TAIL]), MAX_MESSAGE);
  if (out === null || out === false)
    return out;
  if (this.params.serverNoContextTakeover)
    this.inflater.reset();
  return out;
};

Deflate.prototype.close = function () {
  this.deflater.close();
  this.inflater.close();
};

// ---- the frame writer ----

function frameOf(payload, opcode, compressed) {
  var length = payload.length;
  var header = length < 126 ? 2 : length < 65536 ? 4 : 10;
  var frame = bufferAllocUnsafe(header + 4 + length);
  frame[0] = 0x80 | opcode | (compressed ? 0x40 : 0);
  if (length < 126) {
    frame[1] = 0x80 | length;
  } else if (length < 65536) {
    frame[1] = 0x80 | 126;
    frame[2] = length >>> 8;
    frame[3] = length & 0xff;
  } else {
    frame[1] = 0x80 | 127;
    frame[2] = frame[3] = frame[4] = frame[5] = 0;
    var high = Math.floor(length / 4294967296);
    frame[4] = (high >>> 8) & 0xff;
    frame[5] = high & 0xff;
    frame.writeUInt32BE(length >>> 0, 6);
  }
  maskKey(frame, header);
  var m0 = frame[header], m1 = frame[header + 1], m2 = frame[header + 2], m3 = frame[header + 3];
  var at = header + 4;
  if ((m0 | m1 | m2 | m3) === 0) {
    frame.set(payload, at);
  } else {
    var i = 0;
    for (; i + 3 < length; i += 4) {
      frame[at + i] = payload[i] ^ m0;
      frame[at + i + 1] = payload[i + 1] ^ m1;
      frame[at + i + 2] = payload[i + 2] ^ m2;
      frame[at + i + 3] = payload[i + 3] ^ m3;
    }
    for (; i < length; i++)
      frame[at + i] = payload[i] ^ frame[header + (i & 3)];
  }
  return frame;
}

Client.prototype.isOpen = function () {
  return this.socket !== null && !this.done;
};

Client.prototype.endedWhileSending = function () {
  var owner = this.takeOwner();
  if (owner)
    owner.didAbruptClose(18);
};

// Sends one message (bytes) with the opcode, compressing large data messages when negotiated.
Client.prototype.sendBytes = function (payload, opcode) {
  if (opcode > 15 || !this.isOpen())
    return this.endedWhileSending();
  if (this.deflate && (opcode === 1 || opcode === 2) && payload.length >= COMPRESS_THRESHOLD) {
    var compressed = this.deflate.compress(payload);
    if (compressed)
      return this.writeRaw(frameOf(compressed, opcode, true));
  }
  this.writeRaw(frameOf(payload, opcode, false));
};

Client.prototype.sendText = function (text, opcode) {
  this.sendBytes(bufferFrom(text, "utf8"), opcode & 15);
};

// Starts the closing handshake; the reason goes with it when its UTF-8 form is under 124 bytes.
Client.prototype.close = function (code, reason) {
  if (!this.isOpen())
    return;
  var bytes = reason ? bufferFrom(reason, "utf8") : null;
  if (bytes && bytes.length >= 124)
    bytes = null;
  this.sendClose(code, code, bytes);
};

// Sends a close frame with `code` and tells the owner the connection closed with `reportCode`.
Client.prototype.sendClose = function (code, reportCode, reasonBytes) {
  if (!this.isOpen()) {
    this.endedWhileSending();
    this.clearData();
    return;
  }
  var reason = "";
  if (reasonBytes && reasonBytes.length) {
    try {
      reason = utf8Decoder.decode(reasonBytes);
    } catch {
      var owner = this.takeOwner();
      this.terminate();
      if (owner)
        owner.didAbruptClose(29);
      return;
    }
  }
  var payload = bufferAllocUnsafe(2 + (reasonBytes ? reasonBytes.length : 0));
  payload[0] = code >>> 8;
  payload[1] = code & 0xff;
  if (reasonBytes)
    payload.set(reasonBytes, 2);
  this.done = true;
  if (!this.writeRaw(frameOf(payload, 8, false)))
    return;
  this.clearDataKeepingQueue();
  var owner = this.takeOwner();
  // The server ends the connection after the handshake; the socket no longer keeps the loop alive.
  if (this.socket && this.queued === 0)
    this.socket.unref();
  if (owner)
    owner.didClose(reportCode, reason);
};

// Like clearData, but frames still queued for the socket go out.
Client.prototype.clearDataKeepingQueue = function () {
  var queue = this.queue, queued = this.queued;
  this.clearData();
  this.queue = queue;
  this.queued = queued;
};

Client.prototype.terminate = function () {
  this.done = true;
  this.clearData();
  this.closeSocket();
};

// ---- the frame reader ----

// Frames sent while one read is handled (answers to pings, sends from message listeners) go out
// together in one write when it ends.
Client.prototype.read = function (chunk) {
  if (this.cork !== null)
    return this.readFrames(chunk);
  this.cork = [];
  try {
    this.readFrames(chunk);
  } finally {
    var corked = this.cork;
    this.cork = null;
    if (corked.length && this.socket)
      this.writeRaw(corked.length === 1 ? corked[0] : bufferConcat(corked));
  }
};

Client.prototype.readFrames = function (chunk) {
  var length = chunk.length;
  var offset = 0;
  if (this.leftover) {
    chunk = bufferConcat([this.leftover, chunk]);
    this.leftover = null;
    length = chunk.length;
  }
  while (offset < length && !this.done) {
    if (this.control) {
      offset = this.readControl(chunk, offset, length);
      continue;
    }
    if (this.remaining > 0) {
      var take = Math.min(this.remaining, length - offset);
      var part = chunk.subarray(offset, offset + take);
      offset += take;
      this.remaining -= take;
      this.payload(part, this.remaining === 0);
      continue;
    }
    // A frame header.
    if (length - offset < 2) {
      this.leftover = bufferFrom(chunk.subarray(offset));
      return;
    }
    var b0 = chunk[offset], b1 = chunk[offset + 1];
    var fin = (b0 & 0x80) !== 0, rsv1 = (b0 & 0x40) !== 0, rsv23 = (b0 & 0x30) !== 0, opcode = b0 & 0x0f;
    var masked = (b1 & 0x80) !== 0, short = b1 & 0x7f;
    var isData = opcode <= 2;
    if (opcode === 1 || opcode === 2) {
      if (!this.lastFin)
        return this.failReading(28);
    } else if (opcode === 0) {
      if (this.lastFin)
        return this.failReading(28);
    } else if (!fin) {
      return this.failReading(20);
    } else if (opcode < 8 || opcode > 10) {
      return this.failReading(27);
    }
    if (rsv1 && (opcode === 1 || opcode === 2) && !this.deflate)
      return this.failReading(22);
    if (masked)
      return this.failReading(25);
    if (rsv23 || (rsv1 && !isData))
      return this.failReading(27);
    if (!isData) {
      offset += 2;
      if (short > 125 || (opcode === 8 && short === 1))
        return this.failReading(21);
      this.control = opcode;
      this.remaining = short;
      this.controlParts = [];
      if (short === 0)
        this.finishControl(bufferAllocUnsafe(0));
      continue;
    }
    var header = short === 126 ? 4 : short === 127 ? 10 : 2;
    if (length - offset < header) {
      this.leftover = bufferFrom(chunk.subarray(offset));
      return;
    }
    var payloadLength = short;
    if (short === 126) {
      payloadLength = (chunk[offset + 2] << 8) | chunk[offset + 3];
    } else if (short === 127) {
      payloadLength = chunk.readUInt32BE(offset + 2) * 4294967296 + chunk.readUInt32BE(offset + 6);
    }
    offset += header;
    if (short >= 126 && payloadLength === 0)
      return this.failReading(21);
    if (opcode === 0) {
      this.lastFin = fin;
      this.frameCompressed = this.messageCompressed;
    } else {
      this.lastFin = fin;
      this.messageOpcode = opcode;
      this.frameCompressed = rsv1;
      this.messageCompressed = rsv1;
    }
    this.frameFin = fin;
    if (payloadLength + this.fragmentBytes > MAX_MESSAGE)
      return this.failReading(31);
    this.remaining = payloadLength;
    if (payloadLength === 0)
      this.payload(chunk.subarray(offset, offset), true);
  }
};

Client.prototype.failReading = function (code) {
  this.done = true;
  this.fail(code);
};

// One piece of a data frame's payload; `complete` when it ends the frame.
Client.prototype.payload = function (part, complete) {
  var final = complete && this.frameFin;
  if (!this.frameCompressed) {
    if (final && this.fragmentBytes === 0) {
      this.messageCompressed = false;
      return this.deliver(part, this.messageOpcode);
    }
    if (part.length) {
      this.fragments.push(bufferFrom(part));
      this.fragmentBytes += part.length;
    }
    if (final) {
      var message = this.takeFragments();
      this.messageCompressed = false;
      this.deliver(message, this.messageOpcode);
    }
    return;
  }
  if (part.length) {
    this.fragments.push(bufferFrom(part));
    this.fragmentBytes += part.length;
  }
  if (!final)
    return;
  var input = this.takeFragments();
  this.frameCompressed = this.messageCompressed = false;
  if (!this.deflate)
    return this.failReading(22);
  var output = this.deflate.decompress(input);
  if (output === null)
    return this.failReading(23);
  if (output === false)
    return this.failReading(31);
  this.deliver(output, this.messageOpcode);
};

Client.prototype.takeFragments = function () {
  var fragments = this.fragments, total = this.fragmentBytes;
  this.fragments = [];
  this.fragmentBytes = 0;
  return fragments.length === 1 ? fragments[0] : bufferConcat(fragments, total);
};

Client.prototype.deliver = function (payload, opcode) {
  var owner = this.owner;
  if (!owner) {
    this.clearData();
    return;
  }
  if (opcode === 1) {
    var text;
    try {
      text = utf8Decoder.decode(payload);
    } catch {
      return this.failReading(29);
    }
    owner.didReceiveText(text);
  } else if (opcode === 2) {
    owner.didReceiveBytes(payload, 2);
  } else {
    this.failReading(28);
  }
};

Client.prototype.readControl = function (chunk, offset, length) {
  var take = Math.min(this.remaining, length - offset);
  if (take > 0) {
    this.controlParts.push(bufferFrom(chunk.subarray(offset, offset + take)));
    this.remaining -= take;
    offset += take;
  }
  if (this.remaining === 0)
    this.finishControl(bufferConcat(this.controlParts));
  return offset;
};

Client.prototype.finishControl = function (payload) {
  var opcode = this.control;
  this.control = 0;
  this.controlParts = null;
  if (opcode === 9 || opcode === 10) {
    var owner = this.owner;
    if (owner)
      owner.didReceiveBytes(payload, opcode);
    else
      this.clearData();
    if (opcode === 9) {
      if (this.isOpen()) {
        this.writeRaw(frameOf(payload, 10, false));
      } else {
        this.endedWhileSending();
      }
    }
    return;
  }
  // A close frame: answer it and report it; nothing after it is parsed.
  if (payload.length === 0) {
    this.sendClose(1000, 1005, null);
    this.done = true;
    return;
  }
  var code = (payload[0] << 8) | payload[1];
  var answer = code, report = code;
  if (code < 1000 || (code >= 1004 && code <= 1006) || (code >= 1016 && code <= 2999)) {
    answer = report = 1002;
  } else if (code === 1001) {
    answer = 1000;
  }
  this.sendClose(answer, report, payload.subarray(2));
  this.done = true;
};

// ---- events ----

// The global MessageEvent (the message ports' class), read on the first message; a class of its
// own when the program removed the global before.
var messageEventValue = null;
function MessageEventOf() {
  if (messageEventValue)
    return messageEventValue;
  if (typeof MessageEvent === "function") {
    messageEventValue = MessageEvent;
    return messageEventValue;
  }
  var fallback = class MessageEvent extends EventClass {
    #data;
    #origin;
    #lastEventId;
    #source;
    #ports;
    constructor(type, init) {
      super(type, init);
      init ??= {};
      this.#data = init.data === undefined ? null : init.data;
      this.#origin = init.origin === undefined ? "" : "" + init.origin;
      this.#lastEventId = init.lastEventId === undefined ? "" : "" + init.lastEventId;
      this.#source = init.source === undefined ? null : init.source;
      this.#ports = init.ports === undefined ? [] : [...init.ports];
    }
    get data() { return this.#data; }
    get origin() { return this.#origin; }
    get lastEventId() { return this.#lastEventId; }
    get source() { return this.#source; }
    get ports() { return this.#ports; }
  };
  ObjectDefineProperty(fallback.prototype, Symbol.toStringTag, { value: "MessageEvent", configurable: true });
  messageEventValue = fallback;
  return fallback;
}

class CloseEvent extends EventClass {
  #wasClean;
  #code;
  #reason;
  constructor(type, init = undefined) {
    super(type, init);
    if (init !== undefined && init !== null && typeof init !== "object")
      throw new TypeError("The \"eventInitDict\" argument must be of type object.");
    init ??= {};
    this.#wasClean = !!init.wasClean;
    this.#code = init.code === undefined ? 0 : Number(init.code) & 0xffff;
    this.#reason = init.reason === undefined ? "" : toUSVString(init.reason);
  }
  get wasClean() { return this.#wasClean; }
  get code() { return this.#code; }
  get reason() { return this.#reason; }
}

// ---- the WebSocket object ----

function invalidState() {
  return new DOMExceptionClass("The object is in an invalid state.", "InvalidStateError");
}

// The state of one WebSocket, and the owner the client reports to.
class Record {
  constructor(target) {
    this.target = target;
    this.readyState = CONNECTING;
    this.url = "";
    this.bufferedAmount = 0;
    this.bufferedAmountAfterClose = 0;
    this.binaryType = 2;
    this.protocol = "";
    this.extensions = "";
    this.upgradeClient = null;
    this.client = null;
    this.rejectUnauthorized = true;
    this.handlers = { open: null, message: null, error: null, close: null };
  }
}

Record.prototype.hasListeners = function (type) {
  return listenerCount(this.target, type) > 0;
};

Record.prototype.fire = function (event) {
  ReflectApply(dispatchEvent, this.target, [event]);
};

// Dispatches now when the type has listeners, else in a later task, so listeners added in the
// same turn still see it.
Record.prototype.fireOrQueue = function (type, makeEvent) {
  if (this.hasListeners(type)) {
    this.fire(makeEvent());
    return;
  }
  var record = this;
  setImmediateFunction(function () {
    record.fire(makeEvent());
  });
};

Record.prototype.connectionErrorMessage = function (reason) {
  var text = "WebSocket connection to '" + shownUrl(this.url) + "' failed";
  return reason ? text + ": " + reason : text;
};

Record.prototype.fireConnectionError = function (reason) {
  var message = this.connectionErrorMessage(reason);
  this.fire(new ErrorEventClass("error", { message, error: new Error(message) }));
};

Record.prototype.setProtocol = function (protocol) {
  this.protocol = protocol;
};

Record.prototype.didConnect = function (client, deflate) {
  this.upgradeClient = null;
  if (deflate) {
    var text = "permessage-deflate";
    if (deflate.serverNoContextTakeover)
      text += "; server_no_context_takeover";
    if (deflate.clientNoContextTakeover)
      text += "; client_no_context_takeover";
    if (deflate.serverMaxWindowBits !== 15)
      text += "; server_max_window_bits=" + deflate.serverMaxWindowBits;
    if (deflate.clientMaxWindowBits !== 15)
      text += "; client_max_window_bits=" + deflate.clientMaxWindowBits;
    this.extensions = text;
  }
  this.client = client;
  if (this.readyState === CONNECTING) {
    this.readyState = OPEN;
    this.fireOrQueue("open", function () {
      return new EventClass("open");
    });
  } else if (this.readyState !== CLOSED) {
    this.finishClose(0, "");
  }
};

Record.prototype.didReceiveText = function (text) {
  if (this.readyState !== OPEN)
    return;
  var origin = this.url;
  this.fireOrQueue("message", function () {
    return new (MessageEventOf())("message", { data: text, origin });
  });
};

Record.prototype.didReceiveBytes = function (bytes, opcode) {
  var type = opcode === 10 ? "pong" : opcode === 9 ? "ping" : opcode === 2 ? "message" : null;
  if (!type || this.readyState !== OPEN)
    return;
  var data;
  switch (this.binaryType) {
  case 0:
    data = new BlobClass([bytes]);
    break;
  case 1:
    data = new Uint8Array(bytes).buffer;
    break;
  default:
    data = bufferFrom(bytes);
    break;
  }
  var origin = this.url;
  this.fireOrQueue(type, function () {
    return new (MessageEventOf())(type, { data, origin });
  });
};

Record.prototype.didClose = function (code, reason) {
  if (this.readyState !== CLOSED)
    this.readyState = CLOSING;
  this.finishClose(code, reason);
};

Record.prototype.finishClose = function (code, reason) {
  if (!this.client)
    return;
  var wasClean = this.readyState === CLOSING && code !== 0;
  this.readyState = CLOSED;
  this.bufferedAmount = 0;
  this.client = null;
  this.upgradeClient = null;
  this.fireOrQueue("close", function () {
    return new CloseEvent("close", { wasClean, code, reason });
  });
};

Record.prototype.didAbruptClose = function (code) {
  if (this.readyState === CLOSED)
    return;
  this.upgradeClient = null;
  this.client = null;
  var failure = FAILURES[code];
  if (!failure)
    return;
  var old = this.readyState;
  this.readyState = CLOSED;
  if (failure[3] && old === CONNECTING)
    this.fireConnectionError(failure[0]);
  this.fire(new CloseEvent("close", { wasClean: failure[2], code: failure[1], reason: failure[0] }));
};

Record.prototype.send = function (payload, opcode) {
  // payload: a string, bytes (Uint8Array) or null for an empty one.
  if (this.readyState === CONNECTING)
    throw invalidState();
  if (this.readyState === OPEN) {
    var client = this.client;
    if (typeof payload === "string")
      client.sendText(payload, opcode);
    else
      client.sendBytes(payload || EMPTY, opcode);
    return;
  }
  if (payload === null)
    return;
  var length = typeof payload === "string" ? Buffer.byteLength(payload, "utf8") : payload.length;
  var total = this.bufferedAmountAfterClose + length;
  total += length < 126 ? 6 : length < 65536 ? 8 : 14;
  this.bufferedAmountAfterClose = Math.min(total, 4294967295);
};

var EMPTY = new Uint8Array(0);

Record.prototype.close = function (code, reason) {
  var hasCode = code !== undefined;
  if (!hasCode)
    code = 1000;
  if (hasCode && code !== 1000 && reason !== undefined && reason.length > 123)
    throw new SyntaxError("WebSocket close message is too long.");
  if (this.readyState === CLOSING || this.readyState === CLOSED)
    return;
  if (this.readyState === CONNECTING) {
    this.cancelConnecting();
    return;
  }
  this.readyState = CLOSING;
  var client = this.client;
  client.close(code, reason === undefined ? "" : reason);
};

Record.prototype.cancelConnecting = function () {
  this.readyState = CLOSING;
  var upgrade = this.upgradeClient;
  if (upgrade) {
    this.upgradeClient = null;
    upgrade.cancel();
  }
  var record = this;
  setImmediateFunction(function () {
    if (record.readyState === CLOSED)
      return;
    record.readyState = CLOSED;
    record.fireConnectionError("WebSocket is closed before the connection is established");
    record.fire(new CloseEvent("close", { wasClean: false, code: 1006, reason: "WebSocket is closed before the connection is established" }));
  });
};

Record.prototype.terminate = function () {
  if (this.readyState === CLOSING || this.readyState === CLOSED)
    return;
  if (this.readyState === CONNECTING) {
    this.cancelConnecting();
    return;
  }
  this.readyState = CLOSING;
  var client = this.client;
  client.terminate();
  client.takeOwner();
  this.didAbruptClose(18);
};

function parseProxy(proxyUrl, proxyHeaders) {
  if (proxyUrl === undefined || proxyUrl === null || proxyUrl === "")
    return null;
  var url;
  try {
    url = new URLClass(proxyUrl);
  } catch {
    throw new SyntaxError("Invalid proxy URL: " + proxyUrl);
  }
  var isHTTPS = lower(url.protocol) === "https:";
  var headers = [];
  if (proxyHeaders !== undefined) {
    try {
      headers = [...new (HeadersClassOf())(proxyHeaders)];
    } catch {
      headers = [];
    }
  }
  return {
    host: url.hostname,
    port: url.port ? +url.port : isHTTPS ? 443 : 80,
    authorization: basicCredentials(url),
    headers,
    isHTTPS,
  };
}

var SCHEMES = {
  "ws:": [false, false], "wss:": [true, false], "http:": [false, false], "https:": [true, false],
  "ws+unix:": [false, true], "wss+unix:": [true, true],
};

function connect(record, urlString, protocols, headersInit, proxy, tls, offerDeflate) {
  var url;
  function failed(message) {
    record.readyState = CLOSED;
    throw new SyntaxError(message);
  }
  try {
    url = new URLClass(urlString);
  } catch {
    record.url = urlString;
    failed("Invalid url for WebSocket " + shownUrl(urlString));
  }
  record.url = url.href;
  var scheme = SCHEMES[lower(url.protocol)];
  if (!scheme)
    failed("Wrong url scheme for WebSocket " + shownUrl(record.url));
  if (url.hash || record.url.endsWith("#"))
    failed("URL has fragment component " + shownUrl(record.url));
  for (var i = 0; i < protocols.length; i++) {
    var p = protocols[i];
    var good = p.length > 0;
    for (var j = 0; good && j < p.length; j++)
      good = isTokenCode(p.charCodeAt(j));
    if (!good)
      failed("Wrong protocol for WebSocket '" + encodeProtocolString(p) + "'");
  }
  for (var i = 0; i < protocols.length; i++) {
    if (protocols.indexOf(protocols[i]) < i)
      failed("WebSocket protocols contain duplicates:" + encodeProtocolString(protocols[i]) + "'");
  }
  var joined = protocols.join(", ");
  var secure = scheme[0];
  var host = url.hostname;
  var resource = (url.pathname || "/") + url.search;
  var unixPath = null;
  if (scheme[1]) {
    var path = decodeURIComponent(url.pathname);
    var missing = "Invalid url for WebSocket " + shownUrl(record.url) + " (missing unix socket path)";
    if (!path)
      failed(missing);
    var colon = path.indexOf(":");
    if (colon >= 0) {
      unixPath = path.slice(0, colon);
      var rest = path.slice(colon + 1);
      resource = rest === "" ? "/" + url.search : rest[0] === "/" ? rest + url.search : "/" + rest + url.search;
    } else {
      unixPath = path;
      resource = "/" + url.search;
    }
    if (!unixPath)
      failed(missing);
    if (!host)
      host = "localhost";
    proxy = null;
  }
  var port = url.port ? +url.port : secure ? 443 : 80;
  var headers;
  try {
    headers = headersInit === undefined ? [] : [...new (HeadersClassOf())(headersInit)];
  } catch (error) {
    record.readyState = CLOSED;
    throw error;
  }
  if (proxy) {
    var lowerHost = lower(host);
    var hostWithPort = url.port ? lowerHost + ":" + url.port : lowerHost;
    if (isProxyBypassed(host, hostWithPort))
      proxy = null;
  }
  var authorization = basicCredentials(url);

  // The first hop: the proxy when there is one, else the target.
  var request = buildUpgradeRequest(resource, secure, host, port, joined, headers, authorization, offerDeflate);
  var hopSecure = proxy ? proxy.isHTTPS : secure;
  var options = {};
  if (unixPath !== null) {
    options.unix = unixPath;
  } else {
    var hopHost = proxy ? proxy.host : host;
    if (hopHost.length >= 2 && hopHost[0] === "[" && hopHost[hopHost.length - 1] === "]")
      hopHost = hopHost.slice(1, -1);
    options.hostname = hopHost;
    options.port = proxy ? proxy.port : port;
  }
  var client = new Client(record, options);
  if (hopSecure) {
    var tlsOptions = {};
    if (tls && typeof tls === "object") {
      var keys = ObjectKeys(tls);
      for (var i = 0; i < keys.length; i++)
        tlsOptions[keys[i]] = tls[keys[i]];
    }
    tlsOptions.rejectUnauthorized = false;
    tlsOptions.serverName ??= proxy ? proxy.host : host;
    options.tls = tlsOptions;
    client.tls = true;
  }
  var offered = new Set();
  var protocolText = joined;
  for (var i = 0; i < headers.length; i++) {
    if (lower(headers[i][0]) === "sec-websocket-protocol") {
      protocolText = headers[i][1];
      break;
    }
  }
  var tokens = trimSpaceTab(protocolText).split(",");
  for (var i = 0; i < tokens.length; i++) {
    var token = trimSpaceTab(tokens[i]);
    if (token)
      offered.add(token);
  }
  client.offered = offered;
  client.accept = request.accept;
  client.offerDeflate = offerDeflate;
  var target = { request: request.request, connectRequest: null };
  if (proxy) {
    target.connectRequest = buildConnectRequest(host, port, proxy.authorization, proxy.headers);
    client.proxy = { request: request.request, secure };
    if (secure) {
      client.tunnel = { proxyHost: options.hostname, proxyPort: options.port, proxySecure: proxy.isHTTPS, host, tls };
      client.tls = false;
    }
  }
  if (!client.start(target)) {
    record.readyState = CLOSED;
    setImmediateFunction(function () {
      var message = record.connectionErrorMessage("Failed to connect");
      record.fire(new ErrorEventClass("error", { message, error: new Error(message) }));
      record.fire(new CloseEvent("close", { wasClean: false, code: 1006, reason: message }));
    });
    return;
  }
  record.upgradeClient = client;
}

function thisError(method) {
  return typeErrorWithCode("Can only call WebSocket." + method + " on instances of WebSocket", "ERR_INVALID_THIS");
}

// The payload of send, ping and pong: a string, bytes, or a Blob.
function payloadOf(data, method) {
  if (data instanceof ArrayBuffer) {
    if (data.resizable)
      throw typeErrorWithCode("Argument 1 ('data') to WebSocket." + method + " must be an instance of ArrayBuffer", "ERR_INVALID_ARG_TYPE");
    return new Uint8Array(data);
  }
  if (typeof SharedArrayBuffer === "function" && data instanceof SharedArrayBuffer)
    throw typeErrorWithCode("Argument 1 ('data') to WebSocket." + method + " must be an instance of ArrayBuffer", "ERR_INVALID_ARG_TYPE");
  if (isArrayBufferView(data)) {
    var buffer = data.buffer;
    if ((typeof SharedArrayBuffer === "function" && buffer instanceof SharedArrayBuffer) || buffer.resizable)
      throw typeErrorWithCode("Argument 1 ('data') to WebSocket." + method + " must be an instance of ArrayBufferView", "ERR_INVALID_ARG_TYPE");
    return new Uint8Array(buffer, data.byteOffset, data.byteLength);
  }
  if (data instanceof BlobClass)
    return data;
  return toUSVString(data);
}

var blobBytes;
function bytesOfBlob(blob) {
  blobBytes ??= @lazy(undici_binding).blobBytes;
  var bytes = blobBytes(blob);
  return bytes || EMPTY;
}

function toProtocolList(value) {
  if (value === null || typeof value !== "object" && typeof value !== "function")
    throw typeErrorWithCode("Value is not a sequence", "ERR_INVALID_ARG_TYPE");
  var list = [];
  for (var item of value)
    list.push(toUSVString(item));
  return list;
}

function headersInitOf(value) {
  if (value === null || typeof value !== "object" && typeof value !== "function")
    throw new TypeError("Type error");
  var iterator = value[Symbol.iterator];
  if (iterator !== undefined && iterator !== null && typeof iterator !== "function")
    throw new TypeError("Symbol.iterator property should be callable");
  if (iterator === undefined || iterator === null) {
    var record = {};
    var keys = ObjectKeys(value);
    for (var i = 0; i < keys.length; i++)
      record[keys[i]] = "" + value[keys[i]];
    return record;
  }
  var pairs = [];
  for (var item of value) {
    if (item === null || typeof item !== "object" && typeof item !== "function")
      throw typeErrorWithCode("Value is not a sequence", "ERR_INVALID_ARG_TYPE");
    var pair = [];
    for (var part of item)
      pair.push("" + part);
    pairs.push(pair);
  }
  return pairs;
}

class WebSocket extends EventTargetClass {
  #record;

  constructor(url) {
    if (arguments.length === 0)
      throw typeErrorWithCode("Not enough arguments", "ERR_MISSING_ARGS");
    super();
    var urlString = toUSVString(url);
    var second = arguments[1];
    var protocols = [];
    var headersInit = undefined, proxyUrl = undefined, proxyHeaders = undefined, tls = undefined, offerDeflate = true;
    var rejectUnauthorized = undefined;
    if (arguments.length < 2 || second === undefined) {
      // no protocols
    } else if (typeof second === "string") {
      protocols = [second];
    } else if (second !== null && typeof second === "object" && typeof second[Symbol.iterator] === "function") {
      protocols = toProtocolList(second);
    } else if (second !== null && typeof second === "object") {
      if (second.headers !== undefined)
        headersInit = headersInitOf(second.headers);
      if (second.protocols !== undefined) {
        protocols = toProtocolList(second.protocols);
      } else if (second.protocol !== undefined && second.protocol !== null) {
        protocols = [toUSVString(second.protocol)];
      }
      var tlsOption = second.tls;
      if (tlsOption !== null && typeof tlsOption === "object") {
        tls = tlsOption;
        if (tlsOption.rejectUnauthorized === true || tlsOption.rejectUnauthorized === false)
          rejectUnauthorized = tlsOption.rejectUnauthorized;
      }
      if ("perMessageDeflate" in second)
        offerDeflate = !!second.perMessageDeflate;
      var proxy = second.proxy;
      if (typeof proxy === "string") {
        proxyUrl = proxy;
      } else if (proxy !== null && typeof proxy === "object") {
        proxyUrl = proxy.url === undefined ? undefined : "" + proxy.url;
        if (proxy.headers !== undefined)
          proxyHeaders = proxy.headers instanceof HeadersClassOf() ? [...proxy.headers] : headersInitOf(proxy.headers);
      }
    } else {
      throw new TypeError("Type error");
    }
    var proxyConfig = parseProxy(proxyUrl, proxyHeaders);
    var record = new Record(this);
    record.rejectUnauthorized = rejectUnauthorized === undefined ? defaultRejectUnauthorized() : rejectUnauthorized;
    connect(record, urlString, protocols, headersInit, proxyConfig, tls, offerDeflate);
    this.#record = record;
  }

  get URL() {
    if (!(#record in this))
      throw thisError("URL");
    return this.#record.url;
  }

  get url() {
    if (!(#record in this))
      throw thisError("url");
    return this.#record.url;
  }

  get readyState() {
    if (!(#record in this))
      throw thisError("readyState");
    return this.#record.readyState;
  }

  get bufferedAmount() {
    if (!(#record in this))
      throw thisError("bufferedAmount");
    var record = this.#record;
    return Math.min(record.bufferedAmount + record.bufferedAmountAfterClose, 4294967295);
  }

  get onopen() { return handlerOf(this, "open"); }
  set onopen(value) { setHandler(this, "open", value); }
  get onmessage() { return handlerOf(this, "message"); }
  set onmessage(value) { setHandler(this, "message", value); }
  get onerror() { return handlerOf(this, "error"); }
  set onerror(value) { setHandler(this, "error", value); }
  get onclose() { return handlerOf(this, "close"); }
  set onclose(value) { setHandler(this, "close", value); }

  get protocol() {
    if (!(#record in this))
      throw thisError("protocol");
    return this.#record.protocol;
  }

  get extensions() {
    if (!(#record in this))
      throw thisError("extensions");
    return this.#record.extensions;
  }

  get binaryType() {
    if (!(#record in this))
      throw thisError("binaryType");
    return BINARY_TYPES[this.#record.binaryType] ?? "";
  }

  set binaryType(value) {
    if (!(#record in this))
      throw thisError("binaryType");
    var text = "" + value;
    var index = BINARY_TYPES.indexOf(text);
    if (index < 0)
      throw new SyntaxError("'" + text + "' is not a valid value for binaryType; binaryType remains unchanged.");
    this.#record.binaryType = index;
  }

  send(data) {
    if (!(#record in this))
      throw thisError("send");
    if (arguments.length === 0)
      throw typeErrorWithCode("Not enough arguments", "ERR_MISSING_ARGS");
    var payload = payloadOf(data, "send");
    var record = this.#record;
    if (payload instanceof BlobClass) {
      if (record.readyState === CONNECTING)
        throw invalidState();
      if (record.readyState === OPEN)
        record.send(bytesOfBlob(payload), 2);
      return;
    }
    record.send(payload, typeof payload === "string" ? 1 : 2);
  }

  close() {
    if (!(#record in this))
      throw thisError("close");
    var code = undefined, reason = undefined;
    if (arguments.length > 0 && arguments[0] !== undefined) {
      var number = +arguments[0];
      if (number !== number) {
        code = 0;
      } else {
        number = Math.min(Math.max(number, 0), 65535);
        var floor = Math.floor(number), fraction = number - floor;
        code = fraction > 0.5 || (fraction === 0.5 && floor % 2 === 1) ? floor + 1 : floor;
      }
    }
    if (arguments.length > 1 && arguments[1] !== undefined)
      reason = toUSVString(arguments[1]);
    this.#record.close(code, reason);
  }

  ping(data) {
    if (!(#record in this))
      throw thisError("ping");
    controlSend(this.#record, arguments, 9, "ping");
  }

  pong(data) {
    if (!(#record in this))
      throw thisError("pong");
    controlSend(this.#record, arguments, 10, "pong");
  }

  terminate() {
    if (!(#record in this))
      throw thisError("terminate");
    this.#record.terminate();
  }

  static recordOf(target) {
    return #record in target ? target.#record : null;
  }
}

var recordOf = WebSocket.recordOf;
delete WebSocket.recordOf;

function controlSend(record, args, opcode, method) {
  if (args.length === 0) {
    record.send(null, opcode);
    return;
  }
  var payload = payloadOf(args[0], method);
  if (payload instanceof BlobClass) {
    if (record.readyState === CONNECTING)
      throw invalidState();
    if (record.readyState === OPEN)
      record.send(bytesOfBlob(payload), opcode);
    return;
  }
  record.send(payload, opcode);
}

function handlerOf(target, type) {
  var record = recordOf(target);
  if (!record)
    throw thisError("on" + type);
  var handler = record.handlers[type];
  return handler ? handler.callback : null;
}

// Event handler attributes: one listener per type, added where the first handler was set.
function setHandler(target, type, value) {
  var record = recordOf(target);
  if (!record)
    throw thisError("on" + type);
  var callback = typeof value === "function" || (value !== null && typeof value === "object") ? value : null;
  var handler = record.handlers[type];
  if (callback === null) {
    if (handler) {
      ReflectApply(removeEventListener, target, [type, handler.listener]);
      record.handlers[type] = null;
    }
    return;
  }
  if (handler) {
    handler.callback = callback;
    return;
  }
  handler = { callback, listener: null };
  handler.listener = function (event) {
    var current = handler.callback;
    if (typeof current === "function")
      return ReflectApply(current, this, [event]);
  };
  record.handlers[type] = handler;
  ReflectApply(addEventListener, target, [type, handler.listener]);
}

(function () {
  var prototype = WebSocket.prototype;
  var names = ["url", "readyState", "bufferedAmount", "onopen", "onmessage", "onerror", "onclose", "protocol",
    "extensions", "binaryType", "send", "close", "ping", "pong", "terminate"];
  for (var i = 0; i < names.length; i++) {
    var descriptor = ObjectGetOwnPropertyDescriptor(prototype, names[i]);
    descriptor.enumerable = true;
    ObjectDefineProperty(prototype, names[i], descriptor);
  }
  ObjectDefineProperty(prototype, Symbol.toStringTag, { value: "WebSocket", configurable: true });
  ObjectDefineProperty(CloseEvent.prototype, Symbol.toStringTag, { value: "CloseEvent", configurable: true });
  var constants = ["CONNECTING", "OPEN", "CLOSING", "CLOSED"];
  for (var i = 0; i < constants.length; i++) {
    ObjectDefineProperty(WebSocket, constants[i], { value: i, writable: false, enumerable: true, configurable: false });
    ObjectDefineProperty(prototype, constants[i], { value: i, writable: false, enumerable: true, configurable: false });
  }
})();

export default { WebSocket, CloseEvent };
