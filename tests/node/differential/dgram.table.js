// node:dgram: createSocket's types and options, bind and send in their forms and errors, the
// socket options before and after bind, connect/disconnect states and close, on loopback.
// Ports are never recorded, only facts that hold for any port.
const dgram = require("dgram");
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const portless = (address) => address && { ...address, port: typeof address.port };
const closed = (socket) => new Promise((resolve) => socket.close(() => resolve()));
function bound(type = "udp4", address = type === "udp6" ? "::1" : "127.0.0.1") {
  return new Promise((resolve, reject) => {
    const socket = dgram.createSocket(type);
    socket.once("error", reject);
    socket.bind(0, address, () => resolve(socket));
  });
}
// Each call on an unbound socket, then on a bound one: what it returns or throws.
function beforeAndAfterBind(call) {
  const unbound = dgram.createSocket("udp4");
  const before = attempt(() => call(unbound));
  unbound.close();
  return bound().then((socket) => { const after = attempt(() => call(socket)); return closed(socket).then(() => [before, after]); });
}

rows["createSocket types"] = () => ["udp4", "udp6", { type: "udp4" }, { type: "udp6", ipv6Only: true }].map((type) => attempt(() => { const s = dgram.createSocket(type); s.close(); return s.type; }));
rows["createSocket{type} bad"] = () => ["tcp", 4, {}, null, { type: "UDP4" }, undefined].map((type) => attempt(() => dgram.createSocket(type)));
rows["createSocket{lookup} bad"] = () => attempt(() => dgram.createSocket({ type: "udp4", lookup: 1 }));
rows["createSocket{recvBufferSize}{sendBufferSize} bad"] = () => [{ recvBufferSize: -1 }, { sendBufferSize: "x" }, { recvBufferSize: 1.5 }].map((options) => attempt(() => dgram.createSocket({ type: "udp4", ...options }).close()));
rows["createSocket with a listener"] = (record) => bound().then((receiver) => new Promise((resolve) => {
  const s = dgram.createSocket("udp4", (message, info) => { record("message", String(message), info.address, info.family, info.size, typeof info.port); s.close(); receiver.close(resolve); });
  s.bind(0, "127.0.0.1", () => receiver.send("ping", s.address().port, "127.0.0.1"));
}));
rows["createSocket{signal}"] = (record) => new Promise((resolve) => {
  const controller = new AbortController();
  const s = dgram.createSocket({ type: "udp4", signal: controller.signal });
  s.on("close", () => { record("close"); resolve(attempt(() => s.address())); });
  s.bind(0, "127.0.0.1", () => controller.abort());
});
rows["createSocket{signal} already aborted"] = (record) => new Promise((resolve) => {
  const s = dgram.createSocket({ type: "udp4", signal: AbortSignal.abort() });
  s.on("close", () => { record("close"); resolve(); });
});
rows["createSocket{signal} bad"] = () => attempt(() => dgram.createSocket({ type: "udp4", signal: {} }));
rows["createSocket{recvBufferSize}{sendBufferSize}"] = () => new Promise((resolve) => {
  const s = dgram.createSocket({ type: "udp4", recvBufferSize: 10000, sendBufferSize: 10000 });
  s.bind(0, "127.0.0.1", () => { const sizes = [s.getRecvBufferSize() >= 10000, s.getSendBufferSize() >= 10000]; s.close(() => resolve(sizes)); });
});
rows["createSocket{reuseAddr}"] = () => bound().then(async (first) => {
  const port = first.address().port;
  await closed(first);
  const a = dgram.createSocket({ type: "udp4", reuseAddr: true });
  const b = dgram.createSocket({ type: "udp4", reuseAddr: true });
  await new Promise((resolve) => a.bind(port, "127.0.0.1", resolve));
  await new Promise((resolve) => b.bind(port, "127.0.0.1", resolve));
  const same = a.address().port === b.address().port;
  await closed(a); await closed(b);
  return same;
});

rows["Socket#address before bind"] = () => { const s = dgram.createSocket("udp4"); const r = attempt(() => s.address()); s.close(); return r; };
rows["Socket#remoteAddress before connect"] = () => beforeAndAfterBind((s) => s.remoteAddress());
rows["Socket#setTTL"] = () => Promise.all([64, 0, 256, "1"].map((ttl) => beforeAndAfterBind((s) => s.setTTL(ttl))));
rows["Socket#setMulticastTTL"] = () => Promise.all([1, 256, "x"].map((ttl) => beforeAndAfterBind((s) => s.setMulticastTTL(ttl))));
rows["Socket#setBroadcast"] = () => Promise.all([true, false].map((flag) => beforeAndAfterBind((s) => s.setBroadcast(flag))));
rows["Socket#setMulticastLoopback"] = () => Promise.all([true, 0].map((flag) => beforeAndAfterBind((s) => s.setMulticastLoopback(flag))));
rows["Socket#setMulticastInterface"] = () => Promise.all(["127.0.0.1", "x", 1].map((iface) => beforeAndAfterBind((s) => s.setMulticastInterface(iface))));
rows["Socket#addMembership"] = () => Promise.all([["224.0.0.114"], ["224.0.0.114", "127.0.0.1"], [], ["1.2.3.4"], ["not an address"], [1]].map((args) => beforeAndAfterBind((s) => s.addMembership(...args))));
rows["Socket#dropMembership"] = () => Promise.all([["224.0.0.115"], [], ["x"]].map((args) => beforeAndAfterBind((s) => s.dropMembership(...args))));
rows["Socket#addSourceSpecificMembership"] = () => Promise.all([[], ["1.2.3.4"], ["1.2.3.4", "x"], [1, "232.1.1.1"], ["127.0.0.1", "224.1.1.1"]].map((args) => beforeAndAfterBind((s) => s.addSourceSpecificMembership(...args))));
rows["Socket#dropSourceSpecificMembership"] = () => Promise.all([[], ["127.0.0.1", "232.1.1.1"]].map((args) => beforeAndAfterBind((s) => s.dropSourceSpecificMembership(...args))));
rows["Socket#setRecvBufferSize and getRecvBufferSize"] = () => beforeAndAfterBind((s) => { s.setRecvBufferSize(8192); return s.getRecvBufferSize() >= 8192; });
rows["Socket#setSendBufferSize bad"] = () => Promise.all([-1, "x", 0].map((size) => beforeAndAfterBind((s) => s.setSendBufferSize(size))));
rows["Socket#getSendBufferSize before bind"] = () => { const s = dgram.createSocket("udp4"); const r = attempt(() => s.getSendBufferSize()); s.close(); return r; };
rows["Socket#getSendQueueSize and getSendQueueCount"] = () => beforeAndAfterBind((s) => [s.getSendQueueSize(), s.getSendQueueCount()]);
rows["Socket#ref and unref"] = () => beforeAndAfterBind((s) => [s.ref() === s, s.unref() === s]);

rows["Socket#bind events order"] = (record) => new Promise((resolve) => {
  const s = dgram.createSocket("udp4");
  s.on("listening", () => record("listening", portless(s.address())));
  const r = s.bind({ port: 0, address: "127.0.0.1" }, () => {
    record("callback");
    s.on("close", () => record("close"));
    s.close(() => { record("close callback"); resolve(r === s); });
    record("after close");
  });
  record("bind returned");
});
rows["Socket#bind forms"] = () => Promise.all([[], [0], [0, "127.0.0.1"], [{}], [{ port: 0 }], [{ address: "127.0.0.1" }], ["0"]].map((args) => new Promise((resolve) => {
  const s = dgram.createSocket("udp4");
  s.on("error", (error) => resolve(["error", error.code]));
  s.bind(...args, () => { const a = portless(s.address()); s.close(() => resolve(a)); });
})));
rows["Socket#bind bad"] = () => [[-1], [65536], ["x"], [0, 1], [{ port: -1 }], [{ address: 1 }], [{ port: 0, exclusive: 1 }], [1.5], [{ fd: -1 }]].map((args) => attempt(() => { const s = dgram.createSocket("udp4"); s.on("error", () => {}); s.bind(...args); s.close(); return "bound"; }));
rows["Socket#bind twice"] = () => bound().then((s) => { const r = attempt(() => s.bind(0)); return closed(s).then(() => r); });
rows["Socket#bind{address} not local"] = (record) => new Promise((resolve) => {
  const s = dgram.createSocket("udp4");
  s.on("error", (error) => { record("error", error.name, error.code, error.syscall, error.address, typeof error.port); s.close(resolve); });
  s.bind(0, "192.0.2.1");
});
rows["Socket#bind{address} a name"] = () => new Promise((resolve) => {
  const s = dgram.createSocket("udp4");
  s.bind(0, "localhost", () => { const a = portless(s.address()); s.close(() => resolve(a)); });
});
rows["Socket#bind{port} in use"] = (record) => bound().then((first) => new Promise((resolve) => {
  const s = dgram.createSocket("udp4");
  s.on("error", (error) => { record("error", error.name, error.code, error.syscall, error.address, typeof error.port); s.close(); first.close(resolve); });
  s.bind(first.address().port, "127.0.0.1");
}));
rows["Socket#bind udp6"] = () => bound("udp6").then((s) => { const a = portless(s.address()); return closed(s).then(() => a); });

rows["Socket#send forms"] = (record) => bound().then((receiver) => new Promise((resolve) => {
  const port = receiver.address().port;
  const s = dgram.createSocket("udp4");
  const expected = 6;
  const seen = [];
  receiver.on("message", (message) => {
    seen.push(message.toString("latin1"));
    if (seen.length === expected) { s.close(); receiver.close(() => resolve(seen.sort())); }
  });
  s.send("one", port, "127.0.0.1");
  s.send(Buffer.from("xtwox"), 1, 3, port, "127.0.0.1");
  s.send(["th", Buffer.from("r"), new Uint8Array([101, 101])], port, "127.0.0.1");
  s.send(new Uint8Array([102, 111, 117, 114]), port, "127.0.0.1", (error, bytes) => record("callback", error, bytes));
  s.send(new DataView(new Uint8Array([102, 105, 118, 101]).buffer), port);
  s.send("six", 0, 3, port, (error, bytes) => record("offset callback", error, bytes));
}));
rows["Socket#send bad"] = () => [["x"], ["x", -1], ["x", 65536], ["x", 0], [1, 80], [null, 80], ["x", 80, 1], [Buffer.from("ab"), 3, 1, 80, "127.0.0.1"], [Buffer.from("ab"), 0, 5, 80, "127.0.0.1"], [[1], 80], ["x", 80, "127.0.0.1", 1]]
  .map((args) => attempt(() => { const s = dgram.createSocket("udp4"); s.on("error", () => {}); s.send(...args); s.close(); return "sent"; }));
// Fails for every name but the wildcard address an implicit bind looks up.
const failingLookup = (host, options, callback) => host === "made.up"
  ? callback(Object.assign(new Error(`getaddrinfo ENOTFOUND ${host}`), { code: "ENOTFOUND" }))
  : require("dns").lookup(host, options, callback);
rows["Socket#send to a name that does not resolve"] = (record) => new Promise((resolve) => {
  const s = dgram.createSocket({ type: "udp4", lookup: failingLookup });
  const done = () => { if (!s.done) { s.done = true; setTimeout(() => s.close(resolve), 20); } };
  s.on("error", (error) => { record("error", error); done(); });
  s.send("x", 80, "made.up", (error) => { record("callback", error); done(); });
});
rows["createSocket{lookup}"] = (record) => bound().then((receiver) => new Promise((resolve) => {
  const lookup = (host, options, callback) => { record("lookup", host, typeof options, options.family); callback(null, "127.0.0.1", 4); };
  const s = dgram.createSocket({ type: "udp4", lookup });
  receiver.on("message", (message) => { record("message", String(message)); s.close(); receiver.close(resolve); });
  s.send("via lookup", receiver.address().port, "made.up");
}));
rows["Socket#send after close"] = () => { const s = dgram.createSocket("udp4"); s.close(); return attempt(() => s.send("x", 80, "127.0.0.1")); };
rows["Socket#send udp4 to an ipv6 address"] = (record) => new Promise((resolve) => {
  const s = dgram.createSocket("udp4");
  s.send("x", 80, "::1", (error) => { record("callback", error && { name: error.name, code: error.code, syscall: error.syscall, address: error.address }); s.close(resolve); });
});

rows["Socket#connect and disconnect states"] = (record) => bound().then((receiver) => new Promise((resolve) => {
  const port = receiver.address().port;
  const s = dgram.createSocket("udp4");
  record("disconnect unconnected", attempt(() => s.disconnect()));
  s.on("connect", () => record("connect event"));
  s.connect(port, "127.0.0.1", () => {
    const remote = s.remoteAddress();
    record("connected", remote.address, remote.family, remote.port === port, portless(s.address()));
    record("connect again", attempt(() => s.connect(port)));
    record("send with a port", attempt(() => s.send("x", port, "127.0.0.1")));
    receiver.once("message", (message) => {
      record("message", String(message));
      s.disconnect();
      record("after disconnect", attempt(() => s.remoteAddress()), attempt(() => s.disconnect()));
      record("send without a port", attempt(() => s.send("x")));
      s.close(); receiver.close(resolve);
    });
    s.send("connected send", (error, bytes) => record("send callback", error, bytes));
  });
}));
rows["Socket#connect bad"] = () => [[], [0], [-1], [65536], ["x"], [80, 1]].map((args) => attempt(() => { const s = dgram.createSocket("udp4"); s.on("error", () => {}); s.connect(...args); s.close(); return "connecting"; }));
rows["Socket#connect to a name that does not resolve"] = (record) => new Promise((resolve) => {
  const s = dgram.createSocket({ type: "udp4", lookup: failingLookup });
  s.on("error", (error) => record("error", error));
  s.connect(80, "made.up", (error) => { record("callback", error, attempt(() => s.remoteAddress())); s.close(resolve); });
});
rows["Socket#close twice"] = (record) => new Promise((resolve) => {
  const s = dgram.createSocket("udp4");
  s.on("close", () => record("close event"));
  const r = s.close(() => record("first callback"));
  record("second", attempt(() => s.close(() => record("second callback"))));
  setTimeout(() => resolve(r === s), 20);
});
rows["Socket#close after bind then address"] = () => bound().then((s) => closed(s).then(() => [attempt(() => s.address()), attempt(() => s.setTTL(5)), attempt(() => s.bind(0))]));
rows["Socket#close in the bind callback"] = (record) => new Promise((resolve) => {
  const s = dgram.createSocket("udp4");
  s.on("listening", () => record("listening"));
  s.on("close", () => { record("close"); resolve(); });
  s.bind(0, "127.0.0.1");
  s.close();
});
rows["Socket is an EventEmitter"] = () => { const s = dgram.createSocket("udp4"); const r = [s instanceof require("events"), s instanceof dgram.Socket, typeof s.on]; s.close(); return r; };


for (const method of ["on", "once", "addListener", "prependListener", "prependOnceListener"]) {
  rows[`Socket#${method}`] = () => {
    const socket = dgram.createSocket("udp4");
    const heard = [];
    const returned = socket[method]("custom", (value) => heard.push(value)) === socket;
    socket.on("custom", (value) => heard.push(`after ${value}`));
    socket.emit("custom", 1);
    socket.emit("custom", 2);
    socket.close();
    return [returned, heard];
  };
}
rows["Socket#emit"] = () => { const socket = dgram.createSocket("udp4"); const r = [socket.emit("nothing"), (socket.on("x", () => {}), socket.emit("x"))]; socket.close(); return r; };
rows["Socket{captureRejections}"] = () => { const socket = dgram.createSocket({ type: "udp4", captureRejections: true }); const r = [socket.type, socket instanceof dgram.Socket]; socket.close(); return r; };
rows["Socket#bind{exclusive}"] = () => new Promise((resolve) => {
  const socket = dgram.createSocket("udp4");
  socket.bind({ port: 0, address: "127.0.0.1", exclusive: true }, () => { const a = portless(socket.address()); socket.close(() => resolve(a)); });
});
rows["Socket#bind{fd} bad"] = () => [-1, 1.5, "3"].map((fd) => attempt(() => { const socket = dgram.createSocket("udp4"); socket.on("error", () => {}); socket.bind({ fd }); socket.close(); return "bound"; }));
rows["Socket#disconnect"] = () => bound().then((receiver) => new Promise((resolve) => {
  const socket = dgram.createSocket("udp4");
  const before = attempt(() => socket.disconnect());
  socket.connect(receiver.address().port, "127.0.0.1", () => {
    const r = [before, attempt(() => socket.disconnect()), attempt(() => socket.remoteAddress()), attempt(() => socket.disconnect())];
    socket.close(); receiver.close(() => resolve(r));
  });
}));
rows["Socket#getRecvBufferSize"] = () => beforeAndAfterBind((s) => s.getRecvBufferSize() > 0);
rows["Socket#getSendQueueCount"] = () => beforeAndAfterBind((s) => s.getSendQueueCount());
rows["Socket#unref"] = () => beforeAndAfterBind((s) => s.unref() === s);
rows["createSocket{ipv6Only}"] = () => new Promise((resolve) => {
  const socket = dgram.createSocket({ type: "udp6", ipv6Only: true });
  socket.bind(0, "::", () => {
    const port = socket.address().port;
    // Only the IPv6 wildcard is taken: the same port stays free on IPv4.
    const other = dgram.createSocket("udp4");
    other.on("error", (error) => { other.close(); socket.close(() => resolve(["error", error.code])); });
    other.bind(port, "127.0.0.1", () => other.close(() => socket.close(() => resolve("ipv4 free"))));
  });
});
rows["createSocket{recvBufferSize}{sendBufferSize} before bind"] = () => { const socket = dgram.createSocket({ type: "udp4", recvBufferSize: 4096, sendBufferSize: 4096 }); const r = [attempt(() => socket.getRecvBufferSize()), attempt(() => socket.getSendBufferSize())]; socket.close(); return r; };

rows["Socket#addMembership before bind"] = (record) => new Promise((resolve) => {
  const socket = dgram.createSocket("udp4");
  socket.on("listening", () => record("listening", socket.address().address));
  socket.addMembership("224.0.0.114");
  record("after", attempt(() => portless(socket.address())));
  setTimeout(() => { record("later", attempt(() => portless(socket.address()))); socket.close(resolve); }, 50);
});

// 0 keeps multicast datagrams on the host; the unicast TTL starts at 1.
rows["Socket#setMulticastTTL 0"] = () => bound().then((socket) => { const r = [socket.setMulticastTTL(0), attempt(() => socket.setTTL(0))]; socket.close(); return r; });
// A datagram the system refuses is told to its callback; without one the socket goes on quietly.
rows["Socket#send refused on a connected socket"] = (record) => bound().then((socket) => new Promise((resolve) => {
  socket.on("error", (error) => record("error", error.code));
  socket.connect(9, "127.0.0.1", () => {
    socket.send("a");
    setTimeout(() => { socket.send("b"); socket.send("c", (error) => record("callback", error && error.code, error && error.syscall)); setTimeout(() => { socket.close(); resolve(); }, 30); }, 30);
  });
}));
rows["Socket#send too large"] = () => bound().then((socket) => new Promise((resolve) => {
  socket.send(Buffer.alloc(70000), 9, "127.0.0.1", (error, bytes) => { socket.close(); resolve([error.code, error.errno, error.syscall, error.message, bytes]); });
}));
rows["Socket#connect bad callback"] = () => bound().then((socket) => { const r = attempt(() => socket.connect(9, "127.0.0.1", 1)); socket.close(); return r; });

// What the system refuses is told by its own errno, for every setter.
rows["Socket#setMulticastInterface refused by the system"] = () => Promise.all([
  bound().then((socket) => { const r = ["192.0.2.1", "224.0.0.1", "::1", "0.0.0.0"].map((iface) => attempt(() => socket.setMulticastInterface(iface))); return closed(socket).then(() => r); }),
  bound("udp6").then((socket) => { const r = ["127.0.0.1", "::%lo"].map((iface) => attempt(() => socket.setMulticastInterface(iface))); return closed(socket).then(() => r); }),
]).then((results) => results.map((list) => list.map((r) => r[0] === "ok" ? r : [r[0], r[1], r[2]])));
// Numbers are taken as 32-bit integers before the range is checked.
rows["Socket#setTTL and setMulticastTTL fractions"] = () => Promise.all([1.5, 255.5, 0.5, -0.5, NaN].map((ttl) => beforeAndAfterBind((s) => [attempt(() => s.setTTL(ttl)), attempt(() => s.setMulticastTTL(ttl))])));
rows["Socket#addMembership before bind then bind"] = (record) => new Promise((resolve) => {
  const socket = dgram.createSocket("udp4");
  socket.on("listening", () => record("listening"));
  socket.on("error", (error) => { record("error", error.code, error.syscall, error.address, error.port); record("address", attempt(() => portless(socket.address()))); socket.close(resolve); });
  socket.addMembership("224.0.0.114");
  record("ttl", attempt(() => socket.setMulticastTTL(2)), attempt(() => socket.setBroadcast(true)));
  socket.bind(0, "127.0.0.1");
});
rows["Socket#addMembership before bind then dropMembership"] = () => {
  const socket = dgram.createSocket("udp4");
  const r = [attempt(() => socket.addMembership("224.0.0.116")), attempt(() => socket.dropMembership("224.0.0.116")), attempt(() => socket.dropMembership("224.0.0.116"))];
  socket.close();
  return r.map((x) => x.slice(0, 2));
};

// The old underscore fields and methods still work, and warn once (one code for all of them).
rows["Socket#_handle deprecated"] = (record) => {
  const warned = (warning) => record("warning", warning.name, warning.code, warning.message);
  process.on("warning", warned);
  const socket = dgram.createSocket("udp4");
  const descriptor = Object.getOwnPropertyDescriptor(dgram.Socket.prototype, "_bindState");
  const r = [typeof socket._handle, socket._bindState, socket._receiving, Array.isArray(socket._queue) || socket._queue, socket._reuseAddr, typeof socket._healthCheck, typeof socket._stopReceiving,
    descriptor.enumerable, descriptor.configurable, typeof descriptor.get, typeof descriptor.set];
  socket.close();
  return new Promise((resolve) => setImmediate(() => { process.off("warning", warned); resolve(r); }));
};

const differences = {
  "Socket#close after bind then address": "node 20 dereferences its closed handle (a TypeError naming null); kiv reports EBADF",
};
const knownDifferences = {
};
module.exports = { module: "dgram", rows, differences, knownDifferences };
