// node:net: servers and sockets on loopback at each state (before connect, connecting, connected,
// ended, destroyed) and the order of their events, listen and connect options and their errors,
// isIP, BlockList and SocketAddress. Ports are never recorded, only facts that hold for any port.
const net = require("net");
const emitterRows = require("./emitter_rows");
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const errorFacts = (error) => error && { name: error.name, code: error.code, syscall: error.syscall, address: error.address, hasPort: typeof error.port };

// A server on 127.0.0.1 that runs `onConnection` for each socket; resolves with it listening.
function listening(options, onConnection) {
  return new Promise((resolve, reject) => {
    const server = net.createServer(options, onConnection);
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}
const closed = (server) => new Promise((resolve) => server.close(() => resolve()));
// A port no one listens on: bound once and closed again.
async function freePort() {
  const server = await listening({}, () => {});
  const { port } = server.address();
  await closed(server);
  return port;
}
// The state a socket reports, with what depends on the port reduced to its type.
function state(socket) {
  const address = socket.address();
  return {
    readyState: socket.readyState, pending: socket.pending, connecting: socket.connecting, destroyed: socket.destroyed,
    bytesRead: socket.bytesRead, bytesWritten: socket.bytesWritten, remoteAddress: socket.remoteAddress,
    remoteFamily: socket.remoteFamily, remotePort: typeof socket.remotePort, localAddress: socket.localAddress,
    localPort: typeof socket.localPort, localFamily: socket.localFamily, address: address && { ...address, port: typeof address.port },
    timeout: socket.timeout, bufferSize: socket.bufferSize, writable: socket.writable, readable: socket.readable,
  };
}

rows["isIP"] = () => ["127.0.0.1", "::1", "::ffff:1.2.3.4", "fe80::1%eth0", "1.2.3", "256.1.1.1", "", "x", 1, null, "1::2::3", "01.1.1.1", "0x7f.1.1.1"].map((x) => net.isIP(x));
rows["isIPv4"] = () => ["0.0.0.0", "255.255.255.255", "1.2.3.04", "::1", undefined].map((x) => net.isIPv4(x));
rows["isIPv6"] = () => ["::", "::1", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9", "::ffff:127.0.0.1", "1.2.3.4", "[::1]"].map((x) => net.isIPv6(x));

rows["getDefaultAutoSelectFamily"] = () => net.getDefaultAutoSelectFamily();
rows["setDefaultAutoSelectFamily bad"] = () => net.setDefaultAutoSelectFamily(1);
rows["setDefaultAutoSelectFamily round trip"] = () => { const before = net.getDefaultAutoSelectFamily(); net.setDefaultAutoSelectFamily(!before); const after = net.getDefaultAutoSelectFamily(); net.setDefaultAutoSelectFamily(before); return after !== before; };
rows["getDefaultAutoSelectFamilyAttemptTimeout"] = () => net.getDefaultAutoSelectFamilyAttemptTimeout();
rows["setDefaultAutoSelectFamilyAttemptTimeout"] = () => [0, 5, 10, -1, "5", 1.5, Infinity].map((value) => attempt(() => {
  const before = net.getDefaultAutoSelectFamilyAttemptTimeout();
  net.setDefaultAutoSelectFamilyAttemptTimeout(value);
  const after = net.getDefaultAutoSelectFamilyAttemptTimeout();
  net.setDefaultAutoSelectFamilyAttemptTimeout(before);
  return after;
}));

rows["BlockList#addAddress and check"] = () => {
  const list = new net.BlockList();
  list.addAddress("10.0.0.1");
  list.addAddress("::1", "ipv6");
  return [list.check("10.0.0.1"), list.check("10.0.0.2"), list.check("::1", "ipv6"), list.check("::ffff:10.0.0.1", "ipv6"), list.check("10.0.0.1", "ipv6"), list.check("1.1.1.1", "IPV4")];
};
rows["BlockList#addRange"] = () => {
  const list = new net.BlockList();
  list.addRange("10.0.0.5", "10.0.0.10");
  list.addRange("::5", "::a", "ipv6");
  return [["10.0.0.4", "10.0.0.5", "10.0.0.10", "10.0.0.11"].map((a) => list.check(a)), ["::4", "::5", "::a", "::b"].map((a) => list.check(a, "ipv6"))];
};
rows["BlockList#addRange start after end"] = () => new net.BlockList().addRange("10.0.0.9", "10.0.0.1");
rows["BlockList#addSubnet"] = () => {
  const list = new net.BlockList();
  list.addSubnet("192.168.0.0", 16);
  list.addSubnet("8592:757c:efae:4e45::", 64, "ipv6");
  return [list.check("192.168.255.1"), list.check("192.169.0.1"), list.check("8592:757c:efae:4e45::f", "ipv6"), list.check("8592:757c:efae:4e46::f", "ipv6")];
};
rows["BlockList#addSubnet bad prefix"] = () => [["1.0.0.0", 33], ["1.0.0.0", -1], ["::", 129, "ipv6"], ["1.0.0.0", "8"], ["1.0.0.0", 1.5]].map((args) => attempt(() => new net.BlockList().addSubnet(...args)));
rows["BlockList#rules"] = () => {
  const list = new net.BlockList();
  list.addAddress("1.2.3.4");
  list.addRange("1.1.1.1", "1.1.1.9");
  list.addSubnet("10.0.0.0", 8);
  list.addAddress("::2", "ipv6");
  list.addSubnet(new net.SocketAddress({ address: "::", family: "ipv6" }), 16);
  return list.rules;
};
rows["BlockList#addAddress bad"] = () => [[1], ["1.2.3.4", "ipv7"], ["not an address"], [{}]].map((args) => attempt(() => new net.BlockList().addAddress(...args)));
rows["BlockList#check bad"] = () => [[1], ["x"], ["1.2.3.4", "x"]].map((args) => attempt(() => new net.BlockList().check(...args)));
rows["BlockList#check a SocketAddress"] = () => {
  const list = new net.BlockList();
  list.addAddress(new net.SocketAddress({ address: "10.1.1.1" }));
  return [list.check(new net.SocketAddress({ address: "10.1.1.1" })), list.check(new net.SocketAddress({ address: "10.1.1.2" }))];
};
rows["BlockList.isBlockList"] = () => [net.BlockList.isBlockList(new net.BlockList()), net.BlockList.isBlockList({})];

rows["SocketAddress defaults"] = () => { const a = new net.SocketAddress(); return [a.address, a.port, a.family, a.flowlabel, a.toJSON()]; };
rows["SocketAddress{address}{port}{family}{flowlabel}"] = () => { const a = new net.SocketAddress({ address: "::1", port: 80, family: "ipv6", flowlabel: 5 }); return [a.address, a.port, a.family, a.flowlabel, a.toJSON()]; };
rows["SocketAddress bad"] = () => [1, { family: "ipv5" }, { port: -1 }, { port: "x" }, { address: 1 }, { flowlabel: -1 }, { address: "::1" }, { address: "nope" }].map((options) => attempt(() => new net.SocketAddress(options).toJSON()));
rows["SocketAddress.isSocketAddress"] = () => [net.SocketAddress.isSocketAddress(new net.SocketAddress()), net.SocketAddress.isSocketAddress({})];

rows["Socket before connect"] = () => state(new net.Socket());
rows["Socket#setTimeout returns this"] = () => { const s = new net.Socket(); const r = [s.setTimeout(100) === s, s.timeout, s.setTimeout(0) === s, s.timeout]; s.destroy(); return r; };
rows["Socket#setTimeout bad"] = () => [-1, "1", Infinity].map((value) => attempt(() => new net.Socket().setTimeout(value)));
rows["Socket#setNoDelay and setKeepAlive before connect"] = () => { const s = new net.Socket(); return [s.setNoDelay() === s, s.setNoDelay(false) === s, s.setKeepAlive(true, 1000) === s, s.setKeepAlive() === s]; };
rows["Socket#ref and unref before connect"] = () => { const s = new net.Socket(); return [s.ref() === s, s.unref() === s]; };
rows["Socket#write before connect"] = (record) => new Promise((resolve) => {
  const s = new net.Socket();
  s.on("error", (error) => record("error", errorFacts(error)));
  s.on("close", (hadError) => { record("close", hadError); resolve(state(s)); });
  record("write", s.write("x", (error) => record("write callback", errorFacts(error))));
  s.destroy();
});
// A connect that fails at once is still reported after the call returns, to listeners added then.
rows["createConnection{path} missing socket file"] = (record) => new Promise((resolve) => {
  const s = net.createConnection("/nonexistent-kiv-dir/no.sock");
  record("returned", s.connecting);
  s.on("error", (error) => record("error", errorFacts(error)));
  s.on("close", (hadError) => { record("close", hadError); resolve(s.destroyed); });
});
// A descriptor that is no socket (one never opened, a file) is no kind of server handle.
rows["Server#listen{fd} not a socket"] = (record) => new Promise((resolve) => {
  const fs = require("fs");
  const file = fs.openSync(__filename, "r");
  const results = [];
  const tryFd = (fd, next) => {
    const server = net.createServer().listen({ fd });
    server.on("error", (error) => { results.push([errorFacts(error), error.message, server.listening]); next(); });
  };
  tryFd(1000, () => tryFd(file, () => { fs.closeSync(file); resolve(results); }));
});
rows["Server#listen{path} in a missing folder"] = (record) => new Promise((resolve) => {
  const server = net.createServer().listen("/nonexistent-kiv-dir/server.sock");
  server.on("error", (error) => { record("error", errorFacts(error), error.message); resolve(server.listening); });
});
rows["Socket#end before connect"] = (record) => new Promise((resolve) => {
  const s = new net.Socket();
  for (const name of ["finish", "end", "close", "error"]) s.on(name, () => record(name));
  s.end(() => record("end callback"));
  setTimeout(() => { record("state", state(s)); s.destroy(); resolve(); }, 20);
});
rows["Socket#destroy with an error"] = (record) => new Promise((resolve) => {
  const s = new net.Socket();
  s.on("error", (error) => record("error", error));
  s.on("close", (hadError) => { record("close", hadError, s.destroyed); resolve(s.errored); });
  s.destroy(new Error("boom"));
  record("after destroy", s.destroyed, s.readyState);
});
rows["Socket#resetAndDestroy before connect"] = (record) => new Promise((resolve) => {
  const s = new net.Socket();
  s.on("error", (error) => record("error", error));
  s.on("close", (hadError) => { record("close", hadError); resolve(); });
  record("returned this", s.resetAndDestroy() === s);
});
rows["Socket{allowHalfOpen}{readable}{writable}"] = () => { const s = new net.Socket({ allowHalfOpen: true, readable: false, writable: false }); return [s.allowHalfOpen, s.readable, s.writable]; };
rows["Socket{fd} bad"] = () => [-1, "x", 1.5].map((fd) => attempt(() => new net.Socket({ fd })));
rows["Socket.addAbortSignal"] = () => typeof net.Socket.addAbortSignal;

rows["createServer before listen"] = () => {
  const server = net.createServer();
  return [server.listening, server.address(), server.maxConnections, server.connections, typeof server.getConnections];
};
rows["Server#close when not listening"] = (record) => new Promise((resolve) => {
  net.createServer().close((error) => { record("callback", error); resolve(); });
});
rows["Server#getConnections before listen"] = (record) => new Promise((resolve) => {
  const server = net.createServer();
  const r = server.getConnections((error, count) => { record("callback", error, count); resolve(r === server); });
});
rows["Server#ref and unref"] = () => { const server = net.createServer(); return [server.ref() === server, server.unref() === server]; };
rows["createServer bad"] = () => [1, "x", { highWaterMark: -1 }, { noDelay: 1 }].map((options) => attempt(() => typeof net.createServer(options)));
rows["Server#listen bad ports"] = () => [-1, 65536, 1.5, "abc", "-1", true, { port: -2 }, { port: "x" }, { port: 1e10 }, NaN]
  .map((port) => attempt(() => { const server = net.createServer(); server.listen(port); server.close(); return "listened"; }));
rows["Server#listen bad options"] = () => [{}, { host: "127.0.0.1" }, { backlog: 5 }, { path: 1 }, { port: 0, exclusive: "yes" }, null]
  .map((options) => attempt(() => { const server = net.createServer(); server.listen(options); server.close(); return "listened"; }));
rows["Server#listen{backlog} bad"] = () => [-1, "x", 1.5].map((backlog) => attempt(() => { const server = net.createServer(); server.listen({ port: 0, backlog }); server.close(); return "listened"; }));
rows["Server#listen events order"] = (record) => new Promise((resolve) => {
  const server = net.createServer();
  server.on("listening", () => record("listening", server.listening));
  const r = server.listen({ port: 0, host: "127.0.0.1" }, () => {
    record("callback");
    const a = server.address();
    record("address", a.address, a.family, typeof a.port);
    server.on("close", () => record("close", server.listening, server.address()));
    server.close(() => { record("close callback"); resolve(r === server); });
    record("after close", server.listening);
  });
  record("listen returned", server.listening);
});
rows["Server#listen twice"] = (record) => new Promise((resolve) => {
  const server = net.createServer();
  server.listen(0, "127.0.0.1", () => {
    const r = attempt(() => server.listen(0));
    server.close(() => resolve(r));
  });
});
rows["Server#listen{host} a port in use"] = (record) => listening({}, () => {}).then((first) => new Promise((resolve) => {
  const second = net.createServer();
  second.on("error", (error) => { record("error", errorFacts(error), second.listening); first.close(() => resolve()); });
  second.listen({ port: first.address().port, host: "127.0.0.1" });
}));
rows["Server#listen{host} not local"] = (record) => new Promise((resolve) => {
  const server = net.createServer();
  server.on("error", (error) => { record("error", errorFacts(error)); resolve(); });
  server.listen({ port: 0, host: "192.0.2.1" });
});
rows["Server#listen{host} ipv6 with {ipv6Only}"] = () => new Promise((resolve) => {
  const server = net.createServer();
  server.listen({ port: 0, host: "::1", ipv6Only: true }, () => {
    const a = server.address();
    server.close(() => resolve([a.address, a.family]));
  });
});
rows["Server#listen{path}"] = (record) => new Promise((resolve) => {
  const path = require("path").join(require("os").tmpdir(), `kiv-net-table-${process.pid}.sock`);
  const server = net.createServer((socket) => { record("connection", socket.remoteAddress, socket.address(), socket.readyState); socket.end("x"); });
  server.listen({ path }, () => {
    record("address is the path", server.address() === path);
    const client = net.connect(path, () => record("connect", client.remoteAddress, client.remotePort, client.localAddress, client.address()));
    client.on("data", (d) => record("data", String(d)));
    client.on("close", () => server.close(() => resolve(require("fs").existsSync(path))));
  });
});
rows["Server#listen{signal}"] = (record) => new Promise((resolve) => {
  const controller = new AbortController();
  const server = net.createServer();
  server.on("close", () => { record("close", server.listening); resolve(); });
  server.listen({ port: 0, host: "127.0.0.1", signal: controller.signal }, () => { record("listening"); controller.abort(); });
});
rows["Server#listen{signal} already aborted"] = (record) => new Promise((resolve) => {
  const server = net.createServer();
  server.on("listening", () => record("listening"));
  server.on("close", () => { record("close", server.listening); resolve(); });
  server.listen({ port: 0, host: "127.0.0.1", signal: AbortSignal.abort() });
});
rows["Server#listen{signal} bad"] = () => attempt(() => net.createServer().listen({ port: 0, signal: {} }));

rows["connect bad arguments"] = () => [[], [{}], [-1], [65536, "x"], [{ port: "x" }], [{ port: 80, host: 1 }], [{ path: 1 }], [{ port: 80, family: 5 }],
  [{ port: 80, localAddress: "nope" }], [{ port: 80, localPort: "x" }], [{ port: 80, lookup: 1 }], [{ port: 80, timeout: -1 }], [{ port: 80, hints: -1 }], [{ port: 80, autoSelectFamilyAttemptTimeout: -1 }]]
  .map((args) => attempt(() => { const s = net.connect(...args); s.on("error", () => {}); s.destroy(); return "connecting"; }));
rows["connect refused"] = (record) => freePort().then((port) => new Promise((resolve) => {
  const s = net.connect({ port, host: "127.0.0.1" });
  record("connecting", s.connecting, s.pending, s.readyState);
  s.on("connect", () => record("connect"));
  s.on("error", (error) => record("error", errorFacts(error), s.connecting, s.readyState, s.destroyed));
  s.on("close", (hadError) => { record("close", hadError); resolve(state(s)); });
}));
rows["connect{localAddress} not local"] = (record) => listening({}, () => {}).then((server) => new Promise((resolve) => {
  const s = net.connect({ port: server.address().port, host: "127.0.0.1", localAddress: "192.0.2.1" });
  s.on("error", (error) => record("error", errorFacts(error)));
  s.on("close", () => server.close(resolve));
}));
rows["connect{signal} aborted while connecting"] = (record) => listening({}, () => {}).then((server) => new Promise((resolve) => {
  const controller = new AbortController();
  const s = net.connect({ port: server.address().port, host: "127.0.0.1", signal: controller.signal });
  s.on("error", (error) => record("error", error));
  s.on("close", () => { record("close", s.destroyed); server.close(resolve); });
  controller.abort();
}));
rows["connect{signal} already aborted"] = (record) => new Promise((resolve) => {
  const s = net.connect({ port: 9, host: "127.0.0.1", signal: AbortSignal.abort() });
  s.on("error", (error) => record("error", error));
  s.on("connect", () => record("connect"));
  s.on("close", () => resolve(s.destroyed));
});
rows["connect{host}{port} as strings"] = () => listening({}, (socket) => socket.end()).then((server) => new Promise((resolve) => {
  const s = net.connect(String(server.address().port), "localhost");
  s.resume();
  s.on("close", () => server.close(() => resolve(s.remoteAddress === undefined ? "gone" : "kept")));
}));
rows["connect{family} 4 to localhost"] = (record) => listening({}, (socket) => socket.end()).then((server) => new Promise((resolve) => {
  const s = net.connect({ port: server.address().port, host: "localhost", family: 4 }, () => record("connect", s.remoteAddress, s.remoteFamily, s.localAddress, s.localFamily));
  s.resume();
  s.on("close", () => server.close(resolve));
}));
rows["connect{family} 6 to 127.0.0.1"] = (record) => new Promise((resolve) => {
  const s = net.connect({ port: 9, host: "127.0.0.1", family: 6 });
  s.on("error", (error) => record("error", errorFacts(error)));
  s.on("close", () => resolve());
});
rows["connect{lookup} with {autoSelectFamily} off"] = (record) => listening({}, (socket) => socket.end()).then((server) => new Promise((resolve) => {
  const lookup = (host, options, callback) => { record("lookup", host, options.family, options.all, options.hints); callback(null, "127.0.0.1", 4); };
  const s = net.connect({ port: server.address().port, host: "made.up", lookup, autoSelectFamily: false });
  s.on("lookup", (error, address, family, host) => record("lookup event", error, address, family, host));
  s.resume();
  s.on("close", () => server.close(resolve));
}));
rows["connect{lookup}"] = (record) => listening({}, (socket) => socket.end()).then((server) => new Promise((resolve) => {
  const lookup = (host, options, callback) => { record("lookup", host, typeof options, options.family, options.all);
    if (options.all) callback(null, [{ address: "127.0.0.1", family: 4 }]); else callback(null, "127.0.0.1", 4);
  };
  const s = net.connect({ port: server.address().port, host: "made.up", lookup });
  s.on("lookup", (error, address, family, host) => record("lookup event", error, address, family, host));
  s.on("connect", () => record("connect", s.remoteAddress));
  s.resume();
  s.on("close", () => server.close(resolve));
}));
rows["connect{lookup} fails"] = (record) => new Promise((resolve) => {
  const lookup = (host, options, callback) => callback(Object.assign(new Error("no such host"), { code: "ENOTFOUND" }));
  const s = net.connect({ port: 80, host: "made.up", lookup });
  s.on("lookup", (error) => record("lookup event", error));
  s.on("error", (error) => record("error", error));
  s.on("close", (hadError) => resolve(hadError));
});
rows["connect{lookup} bad address"] = (record) => new Promise((resolve) => {
  const lookup = (host, options, callback) => options.all ? callback(null, [{ address: "not-an-ip", family: 4 }]) : callback(null, "not-an-ip", 4);
  const s = net.connect({ port: 80, host: "made.up", lookup });
  s.on("error", (error) => record("error", errorFacts(error)));
  s.on("close", () => resolve());
});

// A full conversation: a server echoes what it reads, the client writes, half-closes, then both close.
rows["connect events order"] = (record) => new Promise((resolve) => {
  let server;
  listening({}, (socket) => {
    record("server connection", state(socket));
    socket.on("data", (d) => { record("server data", String(d)); socket.write(d); });
    socket.on("end", () => { record("server end", socket.readyState); socket.end(); });
    socket.on("close", (hadError) => record("server close", hadError));
  }).then((s) => {
    server = s;
    const client = net.connect(server.address().port, "127.0.0.1");
    record("connecting", state(client));
    for (const name of ["lookup", "ready", "end", "finish", "timeout", "error"]) client.on(name, () => record(name, client.readyState));
    client.on("connect", () => {
      record("connect", state(client));
      client.write("hello", () => record("write callback", client.bytesWritten));
      client.end(() => record("end callback", client.readyState));
      record("after end", client.readyState, client.writable);
    });
    client.on("data", (d) => record("data", String(d), client.bytesRead));
    client.on("close", (hadError) => {
      record("close", hadError, state(client));
      server.getConnections((error, count) => { record("connections", error, count); server.close(resolve); });
    });
  });
});
rows["Socket#write after end"] = (record) => listening({}, (socket) => socket.resume()).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1", () => {
    client.end();
    const r = client.write("late", (error) => record("write callback", error));
    record("write returned", r);
  });
  client.on("error", (error) => record("error", error));
  client.on("close", () => server.close(resolve));
}));
rows["Socket#end with data and a callback"] = (record) => listening({}, (socket) => {
  const chunks = [];
  socket.on("data", (d) => chunks.push(String(d)));
  socket.on("end", () => { record("server got", chunks.join("")); socket.end(); });
}).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1");
  const r = client.end("abc", "utf8", () => record("end callback", client.bytesWritten));
  record("end returned this", r === client, client.readyState);
  client.resume();
  client.on("close", () => server.close(resolve));
}));
rows["Socket#destroy with an error when connected"] = (record) => listening({}, (socket) => { socket.on("close", (hadError) => record("server close", hadError)); socket.resume(); }).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1", () => client.destroy(new Error("bye")));
  client.on("error", (error) => record("error", error, client.destroyed));
  client.on("close", (hadError) => { record("close", hadError, state(client)); server.close(resolve); });
}));
rows["Socket#destroySoon"] = (record) => listening({}, (socket) => socket.resume()).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1", () => { client.write("x"); client.destroySoon(); record("destroySoon", client.destroyed, client.writable); });
  client.on("finish", () => record("finish"));
  client.on("close", () => { record("close", client.destroyed); server.close(resolve); });
}));
rows["Socket#resetAndDestroy when connected"] = (record) => listening({}, (socket) => {
  socket.on("error", (error) => record("server error", errorFacts(error)));
  socket.on("close", (hadError) => record("server close", hadError));
  socket.resume();
}).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1", () => record("returned this", client.resetAndDestroy() === client));
  client.on("error", (error) => record("error", errorFacts(error)));
  client.on("close", (hadError) => { record("close", hadError); setTimeout(() => server.close(resolve), 50); });
}));
rows["Socket#setTimeout fires"] = (record) => listening({}, (socket) => socket.resume()).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1");
  client.setTimeout(30, () => { record("timeout callback", client.readyState, client.destroyed); client.destroy(); });
  client.on("timeout", () => record("timeout event"));
  client.on("close", () => server.close(resolve));
}));
rows["connect{timeout}{noDelay}{keepAlive}{keepAliveInitialDelay}"] = (record) => listening({}, (socket) => socket.resume()).then((server) => new Promise((resolve) => {
  const client = net.connect({ port: server.address().port, host: "127.0.0.1", timeout: 30, noDelay: true, keepAlive: true, keepAliveInitialDelay: 1000 });
  record("timeout", client.timeout);
  client.on("connect", () => record("connect", client.setNoDelay(true) === client, client.setKeepAlive(true, 10) === client));
  client.on("timeout", () => { record("timeout event", client.readyState); client.destroy(); });
  client.on("close", () => server.close(resolve));
}));
rows["connect{allowHalfOpen}"] = (record) => listening({}, (socket) => { socket.resume(); socket.end("bye"); }).then((server) => new Promise((resolve) => {
  const client = net.connect({ port: server.address().port, host: "127.0.0.1", allowHalfOpen: true });
  client.on("data", (d) => record("data", String(d)));
  client.on("end", () => {
    record("end", client.readyState, client.writable);
    client.write("still", () => { record("wrote after end", client.readyState); client.end(); });
  });
  client.on("close", () => server.close(resolve));
}));
rows["createServer{allowHalfOpen}"] = (record) => listening({ allowHalfOpen: true }, (socket) => {
  socket.on("end", () => { record("server end", socket.readyState, socket.writable); socket.end("late reply"); });
  socket.resume();
}).then((server) => new Promise((resolve) => {
  const client = net.connect({ port: server.address().port, host: "127.0.0.1", allowHalfOpen: true }, () => client.end());
  client.on("data", (d) => record("data", String(d)));
  client.on("close", () => server.close(resolve));
}));
rows["createServer{pauseOnConnect}"] = (record) => listening({ pauseOnConnect: true }, (socket) => {
  record("server paused", socket.isPaused(), socket.readableFlowing);
  socket.end();
  socket.resume();
}).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1");
  client.resume();
  client.on("close", () => server.close(resolve));
}));
rows["Server#maxConnections"] = (record) => new Promise((resolve) => {
  const server = net.createServer((socket) => { record("connection"); socket.resume(); });
  server.maxConnections = 1;
  server.on("drop", (data) => record("drop", Object.keys(data).sort(), data.localAddress, data.remoteFamily));
  server.listen(0, "127.0.0.1", () => {
    const port = server.address().port;
    const first = net.connect(port, "127.0.0.1", () => {
      const second = net.connect(port, "127.0.0.1");
      second.on("error", (error) => record("second error", error.code));
      second.on("end", () => record("second end"));
      second.on("close", () => { record("second close"); first.destroy(); server.close(() => resolve(server.maxConnections)); });
      second.resume();
    });
  });
});
rows["Server#maxConnections bad"] = () => [-1, "1", 1.5, NaN].map((value) => attempt(() => { const server = net.createServer(); server.maxConnections = value; return server.maxConnections; }));
rows["Server#close with a connection open"] = (record) => new Promise((resolve) => {
  const server = net.createServer((socket) => {
    server.close(() => record("close callback"));
    record("listening after close", server.listening);
    server.getConnections((error, count) => record("connections", count));
    socket.end();
  });
  server.on("close", () => { record("close"); resolve(); });
  server.listen(0, "127.0.0.1", () => {
    const client = net.connect(server.address().port, "127.0.0.1");
    client.on("end", () => record("client end"));
    client.resume();
  });
});
rows["Socket#connect again while connected"] = (record) => listening({}, (socket) => socket.resume()).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1", () => {
    record("reconnect", attempt(() => client.connect(server.address().port, "127.0.0.1") === client));
    client.destroy();
  });
  client.on("error", (error) => record("error", errorFacts(error)));
  client.on("close", () => server.close(resolve));
}));
rows["Socket#unref keeps nothing alive"] = () => listening({}, (socket) => socket.resume()).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1", () => {
    const r = [client.unref() === client, client.ref() === client];
    client.destroy();
    server.close(() => resolve(r));
  });
}));
rows["Socket#setEncoding and pause"] = (record) => listening({}, (socket) => socket.end("héllo")).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1");
  client.setEncoding("utf8");
  client.pause();
  record("paused", client.isPaused());
  setTimeout(() => client.resume(), 20);
  client.on("data", (d) => record("data", typeof d, d));
  client.on("close", () => server.close(resolve));
}));
rows["Socket{onread}"] = (record) => listening({}, (socket) => socket.end("abcdef")).then((server) => new Promise((resolve) => {
  const buffer = Buffer.alloc(4);
  const chunks = [];
  const client = net.connect({ port: server.address().port, host: "127.0.0.1", onread: { buffer, callback: (n, b) => { chunks.push(b.toString("latin1", 0, n)); return true; } } });
  client.on("end", () => record("end"));
  client.on("close", () => server.close(() => resolve(chunks.join(""))));
}));
rows["Socket#write bad chunks"] = () => listening({}, (socket) => socket.resume()).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1", () => {
    const r = [1, {}, null].map((chunk) => attempt(() => client.write(chunk)));
    client.destroy();
    server.close(() => resolve(r));
  });
}));
rows["Server#address with an ipv4 and ipv6 wildcard"] = () => new Promise((resolve) => {
  const server = net.createServer();
  server.listen(0, () => { const a = server.address(); server.close(() => resolve([a.address, a.family])); });
});
rows["Server#connections"] = () => net.createServer().connections;
rows["Socket#autoSelectFamilyAttemptedAddresses"] = (record) => listening({}, (socket) => socket.end()).then((server) => new Promise((resolve) => {
  const lookup = (host, options, callback) => callback(null, [{ address: "127.0.0.1", family: 4 }, { address: "127.0.0.2", family: 4 }]);
  const client = net.connect({ port: server.address().port, host: "made.up", lookup, autoSelectFamily: true });
  record("before connect", client.autoSelectFamilyAttemptedAddresses?.map((a) => a.replace(/:\d+$/, ":port")));
  client.on("connect", () => record("connect", client.autoSelectFamilyAttemptedAddresses.map((a) => a.replace(/:\d+$/, ":port"))));
  client.resume();
  client.on("close", () => server.close(resolve));
}));


// The emitter methods of a server and a socket: each returns its owner and the listener hears in order.
emitterRows(rows, "Server", () => net.createServer());
emitterRows(rows, "Socket", () => new net.Socket(), (socket) => socket.destroy());
rows["BlockList"] = () => { const list = new net.BlockList(); return [list.rules, list.check("1.2.3.4"), Object.keys(list)]; };
rows["Server"] = () => { const server = new net.Server(() => {}); return [server instanceof net.Server, server.listening, server.listenerCount("connection"), server.maxConnections]; };
rows["Server#listening"] = () => new Promise((resolve) => {
  const server = net.createServer();
  const seen = [server.listening];
  server.listen(0, "127.0.0.1", () => { seen.push(server.listening); server.close(() => { seen.push(server.listening); resolve(seen); }); });
});
rows["Server#unref"] = () => new Promise((resolve) => {
  const server = net.createServer();
  server.listen(0, "127.0.0.1", () => { const r = server.unref() === server; server.close(() => resolve(r)); });
});
rows["Server#listen{port}{exclusive}{readableAll}{writableAll}"] = () => new Promise((resolve) => {
  const server = net.createServer();
  server.listen({ port: 0, host: "127.0.0.1", exclusive: true, readableAll: true, writableAll: true }, () => {
    const a = server.address();
    server.close(() => resolve([a.address, a.family, typeof a.port]));
  });
});
// An exclusive listener's port is its own: a second listener on it is refused, exclusive or not.
rows["Server#listen{exclusive} on a port in use"] = (record) => new Promise((resolve) => {
  const first = net.createServer();
  first.listen({ port: 0, exclusive: true }, () => {
    const port = first.address().port;
    const tries = [true, false].map((exclusive) => new Promise((done) => {
      const second = net.createServer();
      second.on("error", (error) => { record("error", exclusive, error.code, error.syscall); done(); });
      second.listen({ port, exclusive }, () => { record("listening", exclusive); second.close(done); });
    }));
    Promise.all(tries).then(() => first.close(() => resolve()));
  });
});
rows["Server#listen{path}{readableAll}{writableAll}"] = () => new Promise((resolve) => {
  const path = require("path").join(require("os").tmpdir(), `kiv-net-table-modes-${process.pid}.sock`);
  const server = net.createServer();
  server.listen({ path, readableAll: true, writableAll: true }, () => {
    const mode = require("fs").statSync(path).mode & 0o777;
    server.close(() => resolve([(mode & 0o006) === 0o006, require("fs").existsSync(path)]));
  });
});
rows["Server#listen{ipv6Only}"] = () => new Promise((resolve) => {
  const server = net.createServer();
  server.listen({ port: 0, host: "::", ipv6Only: true }, () => {
    const port = server.address().port;
    // Only the IPv6 wildcard is taken: the same port stays free on IPv4.
    const other = net.createServer();
    other.on("error", (error) => server.close(() => resolve(["error", error.code])));
    other.listen(port, "127.0.0.1", () => other.close(() => server.close(() => resolve("ipv4 free"))));
  });
});
rows["createConnection"] = (record) => listening({}, (socket) => socket.end("hi")).then((server) => new Promise((resolve) => {
  const client = net.createConnection({ port: server.address().port, host: "127.0.0.1" }, () => record("connect", client instanceof net.Socket));
  client.on("data", (d) => record("data", String(d)));
  client.on("close", () => server.close(() => resolve(net.createConnection === net.connect)));
}));
// A connected socket's own properties, read at 'connect' and again once closed.
const socketFacts = ["address", "bufferSize", "bytesRead", "bytesWritten", "connecting", "destroyed", "localAddress", "localFamily", "localPort", "pending", "readyState", "remoteAddress", "remoteFamily", "remotePort", "timeout"];
const portless = (name, value) => /Port$/.test(name) ? typeof value : name === "address" && value && typeof value === "object" ? { ...value, port: typeof value.port } : value;
for (const fact of socketFacts) {
  rows[`Socket#${fact}`] = (record) => listening({}, (socket) => socket.end("12345")).then((server) => new Promise((resolve) => {
    const client = net.connect(server.address().port, "127.0.0.1");
    const read = () => portless(fact, typeof client[fact] === "function" ? client[fact]() : client[fact]);
    record("connecting", read());
    client.on("connect", () => record("connect", read()));
    client.on("end", () => record("end", read()));
    client.resume();
    client.on("close", () => { record("close", read()); server.close(resolve); });
  }));
}
rows["Socket#pause and resume"] = (record) => listening({}, (socket) => socket.end("abc")).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1");
  record("pause returns this", client.pause() === client, client.isPaused());
  setTimeout(() => { record("resume returns this", client.resume() === client, client.isPaused()); }, 20);
  client.on("data", (d) => record("data", String(d)));
  client.on("close", () => server.close(resolve));
}));
rows["Socket#resume"] = () => { const s = new net.Socket(); const r = [s.resume() === s, s.isPaused()]; s.destroy(); return r; };
rows["Socket#pause"] = () => { const s = new net.Socket(); const r = [s.pause() === s, s.isPaused()]; s.destroy(); return r; };
rows["Socket#setKeepAlive"] = (record) => listening({}, (socket) => socket.resume()).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1", () => {
    record("connected", [[], [true], [true, 1000], [false], [true, -1], [true, "x"]].map((args) => attempt(() => client.setKeepAlive(...args) === client)));
    client.destroy();
  });
  client.on("close", () => server.close(resolve));
}));
// node:net's Socket is a stream.Duplex: its statics are the stream module's.
rows["Socket.duplexPair{allowHalfOpen}{encoding}{highWaterMark}{objectMode}{readableObjectMode}{writableObjectMode}{readableHighWaterMark}{writableHighWaterMark}{decodeStrings}{defaultEncoding}{emitClose}{autoDestroy}{signal}{writableCorked}"] = () => {
  const [a, b] = net.Socket.duplexPair({ allowHalfOpen: false, encoding: "utf8", highWaterMark: 8, decodeStrings: true, defaultEncoding: "utf8", emitClose: true, autoDestroy: true, signal: new AbortController().signal });
  return [a.constructor.name, a.readableEncoding, a.readableHighWaterMark, a.allowHalfOpen, typeof b.write];
};
rows["Socket.duplexPair{objectMode}{read}{write}{writev}{final}{destroy}{construct}"] = (record) => new Promise((resolve) => {
  const [a, b] = net.Socket.duplexPair({ objectMode: true });
  b.on("data", (chunk) => record("b data", chunk));
  a.write({ x: 1 });
  a.end(() => { record("a ended"); resolve([a.writableObjectMode, b.readableObjectMode]); });
  b.resume();
});
rows["Socket.finished{error}{readable}{writable}{signal}"] = (record) => new Promise((resolve) => {
  const socket = new net.Socket();
  const r = net.Socket.finished(socket, { error: true, readable: true, writable: true, signal: new AbortController().signal }, (error) => { record("finished", error && error.code); resolve(typeof r); });
  socket.destroy();
});
rows["Socket.getDefaultHighWaterMark"] = () => [net.Socket.getDefaultHighWaterMark(false), net.Socket.getDefaultHighWaterMark(true)];
rows["Socket.setDefaultHighWaterMark"] = () => { const before = net.Socket.getDefaultHighWaterMark(false); const r = [attempt(() => net.Socket.setDefaultHighWaterMark(false, 1024)), net.Socket.getDefaultHighWaterMark(false), attempt(() => net.Socket.setDefaultHighWaterMark(false, -1))]; net.Socket.setDefaultHighWaterMark(false, before); return r; };
rows["Socket.isErrored"] = () => { const s = new net.Socket(); const before = net.Socket.isErrored(s); s.on("error", () => {}); s.destroy(new Error("x")); return [before, net.Socket.isErrored(s)]; };
rows["Socket.isReadable"] = () => { const s = new net.Socket(); const r = [net.Socket.isReadable(s)]; s.destroy(); r.push(net.Socket.isReadable(s)); return r; };
rows["Socket.pipeline"] = (record) => listening({}, (socket) => socket.end("piped")).then((server) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1");
  const chunks = [];
  const sink = new (require("stream").Writable)({ write(chunk, encoding, callback) { chunks.push(String(chunk)); callback(); } });
  net.Socket.pipeline(client, sink, (error) => { record("done", error); server.close(() => resolve(chunks.join(""))); });
}));
rows["SocketAddress#address"] = () => ["127.0.0.1", "::1"].map((address) => new net.SocketAddress({ address, family: address.includes(":") ? "ipv6" : "ipv4" }).address);
rows["SocketAddress#family"] = () => [new net.SocketAddress().family, new net.SocketAddress({ family: "IPV6" }).family];
rows["SocketAddress#flowlabel"] = () => [new net.SocketAddress().flowlabel, new net.SocketAddress({ family: "ipv6", flowlabel: 1048575 }).flowlabel];
rows["SocketAddress#port"] = () => [new net.SocketAddress().port, new net.SocketAddress({ port: 65535 }).port];
rows["SocketAddress.parse"] = () => typeof net.SocketAddress.parse === "function" ? ["1.2.3.4:80", "[::1]:8080", "x", "1.2.3.4"].map((input) => net.SocketAddress.parse(input)?.toJSON()) : "none";

// A duration past the timers' range is cut to the longest one, so the timer waits instead of firing at once.
rows["Socket#setTimeout past the timers' range"] = (record) => new Promise((resolve) => {
  const s = new net.Socket();
  s.setTimeout(2 ** 31, () => record("timeout"));
  setTimeout(() => { record("waiting", s.timeout); s.destroy(); resolve(); }, 30);
});
rows["Socket#setTimeout bad callback"] = () => attempt(() => new net.Socket().setTimeout(10, 1));
rows["Server#getConnections without a callback"] = () => [undefined, 1].map((callback) => attempt(() => net.createServer().getConnections(callback)));
rows["createServer{highWaterMark}"] = () => [undefined, 1024].map((highWaterMark) => net.createServer({ highWaterMark }).highWaterMark);
rows["connect{lookup} null"] = (record) => listening({}, (socket) => socket.end()).then((server) => new Promise((resolve) => {
  const s = net.connect({ port: server.address().port, host: "localhost", family: 4, lookup: null }, () => record("connect", s.remoteAddress));
  s.resume();
  s.on("close", () => server.close(resolve));
}));
rows["Server#listen{host} bad"] = () => [1, {}, true].map((host) => attempt(() => { const server = net.createServer(); server.listen({ port: 0, host }); server.close(); return "listened"; }));
// A close while the host is looked up ends that listen: no 'listening', and the close callback is told.
rows["Server#close while listen{host} looks up"] = (record) => new Promise((resolve) => {
  const server = net.createServer();
  server.on("listening", () => record("listening"));
  server.on("close", () => record("close"));
  server.listen(0, "localhost");
  server.close((error) => record("close callback", error && error.code));
  setTimeout(() => { record("listening after", server.listening); resolve(); }, 30);
});
rows["Server connection's server and _server"] = (record) => listening({}, (socket) => socket.end()).then((server) => new Promise((resolve) => {
  server.on("connection", (socket) => record("connection", socket.server === server, socket._server === server));
  const client = net.connect(server.address().port, "127.0.0.1");
  client.resume();
  client.on("close", () => server.close(resolve));
}));
// In node 20 a limit of 0 is no limit at all.
rows["Server#maxConnections 0"] = (record) => new Promise((resolve) => {
  const server = net.createServer((socket) => { record("connection"); socket.end(); });
  server.maxConnections = 0;
  server.on("drop", () => record("drop"));
  server.listen(0, "127.0.0.1", () => {
    const client = net.connect(server.address().port, "127.0.0.1");
    client.resume();
    client.on("close", () => server.close(resolve));
  });
});
// A lookup's error carries node's errno (libuv's numbering of the resolver's errors).
rows["connect to a name that does not resolve"] = (record) => new Promise((resolve) => {
  const s = net.connect(80, "no-such-host.invalid");
  s.on("error", (error) => record("error", error.code, error.errno, error.syscall, error.hostname, error.message));
  s.on("close", () => resolve());
});


// The socket's state and addresses through a connection, the events on both ends, write callbacks,
// timeouts, listen and close and their errors, connection counts and limits, and the fields of a
// new socket and server.
const attemptNet = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const listenLocal = (server, ...args) => new Promise((resolve) => server.listen(0, "127.0.0.1", ...args, () => resolve(server.address().port)));
const pause = (ms = 20) => new Promise((r) => setTimeout(r, ms));
const socketState = (s) => [s.readyState, s.pending, s.connecting, s.destroyed, typeof s.remoteAddress, s.remoteFamily, typeof s.remotePort, typeof s.localAddress, typeof s.localPort, s.localFamily, s.bytesRead, s.bytesWritten, s.timeout, s.allowHalfOpen];
rows["Socket#readyState and addresses through a connection"] = async (record) => {
  const server = net.createServer((c) => { c.end("bye"); });
  const port = await listenLocal(server);
  const s = new net.Socket();
  record("new", socketState(s));
  s.connect(port, "127.0.0.1");
  record("connecting", socketState(s));
  await new Promise((r) => s.once("connect", r));
  record("connected", socketState(s), s.remoteAddress, s.remoteFamily, s.localAddress);
  s.resume();
  await new Promise((r) => s.once("end", r));
  record("ended", socketState(s));
  await new Promise((r) => s.once("close", r));
  record("closed", socketState(s));
  server.close();
};
rows["connect events on both sides"] = async (record) => {
  const server = net.createServer((c) => { for (const n of ["data", "end", "finish", "close", "error", "timeout", "drain"]) c.on(n, (x) => record(`server:${n}`, n === "data" ? String(x) : x)); c.on("end", () => c.end("srv")); });
  server.on("connection", () => record("server:connection"));
  server.on("close", () => record("server:close"));
  const port = await listenLocal(server);
  const s = net.connect(port, "127.0.0.1");
  for (const n of ["lookup", "connect", "ready", "data", "end", "finish", "close", "error", "timeout", "drain"]) s.on(n, (x) => record(`client:${n}`, n === "data" ? String(x) : typeof x === "boolean" ? x : undefined));
  s.on("connect", () => s.end("hi"));
  await new Promise((r) => s.on("close", r));
  await pause();
  server.close();
  await pause();
};
rows["Socket#write callbacks before connect"] = async (record) => {
  const server = net.createServer((c) => c.resume());
  const port = await listenLocal(server);
  const s = net.connect(port, "127.0.0.1");
  record("write before connect", s.write("a", () => record("cb a")));
  s.write("b", () => record("cb b"));
  s.end("c", () => record("cb end"));
  s.on("finish", () => record("finish"));
  s.on("close", (hadError) => record("close", hadError));
  await new Promise((r) => s.on("close", r));
  record("bytes", s.bytesWritten);
  server.close();
};
rows["Socket#write after destroy"] = async (record) => {
  const s = new net.Socket();
  s.destroy();
  s.on("error", (e) => record("error", e.code, e.message));
  record("returned", s.write("x", (e) => record("cb", e?.code)));
  await pause();
};
rows["Socket#setTimeout 0 and Socket#timeout"] = async (record) => {
  const server = net.createServer(() => {});
  const port = await listenLocal(server);
  const s = net.connect(port, "127.0.0.1");
  s.setTimeout(30);
  record("timeout", s.timeout);
  s.setTimeout(0);
  record("timeout", s.timeout);
  s.setTimeout(10, () => record("callback"));
  s.on("timeout", () => { record("event", s.destroyed); s.destroy(); });
  await new Promise((r) => s.on("close", r));
  server.close();
};
rows["Socket#address"] = async () => {
  const s = new net.Socket();
  const before = s.address();
  const server = net.createServer(() => {});
  const port = await listenLocal(server);
  const c = net.connect(port, "127.0.0.1");
  await new Promise((r) => c.on("connect", r));
  const a = c.address();
  c.destroy(); server.close();
  return [before, Object.keys(a), a.family, a.address];
};
rows["Socket#readyState of half-open ends"] = async (record) => {
  const server = net.createServer({ allowHalfOpen: true }, (c) => { c.resume(); c.on("end", () => { record("server after end", c.readyState); setTimeout(() => c.end(), 5); }); });
  const port = await listenLocal(server);
  const s = net.connect({ port, host: "127.0.0.1", allowHalfOpen: true });
  await new Promise((r) => s.on("connect", r));
  s.resume();
  s.end();
  record("client after end", s.readyState);
  await new Promise((r) => s.on("end", r));
  record("client after peer end", s.readyState);
  await new Promise((r) => s.on("close", r));
  record("client closed", s.readyState);
  server.close();
};
rows["Server#listen callback and listening event"] = async (record) => {
  const server = net.createServer();
  server.on("listening", () => record("listening event", server.listening));
  server.listen(0, "127.0.0.1", () => record("callback", server.listening));
  record("after listen call", server.listening);
  await pause();
  server.close(() => record("close callback", server.listening));
  server.on("close", () => record("close event"));
  record("after close call", server.listening);
  await pause();
};
rows["Server#close callback when not listening"] = () => new Promise((resolve) => net.createServer().close((err) => resolve([err?.code, err?.message, err?.name])));
rows["Server#listen port as a string"] = async () => { const server = net.createServer(); await new Promise((r) => server.listen("0", "127.0.0.1", r)); const a = server.address(); server.close(); return [Object.keys(a), a.family, typeof a.port]; };
rows["Server#listen again after close"] = async (record) => { const server = net.createServer(); await listenLocal(server); await new Promise((r) => server.close(r)); await listenLocal(server); record("relistened", server.listening); await new Promise((r) => server.close(r)); };
rows["Server#listen while listening"] = async () => { const server = net.createServer(); await listenLocal(server); const r = attemptNet(() => server.listen(0)); server.close(); return r; };
rows["Server#listen a port in use, the error"] = async () => { const a = net.createServer(); const port = await listenLocal(a); const b = net.createServer(); const err = await new Promise((r) => { b.on("error", r); b.listen(port, "127.0.0.1"); }); a.close(); return [err.code, err.errno, err.syscall, err.address, typeof err.port, err.message.replace(String(port), "PORT"), b.listening]; };
rows["connect refused, the error"] = async () => { const a = net.createServer(); const port = await listenLocal(a); await new Promise((r) => a.close(r)); const s = net.connect(port, "127.0.0.1"); const err = await new Promise((r) => s.on("error", r)); return [err.code, err.errno, err.syscall, err.address, typeof err.port, err.message.replace(String(port), "PORT"), s.destroyed, s.readyState]; };
rows["Server#getConnections counts"] = async () => { const server = net.createServer(); const port = await listenLocal(server); const c1 = net.connect(port, "127.0.0.1"); const c2 = net.connect(port, "127.0.0.1"); await Promise.all([c1, c2].map((c) => new Promise((r) => c.on("connect", r)))); await pause(); const n = await new Promise((r) => server.getConnections((e, n) => r([e, n]))); c1.destroy(); c2.destroy(); await pause(); const m = await new Promise((r) => server.getConnections((e, n) => r([e, n]))); server.close(); return [n, m]; };
rows["Server#maxConnections drop event"] = async (record) => { const server = net.createServer((c) => record("connection")); server.maxConnections = 1; server.on("drop", (d) => record("drop", Object.keys(d).sort(), d.localFamily)); const port = await listenLocal(server); const c1 = net.connect(port, "127.0.0.1"); await new Promise((r) => c1.on("connect", r)); await pause(); const c2 = net.connect(port, "127.0.0.1"); c2.on("close", () => record("c2 close")); c2.on("error", (e) => record("c2 error", e.code)); await pause(50); c1.destroy(); c2.destroy(); server.close(); };
rows["Socket#setNoDelay Socket#setKeepAlive when connected"] = async () => { const server = net.createServer(() => {}); const port = await listenLocal(server); const s = net.connect(port, "127.0.0.1"); await new Promise((r) => s.on("connect", r)); const r = [s.setNoDelay() === s, s.setNoDelay(false) === s, s.setKeepAlive(true, 1000) === s, s.setKeepAlive() === s, s.ref() === s, s.unref() === s, typeof s._handle?.setNoDelay, typeof s._handle?.setKeepAlive, typeof s._handle?.getsockname, typeof s._handle?.fd]; s.destroy(); server.close(); return r; };
rows["Socket#end Socket#destroy return this"] = () => { const s = new net.Socket(); return [s.end() === s, s.destroy() === s, s.destroySoon?.() === undefined]; };
// Programs read a connection's ends from its handle as node's TCP handle gives them (both sides); a
// Unix socket's handle has neither call. A second connect under way fails as the system's would.
rows["Socket#_handle getsockname getpeername"] = async () => {
  const ends = (handle) => { const own = {}, peer = {}; return [handle.getsockname(own), handle.getpeername(peer), own.family, peer.family, own.address, peer.address, typeof own.port, typeof peer.port]; };
  let accepted;
  const server = net.createServer((c) => { accepted = ends(c._handle); c.end(); });
  const port = await listenLocal(server);
  const s = net.connect(port, "127.0.0.1");
  await new Promise((r) => s.on("connect", r));
  const own = {}, peer = {};
  s._handle.getsockname(own); s._handle.getpeername(peer);
  const result = [ends(s._handle), own.port === s.localPort, peer.port === port];
  await new Promise((r) => s.on("close", r));
  server.close();
  const file = require("path").join(require("os").tmpdir(), `kiv-net-ends-${process.pid}.sock`);
  const pipeServer = net.createServer((c) => c.end());
  await new Promise((r) => pipeServer.listen(file, r));
  const p = net.connect(file);
  await new Promise((r) => p.on("connect", r));
  const pipe = [typeof p._handle.getsockname, typeof p._handle.getpeername];
  await new Promise((r) => p.on("close", r));
  await new Promise((r) => pipeServer.close(r));
  return [...result, accepted, pipe];
};
rows["Socket#connect while connecting error"] = async (record) => { const server = net.createServer((c) => c.end()); const port = await listenLocal(server); const s = net.connect(port, "127.0.0.1"); s.on("connect", () => record("connect")); s.on("error", (e) => record("error", e.code, e.errno, e.syscall, e.address, e.port === port)); s.connect(port, "127.0.0.1", () => record("second connected")); await new Promise((r) => s.on("close", r)); record("destroyed", s.destroyed, s.connecting); server.close(); };
// The refused second connect names the local end the first one was given, as node's message does.
rows["Socket#connect while connecting error message"] = async (record) => { const server = net.createServer((c) => c.end()); const port = await listenLocal(server); const s = net.connect(port, "127.0.0.1"); s.on("error", (e) => record("error", e.message.replace(/:\d+/g, ":port"))); s.connect(port, "127.0.0.1"); await new Promise((r) => s.on("close", r)); server.close(); };
// node's internal server handle, which packages make and give to listen(handle); refusals are errnos.
rows["_createServerHandle"] = async () => {
  const handle = net._createServerHandle("127.0.0.1", 0, 4);
  const made = [typeof handle, typeof handle.listen, handle.listen(511)];
  const server = net.createServer((c) => c.end("over the handle"));
  await new Promise((r) => server.listen(handle, r));
  const a = server.address();
  const c = net.connect(a.port, "127.0.0.1");
  let text = "";
  c.on("data", (d) => { text += d; });
  await new Promise((r) => c.on("close", r));
  await new Promise((r) => server.close(r));
  const file = require("path").join(require("os").tmpdir(), `kiv-net-handle-${process.pid}.sock`);
  const pipe = net._createServerHandle(file, -1, -1);
  const pipeMade = typeof pipe;
  pipe.close();
  require("fs").rmSync(file, { force: true });
  return [...made, a.address, a.family, text, pipeMade, net._createServerHandle("256.0.0.1", 0, 4), net._createServerHandle("/no/such/folder/x.sock", -1, -1)];
};
rows["module keys"] = () => [Object.keys(net).sort(), net.Stream === net.Socket, typeof net._createServerHandle, typeof net._normalizeArgs];
rows["_normalizeArgs"] = () => typeof net._normalizeArgs === "function" ? [[], [80], ["80"], [80, "h"], ["/p"], [{ port: 1 }], [{ path: "/x" }, () => {}], [1, "h", () => {}]].map((a) => { const r = net._normalizeArgs(a); return [r[0], typeof r[1]]; }) : "none";
rows["Socket#bufferSize and lengths"] = async () => { const s = new net.Socket(); return [s.bufferSize, s.writableLength, s.readableLength, s.writableHighWaterMark, s.readableHighWaterMark]; };
rows["createServer{noDelay}{keepAlive}{keepAliveInitialDelay}{pauseOnConnect}{allowHalfOpen} fields"] = () => { const s = net.createServer({ noDelay: true, keepAlive: true, keepAliveInitialDelay: 1000, pauseOnConnect: true, allowHalfOpen: true }); return [s.noDelay, s.keepAlive, s.keepAliveInitialDelay, s.pauseOnConnect, s.allowHalfOpen, s.maxConnections, s.connections, s.listening]; };
rows["connect{port} without a host"] = async () => { const server = net.createServer((c) => c.end()); await new Promise((r) => server.listen(0, r)); const port = server.address().port; const s = net.connect({ port }); await new Promise((r) => s.on("connect", r)); const r = [s.remoteAddress === "127.0.0.1" || s.remoteAddress === "::1", typeof s.remoteFamily]; s.destroy(); server.close(); return r; };
rows["Server#address without a host"] = async () => { const server = net.createServer(); await new Promise((r) => server.listen(0, r)); const a = server.address(); server.close(); return [a.address, a.family]; };
rows["Socket#connect while connecting"] = async (record) => { const server = net.createServer((c) => c.end()); const port = await listenLocal(server); const s = net.connect(port, "127.0.0.1"); s.on("error", (e) => record("error", e.code)); record("second", attemptNet(() => s.connect(port, "127.0.0.1") === s)); await new Promise((r) => s.on("close", r)); server.close(); };
rows["Socket#destroy while connecting"] = async (record) => { const server = net.createServer(); const port = await listenLocal(server); const s = net.connect(port, "127.0.0.1"); for (const n of ["connect", "ready", "close", "error", "end"]) s.on(n, (x) => record(n, x)); s.destroy(); await pause(); server.close(); };
rows["Socket#pause before data"] = async (record) => { const server = net.createServer((c) => c.end("payload")); const port = await listenLocal(server); const s = net.connect(port, "127.0.0.1"); s.pause(); s.on("data", (d) => record("data", String(d))); s.on("end", () => record("end")); await pause(30); record("resuming", s.isPaused()); s.resume(); await new Promise((r) => s.on("close", r)); server.close(); };
rows["Server#listen{host} localhost"] = async () => { const server = net.createServer(); await new Promise((r) => server.listen(0, "localhost", r)); const a = server.address(); server.close(); return [a.address, a.family]; };

const differences = {
  "BlockList.isBlockList": "kiv has the static check of later node releases; node 20 has none",
  "SocketAddress.parse": "kiv has the parser of later node releases; node 20 has none",
  "connect{signal} already aborted": "node 20 emits a first 'close' before the socket is destroyed, then a second one; kiv emits one, once destroyed",
};

// A socket made over a handle the program gives: only the methods the handle has are called, and
// each only when the value changes (truthy values count as true).
rows["Socket{handle}#setNoDelay and setKeepAlive"] = () => {
  const calls = [];
  const handle = { setNoDelay: (on) => calls.push(["noDelay", on]), setKeepAlive: (on, delay) => calls.push(["keepAlive", on, delay]), readStart() {} };
  const socket = new net.Socket({ handle });
  socket.setNoDelay();
  for (const value of [true, 1, "true", {}, [], false, 0, "", true]) socket.setNoDelay(value);
  socket.setKeepAlive(true, 1000);
  socket.setKeepAlive(true, 1000);
  socket.setKeepAlive(true, 2500);
  socket.setKeepAlive(false);
  socket.setKeepAlive(true);
  const bare = new net.Socket({ handle: { setNoDelay: null, setKeepAlive: undefined, readStart() {} } });
  return [calls, bare.setNoDelay(true) === bare, bare.setKeepAlive(true, 10) === bare, bare.readyState, bare.pending, bare.connecting];
};
rows["createServer{keepAliveInitialDelay}{highWaterMark} values"] = () => [
  { highWaterMark: "x" }, { highWaterMark: -1 }, { highWaterMark: 100 }, { highWaterMark: NaN }, { keepAliveInitialDelay: -5 },
  { keepAliveInitialDelay: 2500 }, { keepAliveInitialDelay: "x" }, { keepAliveInitialDelay: NaN }, { keepAliveInitialDelay: null },
].map((options) => attempt(() => { const server = net.createServer(options); return [server.highWaterMark, server.keepAliveInitialDelay]; }));
rows["Socket{signal} bad"] = () => [5, {}, "x"].map((signal) => attempt(() => new net.Socket({ signal })));
// A whole conversation, each side's events and callbacks against the loop's own steps (immediates
// queued at each point): the end completes as I/O, after what the loop read meanwhile.
function conversation(record, { halfOpen, serverDestroys }) {
  return new Promise((resolve) => {
    const watch = (name, socket) => {
      for (const event of ["connect", "ready", "end", "finish", "close", "error"]) socket.on(event, (arg) => record(`${name} ${event}`, event === "error" ? arg.code : arg));
      // (How a large body is cut into reads is the system's: only its total counts.)
      let total = 0;
      socket.on("data", (chunk) => { if (serverDestroys) total += chunk.length; else record(`${name} data`, String(chunk)); });
      if (serverDestroys) socket.on("end", () => record(`${name} bytes before end`, total));
    };
    const server = net.createServer({ allowHalfOpen: halfOpen }, (socket) => {
      watch("server", socket);
      socket.on("data", (chunk) => {
        if (serverDestroys) {
          socket.write("x".repeat(1 << 20), (error) => record("server big write callback", error && error.code));
          socket.destroy();
        } else {
          socket.write(chunk, () => record("server write callback"));
        }
      });
      if (halfOpen) socket.on("end", () => socket.end("bye", () => record("server end callback")));
    });
    server.listen(0, "127.0.0.1", () => {
      const client = net.connect({ port: server.address().port, host: "127.0.0.1", allowHalfOpen: halfOpen });
      watch("client", client);
      client.on("connect", () => {
        setImmediate(() => record("immediate after connect"));
        if (serverDestroys) { client.write("go"); return; }
        client.write("hello", () => { record("client write callback"); setImmediate(() => record("immediate after write callback")); });
        client.end(() => record("client end callback"));
        process.nextTick(() => record("tick after end"));
        setImmediate(() => record("immediate after end"));
      });
      client.on("close", () => setTimeout(() => server.close(() => resolve()), 20));
    });
  });
}
rows["Socket#end conversation order"] = (record) => conversation(record, { halfOpen: false });
rows["Socket#end conversation order{allowHalfOpen}"] = (record) => conversation(record, { halfOpen: true });
rows["Socket#destroy during a big write, peer's order"] = (record) => conversation(record, { halfOpen: false, serverDestroys: true });

// A handle in listen's options stands for the options: its own fields are checked.
rows["Server#listen{handle} forms"] = () => [{ handle: {} }, { _handle: {} }, { handle: {}, port: 0 }, { handle: null, port: "x" }, { handle: { fd: -2 } }, { _handle: { path: 5 } }]
  .map((options) => attempt(() => { const server = net.createServer(); server.on("error", () => {}); server.listen(options); server.close(); return "listened"; }));

// A descriptor this process's loop already listens on is refused (node: EEXIST), whether given
// as {fd} or as a handle object carrying it; the first server keeps its connections.
rows["Server#listen{fd} of a listener already held"] = async () => {
  const first = await listening({}, (socket) => socket.end("first"));
  const fd = first._handle.fd;
  const tries = [{ fd }, { handle: { fd } }];
  const results = [];
  for (const options of tries) {
    results.push(await new Promise((resolve) => {
      const second = net.createServer(() => {});
      second.on("error", (error) => resolve([errorFacts(error), error.errno, error.message, second.listening]));
      second.listen(options, () => { second.close(); resolve("listened"); });
    }));
  }
  const reply = await new Promise((resolve) => {
    let text = "";
    net.connect(first.address().port, "127.0.0.1").setEncoding("utf8").on("data", (chunk) => { text += chunk; }).on("end", () => resolve(text));
  });
  await closed(first);
  return [results, reply];
};

// Every attempt at an address is an event, a single one too; a refused one fails with its error.
function attemptEvents(record, options) {
  return new Promise((resolve) => {
    const client = net.connect(options);
    client.on("lookup", (error, address, family) => record("lookup", error, address, family));
    client.on("connectionAttempt", (address, port, family) => record("connectionAttempt", address, typeof port, family));
    client.on("connectionAttemptFailed", (address, port, family, error) => record("connectionAttemptFailed", address, typeof port, family, error.code));
    client.on("connect", () => { record("connect"); client.destroy(); });
    client.on("error", (error) => record("error", error.code));
    client.on("close", () => resolve());
  });
}
rows["connect connectionAttempt events"] = async (record) => {
  const server = await listening({}, (socket) => socket.destroy());
  const { port } = server.address();
  await attemptEvents(record, { port, host: "127.0.0.1" });
  await attemptEvents(record, { port, host: "localhost", family: 4 });
  await attemptEvents(record, { port, host: "127.0.0.1", autoSelectFamily: true });
  await closed(server);
  await attemptEvents(record, { port, host: "127.0.0.1" });
};

// Reads reach 'data' 64 KiB at most, as node reads a connection, and bytesRead steps with each.
rows["Socket data chunk size"] = async () => {
  const server = await listening({}, (socket) => socket.end(Buffer.alloc(1 << 20, 7)));
  const [sizes, counted] = await new Promise((resolve) => {
    const client = net.connect(server.address().port, "127.0.0.1");
    const seen = [];
    let total = 0, steps = true;
    client.on("data", (chunk) => { seen.push(chunk.length); total += chunk.length; steps = steps && client.bytesRead === total; });
    client.on("end", () => resolve([seen, steps]));
  });
  await closed(server);
  return [Math.max(...sizes) <= 65536, sizes.reduce((sum, size) => sum + size, 0), counted];
};

// A handle given in node's own form (readStart, setNoDelay, close) is driven through it: reads
// start at once, pausing the stream leaves them running, and destroy closes the handle.
rows["Socket{handle} in node's form"] = (record) => new Promise((resolve) => {
  const handle = { readStart() { record("readStart"); return 0; }, readStop() { record("readStop"); return 0; }, setNoDelay(enable) { record("setNoDelay", enable); }, close(callback) { record("close"); setImmediate(callback); } };
  const socket = new net.Socket({ handle });
  record("made", socket.readyState);
  socket.on("data", () => {});
  socket.setNoDelay(true);
  socket.pause();
  socket.resume();
  socket.on("close", () => { record("close event"); resolve(); });
  setImmediate(() => socket.destroy());
});

const knownDifferences = {
};
module.exports = { module: "net", rows, differences, knownDifferences };
