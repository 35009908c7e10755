// internal:debugger: the transports between inspector front ends and the debugged thread. It runs
// on the "Debugger" thread only, where the native side calls the default export once per inspector
// URL with three natives: createBackend opens a connection to the debugged thread's inspector,
// send hands it protocol messages and disconnect ends it. The module listens (a WebSocket server on
// TCP or a Unix socket, with /json/version) or connects out (a Unix socket, TCP or an inherited
// descriptor, each message framed by its 4-byte big-endian byte length).

var defaultHost = "localhost";
var defaultPort = 6499;
// The hosted front end the banner links to; its origin may connect like a local page.
var frontEndBase = "https://debug.kiv.sh/";
var frontEndOrigin = new URL(frontEndBase).origin;

function colours() {
  return Kiv.enableANSIColors;
}

function dim(text) {
  return colours() ? "\x1b[2m" + text + "\x1b[22m" : text;
}

function link(url) {
  return colours() ? "\x1b[1m\x1b]8;;" + url + "\x1b\\" + url + "\x1b]8;;\x1b\\\x1b[22m" : url;
}

function backgroundReset() {
  return colours() ? "\x1b[49m" : "";
}

function ruleLine() {
  return dim("--------------------- Kiv Inspector ---------------------") + backgroundReset() + "\n";
}

function printError(text) {
  Kiv.write(Kiv.stderr, text);
}

// What the transports opened, so that node:inspector's close() ends every one of them.
var openServers = [];
var openSockets = new Set();

// The script's view of one native connection.
function makeBackend(native, send, close) {
  return {
    write(message) {
      send.@call(native, message);
      return true;
    },
    close() {
      close.@call(native);
    },
  };
}

// Messages the socket refuses wait here, in order, until it drains.
function makeBufferedWriter(ws) {
  var pending = [];
  var draining = false;
  return {
    write(message) {
      if (!draining && pending.length === 0 && ws.sendText(message) > 0)
        return true;
      pending.push(message);
      return true;
    },
    drain() {
      draining = true;
      var sent = 0;
      while (sent < pending.length && ws.sendText(pending[sent]) > 0)
        sent++;
      pending.splice(0, sent);
      draining = false;
    },
    close() {
      pending.length = 0;
      ws.close();
    },
  };
}

var lengthBytes = new Uint8Array(4);
var lengthView = new DataView(lengthBytes.buffer);

// Length-prefixed framing over a byte stream; `deliver` gets one string or an array of strings.
function makeFramer(deliver) {
  var buffered = null;
  return {
    read(chunk) {
      var bytes = buffered ? Buffer.concat([buffered, chunk]) : Buffer.from(chunk);
      var offset = 0;
      var messages = [];
      while (bytes.length - offset >= 4) {
        var length = bytes.readUInt32BE(offset);
        if (bytes.length - offset - 4 < length)
          break;
        messages.push(bytes.toString("utf8", offset + 4, offset + 4 + length));
        offset += 4 + length;
      }
      buffered = offset < bytes.length ? bytes.subarray(offset) : null;
      if (messages.length === 1)
        deliver(messages[0]);
      else if (messages.length > 1)
        deliver(messages);
    },
    write(socket, message) {
      var body = Buffer.from(message, "utf8");
      lengthView.setUint32(0, body.length, false);
      socket.write(lengthBytes);
      socket.write(body);
    },
    reset() {
      buffered = null;
    },
  };
}

function isLoopbackHost(hostname) {
  if (hostname === "localhost" || hostname === "[::1]")
    return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(hostname);
}

function originAllowed(origin) {
  if (origin === null)
    return true;
  var url;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:")
    return true;
  if (url.origin === frontEndOrigin)
    return true;
  return isLoopbackHost(url.hostname);
}

// "9229", "0.0.0.0:9229/abc", "[::1]:9229", "/path" or a ws:// URL.
function parseListenUrl(text) {
  if (text.startsWith("ws://") || text.startsWith("ws+unix://"))
    return new URL(text);
  var url = new URL("ws://" + defaultHost + ":" + defaultPort + "/" + crypto.randomUUID());
  var pieces = text.match(/\[[a-z0-9:]+\]|[^:]+/gi) || [];
  for (var piece of pieces) {
    if (/^\d+$/.test(piece)) {
      url.port = piece;
    } else if (piece.startsWith("[")) {
      url.hostname = piece;
    } else if (piece.startsWith("/")) {
      url.pathname = piece;
    } else {
      var parts = piece.split("/");
      if (/^\d+$/.test(parts[0]))
        url.port = parts[0];
      else
        url.hostname = parts[0];
      if (parts.length > 1)
        url.pathname = "/" + parts.slice(1).join("/");
    }
  }
  return url;
}

function versionAnswer() {
  return Response.json({
    "Protocol-Version": "1.3",
    "Browser": "Kiv",
    "User-Agent": typeof navigator === "object" ? navigator.userAgent : "Kiv/" + Kiv.version,
    "WebKit-Version": process.versions.webkit,
    "Kiv-Version": Kiv.version,
    "Kiv-Revision": Kiv.revision,
  });
}

function listen(url, executionContextId, createBackend, send, close) {
  var isUnix = url.protocol === "ws+unix:";
  if (url.protocol !== "ws:" && url.protocol !== "wss:" && url.protocol !== "ws+tcp:" && !isUnix)
    throw new TypeError("Unsupported protocol: '" + url.protocol + "' (expected 'ws:' or 'ws+unix:')");
  var options = {
    fetch(request, server) {
      if (request.method !== "GET")
        return new Response(null, { status: 405 });
      var path = new URL(request.url).pathname;
      if (path === "/json/version")
        return versionAnswer();
      if (!isUnix && path !== url.pathname)
        return new Response(null, { status: 404 });
      if (!originAllowed(request.headers.get("origin")))
        return new Response(null, { status: 403 });
      var refEventLoop = request.headers.get("ref-event-loop") === "0";
      if (server.upgrade(request, { data: { refEventLoop, client: null, backend: null } }))
        return;
      return new Response(null, { status: 426, headers: { "Upgrade": "websocket" } });
    },
    websocket: {
      idleTimeout: 0,
      closeOnBackpressureLimit: false,
      open(ws) {
        openSockets.add(ws);
        var client = makeBufferedWriter(ws);
        ws.data.client = client;
        var native = createBackend(executionContextId, ws.data.refEventLoop, function () {
          for (var i = 0; i < arguments.length; i++)
            client.write(arguments[i]);
        });
        ws.data.backend = native ? makeBackend(native, send, close) : null;
        if (!ws.data.backend)
          ws.close();
      },
      message(ws, message) {
        var backend = ws.data.backend;
        if (!backend)
          return;
        if (typeof message === "string") {
          backend.write(message);
          return;
        }
        console.error("Unexpected binary message: " + Buffer.from(message).toString());
        backend.close();
        ws.data.backend = null;
        ws.close();
      },
      drain(ws) {
        ws.data.client?.drain();
      },
      close(ws) {
        openSockets.delete(ws);
        ws.data.backend?.close();
        ws.data.backend = null;
      },
    },
  };
  if (isUnix) {
    options.unix = decodeURIComponent(url.pathname);
  } else {
    options.hostname = url.hostname.startsWith("[") ? url.hostname.slice(1, -1) : url.hostname;
    options.port = url.port === "" ? 0 : Number(url.port);
  }
  var server = Kiv.serve(options);
  openServers.push(server);
  if (!isUnix) {
    url.hostname = server.hostname.includes(":") ? "[" + server.hostname + "]" : server.hostname;
    url.port = String(server.port);
  }
  return url;
}

// An outgoing connection over a socket; `refEventLoop` true leaves the debugged loop free to end.
function connectOut(connectOptions, executionContextId, createBackend, send, close, refEventLoop) {
  var opened = false;
  connectOptions.socket = {
    open(socket) {
      opened = true;
      var backend;
      var framer = makeFramer(function (messages) {
        backend.write(messages);
      });
      var native = createBackend(executionContextId, refEventLoop, function () {
        for (var i = 0; i < arguments.length; i++)
          framer.write(socket, arguments[i]);
      });
      backend = makeBackend(native, send, close);
      socket.data = { framer, backend };
      openSockets.add(socket);
      socket.ref();
    },
    data(socket, chunk) {
      if (!socket.data) {
        socket.terminate();
        return;
      }
      socket.data.framer.read(chunk);
    },
    drain() {},
    close(socket) {
      openSockets.delete(socket);
      if (!socket.data)
        return;
      socket.data.backend.close();
      socket.data.framer.reset();
    },
    connectError() {
      failConnection();
    },
    error() {},
  };
  function failConnection() {
    if (opened)
      return;
    opened = true;
    var native = createBackend(executionContextId, refEventLoop, function () {});
    if (native)
      close.@call(native);
  }
  var connecting = Kiv.connect(connectOptions);
  if (connecting && typeof connecting.then === "function")
    connecting.then(undefined, failConnection);
}

function unixPathOf(url) {
  if (url.startsWith("unix://%2F"))
    return decodeURIComponent(url.slice(7));
  return url;
}

function hostAndPort(url) {
  var options = { hostname: url.hostname };
  if (url.port !== "" && url.port !== "0")
    options.port = Number(url.port);
  return options;
}

// Connects out or listens; the listening URL, or undefined when connected out.
function createDebugger(url, executionContextId, createBackend, send, close) {
  try {
    if (url.startsWith("unix://")) {
      connectOut({ unix: unixPathOf(url) }, executionContextId, createBackend, send, close, false);
      return;
    }
    if (url.startsWith("fd://") || url.startsWith("fd:")) {
      connectOut({ fd: Number(url.slice(url.startsWith("fd://") ? 5 : 3)) }, executionContextId, createBackend, send, close, false);
      return;
    }
    if (url.startsWith("unix:")) {
      connectOut({ unix: url.slice(5) }, executionContextId, createBackend, send, close, false);
      return;
    }
    if (url.startsWith("tcp://")) {
      connectOut(hostAndPort(new URL(url)), executionContextId, createBackend, send, close, false);
      return;
    }
    return listen(parseListenUrl(url), executionContextId, createBackend, send, close);
  } catch (error) {
    console.error(error);
    throw error;
  }
}

function connectToServer(url, executionContextId, createBackend, send, close) {
  var options;
  if (url.startsWith("unix:")) {
    var path = unixPathOf(url);
    options = { unix: path.startsWith("unix://") ? path.slice(7) : path.slice(5) };
  } else if (url.startsWith("tcp:")) {
    var parsed;
    try {
      parsed = new URL(url);
    } catch {
      printError("Invalid tcp: URL:" + url + "\n");
      process.exit(1);
    }
    options = hostAndPort(parsed);
  } else if (url.startsWith("/")) {
    options = { unix: url };
  } else if (url.startsWith("fd:")) {
    options = { fd: Number(url.slice(3)) };
  } else {
    return;
  }
  connectOut(options, executionContextId, createBackend, send, close, true);
}

function notifyStarted() {
  var target = process.env.KIV_INSPECT_NOTIFY;
  if (!target)
    return;
  process.env.KIV_INSPECT_NOTIFY = "";
  var options;
  if (target.startsWith("unix://")) {
    options = { unix: require("node:path").resolve(target.slice(7)) };
  } else {
    try {
      options = hostAndPort(new URL(target));
    } catch {
      return;
    }
  }
  options.socket = {
    open(socket) {
      socket.write("1");
      socket.end();
    },
    data() {},
    error() {},
    connectError() {},
  };
  try {
    var connecting = Kiv.connect(options);
    if (connecting && typeof connecting.then === "function")
      connecting.then(undefined, function () {});
  } catch {}
}

// `fromScript`: node:inspector's open() asks; a listener that cannot start is reported and the
// program goes on, as node's does, instead of ending it.
function start(executionContextId, url, createBackend, send, close, isAutomatic, urlIsServer, fromScript) {
  if (urlIsServer) {
    connectToServer(url, executionContextId, createBackend, send, close);
    return;
  }
  var listening;
  if (fromScript) {
    try {
      listening = listen(parseListenUrl(url), executionContextId, createBackend, send, close);
    } catch (error) {
      printError("Starting inspector on " + url + " failed: " + (error?.message ?? String(error)) + "\n");
      return;
    }
  } else {
    try {
      listening = createDebugger(url, executionContextId, createBackend, send, close);
    } catch (error) {
      printError("Failed to start inspector:\n");
      console.error(error);
      process.exit(1);
    }
  }
  if (!isAutomatic) {
    if (listening && !listening.protocol.includes("unix")) {
      var text = ruleLine() + "Listening:\n  " + dim(listening.href) + "\n";
      if (listening.protocol.includes("ws"))
        text += "Inspect in browser:\n  " + link(frontEndBase + "#" + listening.host + listening.pathname) + "\n";
      printError(text + ruleLine());
    } else if (!listening) {
      printError(ruleLine() + "Listening on " + dim(url) + "\n" + ruleLine());
    }
  }
  notifyStarted();
  // The address node:inspector's url() gives.
  return listening ? listening.href : undefined;
}

// node:inspector's close(): every listener and connection of the transports ends.
start.stopAll = function stopAll() {
  for (var server of openServers.splice(0))
    server.stop(true);
  for (var socket of [...openSockets]) {
    openSockets.delete(socket);
    if (typeof socket.terminate === "function")
      socket.terminate();
    else
      socket.close();
  }
};

export default start
