// node:http2's compatibility pair (Http2ServerRequest, Http2ServerResponse) on a loopback h2c
// server: header rules and their errors, writeHead's forms, end and write after it, the order of
// events, trailers both ways, informational responses, HEAD, CONNECT and Expect, and the socket
// view. Ports are never recorded.
const http2 = require("http2");
const net = require("net");
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };

// One request to a fresh server whose 'request' handler is `handler(req, res, record)`; resolves
// once the client saw the response end (and the promise the handler returned, if any, settled),
// with what it saw (status, chosen header fields, informational statuses, trailers, body).
function exchange(record, handler, { headers = {}, body, trailers, fields = [] } = {}) {
  return new Promise((resolve, reject) => {
    let handled;
    const server = http2.createServer((req, res) => {
      try {
        handled = handler(req, res, record);
      } catch (error) {
        record("handler threw", error);
        res.end();
      }
    });
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
      client.on("error", (error) => record("client error", error));
      client.on("stream", (pushed, head) => {
        record("pushed", head[":path"]);
        pushed.resume();
      });
      const seen = { informational: [], body: "" };
      const request = client.request({ ":path": "/x", ...headers }, { waitForTrailers: trailers !== undefined, endStream: false });
      request.on("error", (error) => record("request error", error));
      request.on("wantTrailers", () => request.sendTrailers(trailers));
      request.on("headers", (head) => seen.informational.push(head[":status"]));
      request.on("continue", () => seen.informational.push("continue"));
      request.on("response", (head) => {
        seen.status = head[":status"];
        seen.fields = fields.map((name) => [name, head[name]]);
      });
      request.on("trailers", (got) => { seen.trailers = { ...got }; });
      request.setEncoding("utf8");
      request.on("data", (chunk) => { seen.body += chunk; });
      request.on("close", () => {
        client.close();
        server.close(() => Promise.resolve(handled).then(() => resolve(seen)));
      });
      request.end(body);
    });
  });
}

rows["Http2ServerResponse#statusCode"] = (record) => exchange(record, (req, res) => {
  record("set", [200, 99, 150, 204.7, "404", 600, -1, 0].map((code) => attempt(() => { res.statusCode = code; return res.statusCode; })));
  res.end();
});

rows["Http2ServerResponse#setHeader"] = (record) => exchange(record, (req, res) => {
  const cases = [["X-Up", "v"], ["x-list", ["a", "b"]], [":path", "/y"], [":status", "201"], [":foo", "x"], ["x-u", undefined],
    ["x-n", null], ["", "v"], ["a b", "v"], ["connection", "close"], [1, "v"]];
  record("set", cases.map(([name, value]) => attempt(() => res.setHeader(name, value))));
  record("headers", res.getHeaders(), res.getHeaderNames(), res.hasHeader("X-UP"), res.getHeader(" x-up "));
  res.end();
}, { fields: ["x-up", "x-list", "connection"] });

rows["Http2ServerResponse#appendHeader"] = (record) => exchange(record, (req, res) => {
  res.appendHeader("x-a", "1");
  res.appendHeader("X-A", ["2", "3"]);
  res.appendHeader("x-a", "4");
  res.setHeader("x-b", "b");
  res.removeHeader("X-B");
  res.removeHeader("date");
  record("after", res.getHeaders(), res.sendDate, attempt(() => res.appendHeader(1, "x")));
  res.end();
}, { fields: ["x-a", "x-b", "date"] });

rows["Http2ServerResponse#writeHead forms"] = (record) => Promise.all([
  exchange(record, (req, res) => { res.setHeader("x-a", "old"); res.writeHead(201, [["x-a", "1"], ["x-a", "2"], ["x-b", "3"]]).end(); }, { fields: ["x-a", "x-b"] }),
  exchange(record, (req, res) => { res.setHeader("x-a", "old"); res.writeHead(202, ["x-a", "1", "x-c", "2"]); res.end(); }, { fields: ["x-a", "x-c"] }),
  exchange(record, (req, res) => { record("odd", attempt(() => res.writeHead(203, ["x-a", "1", "x-c"]))); res.end(); }, { fields: ["x-a"] }),
  exchange(record, (req, res) => { res.setHeader("x-a", "old"); res.writeHead(204, { "X-A": "new", "x-d": "d" }); res.end(); }, { fields: ["x-a", "x-d"] }),
  exchange(record, (req, res) => {
    res.writeHead(205);
    record("again", attempt(() => res.writeHead(200)), attempt(() => res.setHeader("x", "y")), attempt(() => res.removeHeader("x")));
    record("sent", res.headersSent, !!res._header);
    res.end();
  }),
]);

rows["Http2ServerResponse#end"] = (record) => exchange(record, (req, res) => {
  res.on("finish", () => record("finish", res.finished, res.writableEnded, res.socket));
  res.on("close", () => record("close"));
  req.on("close", () => record("request close", req.complete, req.aborted));
  record("before", res.finished, res.writableEnded, res.headersSent);
  res.write("a");
  res.end("b", () => record("end callback"));
  record("after", res.finished, res.writableEnded);
  res.end(() => record("second end callback"));
  record("write after end", res.write("c", (error) => record("write callback", error)));
});

rows["Http2ServerRequest#trailers"] = (record) => exchange(record, (req, res) => {
  let body = "";
  req.setEncoding("utf8");
  req.on("data", (chunk) => { body += chunk; });
  req.on("end", () => {
    record("request", body, { ...req.trailers }, req.rawTrailers, req.complete);
    res.setTrailer("X-Sum", String(body.length));
    res.addTrailers({ "x-more": "m" });
    record("bad trailer", attempt(() => res.setTrailer(":status", "1")), attempt(() => res.setTrailer("x-u", undefined)));
    res.end("ok");
  });
}, { headers: { ":method": "POST" }, body: "hello", trailers: { "x-t": "t" } });

rows["Http2ServerRequest facts"] = (record) => exchange(record, (req, res) => {
  record("facts", req.method, req.url, req.authority === `127.0.0.1:${req.socket.localPort}`, req.scheme, req.httpVersion,
    req.httpVersionMajor, req.httpVersionMinor, req.headers["x-h"], req.rawHeaders.includes("x-h"), req.stream === res.stream, res.req === req);
  record("method", attempt(() => { req.method = " "; }), attempt(() => { req.method = 5; }), attempt(() => { req.method = "PUT"; return req.method; }));
  req.url = "/rewritten";
  record("url", req.url, req.headers[":path"]);
  res.end();
}, { headers: { "x-h": "h" } });

rows["Http2ServerRequest#socket"] = (record) => exchange(record, (req, res) => {
  const socket = req.socket;
  record("view", socket === req.connection, socket === res.socket, socket instanceof net.Socket, typeof socket.remoteAddress,
    socket.writable, socket.readable, socket.destroyed, "remotePort" in socket, typeof socket.setTimeout);
  record("refused", ["write", "read", "pause", "resume"].map((name) => attempt(() => socket[name])), attempt(() => { socket.write = 1; }));
  socket.someFact = 7;
  record("set", socket.someFact);
  res.on("finish", () => record("after finish", res.socket, req.socket === socket));
  res.end();
});

rows["Http2ServerResponse#writeEarlyHints"] = (record) => exchange(record, (req, res) => {
  record("hints", res.writeEarlyHints({ link: "</style.css>; rel=preload; as=style", "x-hint": "h" }), res.writeContinue());
  record("bad", attempt(() => res.writeEarlyHints("x")), attempt(() => res.writeEarlyHints({ link: "no brackets" })));
  res.end();
  record("after", res.writeContinue(), res.writeEarlyHints({ link: "</a>; rel=preload" }));
});

rows["Http2ServerResponse HEAD"] = (record) => exchange(record, (req, res) => {
  res.on("finish", () => record("finish"));
  res.on("close", () => record("close"));
  res.writeHead(200, { "x-h": "1" });
  return new Promise((resolve) => setTimeout(() => {
    record("before end", res.finished);
    res.end("not sent", () => record("end callback"));
    setTimeout(resolve, 10);
  }, 20));
}, { headers: { ":method": "HEAD" }, fields: ["x-h"] });

rows["Http2ServerResponse createPushResponse"] = (record) => exchange(record, (req, res) => {
  record("bad", attempt(() => res.createPushResponse({ ":path": "/p" })));
  res.createPushResponse({ ":path": "/pushed" }, (error, pushed) => {
    record("push", error, pushed && pushed.constructor.name);
    pushed.end("p");
    res.end();
  });
});

// The dispatch of requests that the 'request' event does not take as they are.
rows["Http2Server expect and connect"] = (record) => Promise.all([
  exchange(record, (req, res) => { record("continue handler", req.headers.expect); res.end("ok"); }, { headers: { ":method": "POST", expect: "100-continue" }, body: "b" }),
  exchange(record, () => record("never"), { headers: { expect: "something" } }),
  new Promise((resolve) => {
    const server = http2.createServer(() => record("never"));
    server.listen(0, "127.0.0.1", () => {
      const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
      const request = client.request({ ":method": "CONNECT", ":authority": "example.com:443" });
      request.on("response", (head) => record("connect", head[":status"]));
      request.on("error", (error) => record("connect error", error.code));
      request.resume();
      request.end();
      request.on("close", () => { client.close(); server.close(() => resolve()); });
    });
  }),
]);

// Header names are case-insensitive: a Content-Length the caller gave is the response's only one.
rows["ServerHttp2Stream#respondWithFD{Content-Length}"] = (record) => {
  const fs = require("fs");
  const file = require("path").join(fs.mkdtempSync(require("path").join(require("os").tmpdir(), "respond-fd-")), "body.txt");
  fs.writeFileSync(file, "hello");
  const fd = fs.openSync(file, "r");
  return exchange(record, (req, res) => new Promise((resolve) => {
    res.stream.on("close", () => { fs.closeSync(fd); fs.rmSync(require("path").dirname(file), { recursive: true }); resolve(); });
    res.stream.respondWithFD(fd, { "Content-Length": "5", "Content-Type": "text/plain" });
  }), { fields: ["content-length", "content-type"] }).then((seen) => [seen.status, seen.fields]);
};

// A file or pipe as a response body, served by `serve(stream, dir)` on a stream server; resolves
// with what the client saw: status, chosen fields, the body's length and hash, its stream's end.
function fileExchange(record, serve, { fields = [], method = "GET", windowSize } = {}) {
  const fs = require("fs");
  const path = require("path");
  const dir = fs.mkdtempSync(path.join(require("os").tmpdir(), "respond-file-"));
  return new Promise((resolve, reject) => {
    const server = http2.createServer();
    let served;
    server.on("stream", (stream) => {
      stream.on("error", (error) => record("stream error", error.code));
      served = serve(stream, dir);
    });
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const client = http2.connect(`http://127.0.0.1:${server.address().port}`,
        windowSize ? { settings: { initialWindowSize: windowSize } } : {});
      client.on("error", (error) => record("client error", error.code));
      const request = client.request({ ":path": "/f", ":method": method });
      const seen = { length: 0 };
      const hash = require("crypto").createHash("sha256");
      request.on("error", (error) => record("request error", error.code));
      request.on("response", (head) => {
        seen.status = head[":status"];
        seen.fields = fields.map((name) => [name, head[name]]);
      });
      request.on("data", (chunk) => { seen.length += chunk.length; hash.update(chunk); });
      request.on("close", () => {
        seen.hash = hash.digest("hex").slice(0, 16);
        seen.rstCode = request.rstCode;
        client.close();
        server.close(() => Promise.resolve(served).then(() => {
          fs.rmSync(dir, { recursive: true });
          resolve(seen);
        }));
      });
      request.end();
    });
  });
}

// Bytes that are the same on every run: byte i is (i * 7 + (i >> 12)) & 255.
function patternBytes(size) {
  const bytes = Buffer.allocUnsafe(size);
  for (let i = 0; i < size; i++)
    bytes[i] = (i * 7 + (i >> 12)) & 255;
  return bytes;
}

// A 20 MB file streams through flow control whole, and the loop stays free while it does: timers
// fire during the send.
rows["ServerHttp2Stream#respondWithFile{large}"] = (record) => {
  let ticks = 0;
  const timer = setInterval(() => ticks++, 1);
  return fileExchange(record, (stream, dir) => {
    const file = require("path").join(dir, "big.bin");
    require("fs").writeFileSync(file, patternBytes(20 * 1024 * 1024));
    ticks = 0;
    return new Promise((resolve) => {
      stream.on("close", resolve);
      stream.respondWithFile(file, { "content-type": "application/octet-stream" });
    });
  }, { fields: ["content-length"] }).then((seen) => {
    clearInterval(timer);
    record("timers fired during the send", ticks > 2);
    return seen;
  });
};

// A pipe has no size: read from its current position (offset -1, or opened by path) its body is
// all a writer sends until it closes, without a Content-Length; a descriptor read at offset 0, the
// default, fails after the head.
rows["ServerHttp2Stream#respondWithFD{pipe}"] = (record) => {
  const fs = require("fs");
  const serve = (options) => (stream, dir) => {
    const fifo = require("path").join(dir, "pipe");
    require("child_process").execFileSync("mkfifo", [fifo]);
    const writer = require("child_process").spawn("sh", ["-c", `seq 1 3000 > '${fifo}'`]);
    const exited = new Promise((resolve) => writer.on("exit", resolve));
    if (options === "path") {
      stream.respondWithFile(fifo, { "content-type": "text/plain" });
      return exited;
    }
    const fd = fs.openSync(fifo, "r");
    return new Promise((resolve) => {
      stream.on("close", () => exited.then(() => { fs.closeSync(fd); resolve(); }));
      stream.respondWithFD(fd, { "content-type": "text/plain" }, options);
    });
  };
  const fields = ["content-length", "content-type"];
  return fileExchange(record, serve({ offset: -1 }), { fields })
    .then((sequential) => fileExchange(record, serve({}), { fields }).then((positioned) =>
      fileExchange(record, serve("path"), { fields }).then((byPath) => [sequential, positioned, byPath])));
};

// offset and length pick a window of a file, by descriptor and by path; a length past the end
// stops at it. Only a file sent by path gets a Content-Length.
rows["ServerHttp2Stream#respondWithFD{offset,length}"] = (record) => {
  const fs = require("fs");
  const path = require("path");
  const cases = [["fd", 1000, 5000], ["fd", 70000, undefined], ["file", 3, 100000], ["file", 65530, 20], ["fd", 0, 0]];
  const results = [];
  return cases.reduce((chain, [kind, offset, length]) => chain.then(() => fileExchange(record, (stream, dir) => {
    const file = path.join(dir, "part.bin");
    fs.writeFileSync(file, patternBytes(100000));
    const options = { offset, ...(length !== undefined ? { length } : {}) };
    if (kind === "file") {
      stream.respondWithFile(file, {}, options);
      return;
    }
    const fd = fs.openSync(file, "r");
    return new Promise((resolve) => {
      stream.on("close", () => { fs.closeSync(fd); resolve(); });
      stream.respondWithFD(fd, {}, options);
    });
  }, { fields: ["content-length"] }).then((seen) => {
    const expected = patternBytes(100000).subarray(offset, length !== undefined ? offset + length : undefined);
    results.push([kind, offset, length, seen.fields[0][1], seen.length, seen.hash === require("crypto").createHash("sha256").update(expected).digest("hex").slice(0, 16)]);
  })), Promise.resolve()).then(() => results);
};

// The response closes the stream's writable side at once: its own end() and 'finish' come before
// the body, which still goes out whole.
rows["ServerHttp2Stream#respondWithFD then end"] = (record) => {
  const fs = require("fs");
  return fileExchange(record, (stream, dir) => {
    const file = require("path").join(dir, "body.bin");
    fs.writeFileSync(file, patternBytes(300000));
    const fd = fs.openSync(file, "r");
    return new Promise((resolve) => {
      stream.on("finish", () => record("finish"));
      stream.on("close", () => { fs.closeSync(fd); resolve(); });
      stream.respondWithFD(fd, { "content-length": "300000" });
      record("after respondWithFD", stream.writableEnded, stream.writable);
      stream.end(() => record("end callback"));
    });
  }, { fields: ["content-length"] }).then((seen) => [seen.length, seen.hash === require("crypto").createHash("sha256").update(patternBytes(300000)).digest("hex").slice(0, 16)]);
};

// A file that cannot be opened goes to onError, and with none to the stream; statCheck sees the
// file's stat and may answer on its own by returning false.
rows["ServerHttp2Stream#respondWithFile{onError,statCheck}"] = (record) => {
  const fs = require("fs");
  const path = require("path");
  const missing = fileExchange(record, (stream, dir) => new Promise((resolve) => {
    stream.respondWithFile(path.join(dir, "missing"), {}, {
      onError(error) {
        record("onError", error.code, error.syscall);
        stream.respond({ ":status": 404 });
        stream.end("gone");
        resolve();
      },
    });
  }));
  const unhandled = () => fileExchange(record, (stream, dir) => {
    stream.respondWithFile(path.join(dir, "missing"));
  });
  const checked = () => fileExchange(record, (stream, dir) => {
    const file = path.join(dir, "checked.txt");
    fs.writeFileSync(file, "checked body");
    stream.respondWithFile(file, { "x-a": "1" }, {
      statCheck(stat, headers, options) {
        record("statCheck", stat.isFile(), stat.size, headers["x-a"], headers[":status"], options);
        headers["x-b"] = "2";
      },
    });
  }, { fields: ["x-a", "x-b", "content-length"] });
  const refused = () => fileExchange(record, (stream, dir) => {
    const file = path.join(dir, "refused.txt");
    fs.writeFileSync(file, "never sent");
    stream.respondWithFile(file, {}, {
      statCheck() {
        stream.respond({ ":status": 304 });
        stream.end();
        return false;
      },
    });
  });
  return missing.then((a) => unhandled().then((b) => checked().then((c) => refused().then((d) => [a, b, c, d]))));
};

// Over its memory budget (2 MB queued against 1 MiB) a server refuses a new stream alone, with
// ENHANCE_YOUR_CALM; the session goes on.
rows["createServer{maxSessionMemory}"] = (record) => new Promise((resolve) => {
  const server = http2.createServer({ maxSessionMemory: 1 });
  server.on("stream", (stream) => {
    stream.on("error", () => {});
    stream.respond();
    stream.end(Buffer.alloc(2e6));
  });
  server.listen(0, "127.0.0.1", () => {
    const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
    client.on("error", (error) => record("client error", error.code));
    const first = client.request();
    first.on("response", () => {
      const second = client.request();
      second.on("error", (error) => record("second error", error.code, error.message));
      second.on("close", () => { record("second close", client.destroyed); client.destroy(); server.close(() => resolve()); });
    });
    first.resume();
  });
});

// Settings packed and unpacked, the constants, and a session's settings, pings, stream resets and
// goaway on a loopback h2c server.
const hex = (b) => Buffer.from(b).toString("hex");
rows["getDefaultSettings"] = () => http2.getDefaultSettings();
rows["getPackedSettings"] = () => [hex(http2.getPackedSettings()), hex(http2.getPackedSettings({ headerTableSize: 100, enablePush: false, maxConcurrentStreams: 5, initialWindowSize: 70000, maxFrameSize: 20000, maxHeaderListSize: 1000, enableConnectProtocol: true })), attempt(() => http2.getPackedSettings({ maxFrameSize: 1 })), attempt(() => http2.getPackedSettings({ enablePush: 1 })), attempt(() => http2.getPackedSettings({ headerTableSize: -1 })), attempt(() => http2.getPackedSettings({ initialWindowSize: 2 ** 31 })), attempt(() => http2.getPackedSettings(1))];
rows["getUnpackedSettings"] = () => [http2.getUnpackedSettings(http2.getPackedSettings({ maxConcurrentStreams: 7, enablePush: true })), attempt(() => http2.getUnpackedSettings(Buffer.alloc(5))), attempt(() => http2.getUnpackedSettings("x")), attempt(() => http2.getUnpackedSettings(Buffer.from("0005000000ff", "hex"))), attempt(() => http2.getUnpackedSettings(Buffer.from("000200000002", "hex"), { validate: true }))];
rows["constants sample"] = () => { const c = http2.constants; return [c.NGHTTP2_CANCEL, c.NGHTTP2_REFUSED_STREAM, c.HTTP2_HEADER_STATUS, c.HTTP2_METHOD_GET, c.HTTP_STATUS_TEAPOT, c.NGHTTP2_SETTINGS_MAX_FRAME_SIZE, c.DEFAULT_SETTINGS_MAX_FRAME_SIZE, c.MAX_MAX_FRAME_SIZE, c.NGHTTP2_FLAG_END_STREAM, Object.keys(c).length]; };
rows["sensitiveHeaders"] = () => [typeof http2.sensitiveHeaders, String(http2.sensitiveHeaders)];
const withServer = (options, onStream, clientWork) => new Promise((resolve) => {
  const server = http2.createServer(options);
  server.on("stream", onStream);
  server.listen(0, "127.0.0.1", () => {
    const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
    clientWork(client, (result) => { client.close(); server.close(() => resolve(result)); });
  });
});
rows["session settings exchange"] = (record) => withServer({ settings: { maxConcurrentStreams: 3, initialWindowSize: 100000 } }, (stream) => stream.respond({ ":status": 200 }, { endStream: true }), (client, done) => {
  client.on("remoteSettings", (s) => record("remoteSettings", s.maxConcurrentStreams, s.initialWindowSize));
  client.on("localSettings", (s) => record("localSettings", s.enablePush));
  const req = client.request({ ":path": "/" });
  req.on("response", (h) => record("response", h[":status"]));
  req.on("end", () => done([client.remoteSettings.maxConcurrentStreams, client.localSettings.enablePush, client.encrypted, client.alpnProtocol, client.type, typeof client.state.effectiveLocalWindowSize]));
  req.resume();
});
rows["session settings()"] = (record) => withServer({}, (stream) => stream.respond({ ":status": 204 }, { endStream: true }), (client, done) => {
  client.on("connect", () => {
    client.settings({ maxHeaderListSize: 5000 }, (error, settings, duration) => { record("acknowledged", error, settings.maxHeaderListSize, typeof duration); done([attempt(() => client.settings({ maxFrameSize: 1 })), attempt(() => client.settings(1)), attempt(() => client.settings({}, 1))]); });
  });
});
rows["stream errors"] = (record) => withServer({}, (stream) => { stream.on("error", (error) => record("server stream error", error.code)); stream.close(http2.constants.NGHTTP2_REFUSED_STREAM); }, (client, done) => {
  const req = client.request({ ":path": "/" });
  req.on("error", (error) => record("error", error.name, error.code, error.message));
  req.on("close", () => done([req.rstCode, req.closed, req.destroyed]));
  req.resume();
});
rows["ping"] = (record) => withServer({}, () => {}, (client, done) => {
  client.on("connect", () => {
    record("ping", client.ping(Buffer.from("12345678"), (error, duration, payload) => { record("pong", error, typeof duration, payload.toString()); done([attempt(() => client.ping(Buffer.alloc(3), () => {})), attempt(() => client.ping(1))]); }));
  });
});
rows["goaway"] = (record) => withServer({}, (stream) => { stream.session.goaway(http2.constants.NGHTTP2_ENHANCE_YOUR_CALM, 0, Buffer.from("calm")); }, (client, done) => {
  client.on("goaway", (code, last, data) => record("goaway", code, last, data && data.toString()));
  client.on("error", (error) => record("session error", error.code, error.message));
  const req = client.request({ ":path": "/" });
  req.on("error", (error) => record("stream error", error.code));
  req.on("close", () => done([req.rstCode]));
  req.resume();
});
// A request made while its session connects is pending (no id) until the session is up; one
// closed then ends its readable side at once and is reset once it has gone out.
rows["ClientHttp2Stream#pending and close before connect"] = (record) => new Promise((resolve) => {
  const server = http2.createServer();
  server.on("stream", (stream) => {
    stream.on("error", (error) => record("server stream error", error.code));
    stream.on("close", () => { record("server stream close", stream.rstCode); client.close(); server.close(() => resolve([req.rstCode, req.destroyed])); });
    stream.respond();
    stream.end("ok");
  });
  let client, req;
  server.listen(0, "127.0.0.1", () => {
    client = http2.connect(`http://127.0.0.1:${server.address().port}`);
    req = client.request();
    record("made", req.pending, req.id);
    req.on("ready", () => record("ready", req.pending, req.id));
    req.close(http2.constants.NGHTTP2_PROTOCOL_ERROR, () => record("close callback"));
    record("closed", req.closed, req.destroyed);
    const destroy = req._destroy;
    req._destroy = function (...args) { record("_destroy"); return destroy.apply(this, args); };
    req.on("end", () => record("end"));
    req.on("error", (error) => record("error", error.code, error.message));
    req.on("response", () => record("response"));
    req.resume();
    req.end();
  });
});
// On a session that is up a request has its id at once and is ready before request() returns.
rows["ClientHttp2Session#request on a connected session"] = (record) => withServer({}, (stream) => stream.respond({ ":status": 204 }, { endStream: true }), (client, done) => {
  client.on("connect", () => {
    const req = client.request({ ":path": "/" });
    req.on("ready", () => record("late ready"));
    record("made", req.pending, req.id);
    req.on("close", () => done([req.rstCode]));
    req.resume();
  });
});
// A session destroyed with no error while a stream is open: its own stream ends with no error,
// the peer hears a GOAWAY (with no opaque data) and its stream, cut off, ends cancelled.
rows["ServerHttp2Session#destroy with a stream open"] = () => new Promise((resolve) => {
  const facts = {};
  const server = http2.createServer();
  server.on("stream", (stream) => {
    stream.on("close", () => { facts.serverStream = stream.rstCode; });
    stream.respond();
    stream.write("x");
    setTimeout(() => stream.session.destroy(), 20);
  });
  server.listen(0, "127.0.0.1", () => {
    const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
    client.on("goaway", (code, last, data) => { facts.goaway = [code, last, data]; });
    const req = client.request();
    req.on("close", () => { facts.clientStream = req.rstCode; });
    req.on("error", (error) => { facts.clientError = error.code; });
    client.on("close", () => server.close(() => resolve(facts)));
    req.resume();
    req.end();
  });
});
// A GOAWAY naming stream 1 while stream 3 is open: both sides end stream 3 refused, stream 1 finishes.
rows["goaway{lastStreamID}"] = (record) => {
  const taken = [];
  return withServer({}, (stream) => {
    const id = stream.id;
    stream.on("error", (error) => record("server stream error", id, error.code));
    stream.on("close", () => record("server stream close", id, stream.rstCode));
    taken.push(stream);
    if (taken.length === 2) {
      stream.session.goaway(http2.constants.NGHTTP2_NO_ERROR, 1);
      setTimeout(() => { for (const each of taken) if (!each.destroyed) each.respond({ ":status": 200 }, { endStream: true }); }, 20);
    }
  }, (client, done) => {
    let sawGoaway = false;
    client.on("goaway", (code, last) => { if (!sawGoaway) record("goaway", code, last); sawGoaway = true; });
    const requests = [client.request({ ":path": "/a" }), client.request({ ":path": "/b" })];
    const results = [];
    for (const req of requests) {
      req.on("error", (error) => results.push(["error", req.id, error.code, error.message]));
      req.on("close", () => { results.push(["close", req.id, req.rstCode]); if (results.filter((r) => r[0] === "close").length === 2) done(results.sort((a, b) => a[1] - b[1] || (a[0] < b[0] ? -1 : 1))); });
      req.resume();
    }
  });
};
rows["connect bad"] = () => [attempt(() => http2.connect("ftp://x")), attempt(() => http2.connect(1)), attempt(() => typeof http2.createServer({ settings: { maxFrameSize: 1 } })), attempt(() => http2.createServer({ maxSessionInvalidFrames: -1 })), attempt(() => http2.createServer(1))];
const knownDifferences = {};
module.exports = { module: "http2", rows, differences: {}, knownDifferences };
