# node:net on loopback: echo, half-close, a reader far slower than its writer (back-pressure, nothing
# lost), timeouts, ref/unref, error events with node's codes, Unix-domain paths, addresses,
# BlockList and SocketAddress, a peer's end behind unread bytes; and a kiv server with a node client
# and the reverse.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > echo.cjs <<'JS'
const net = require("net");
const server = net.createServer((c) => {
  c.on("data", (d) => c.write(d));
  c.on("end", () => c.end());
});
server.listen(0, "127.0.0.1", () => {
  const { address, family, port } = server.address();
  console.log("listening", address, family, typeof port, server.listening);
  const client = net.connect(port, "127.0.0.1", () => {
    console.log("connect", client.remoteAddress, client.remotePort === port, client.readyState);
    client.write("hello ");
    client.end("world");
  });
  let got = "";
  client.on("data", (d) => (got += d));
  client.on("end", () => console.log("end", got, client.readyState));
  client.on("close", (hadError) => {
    console.log("close", hadError, client.bytesRead, client.bytesWritten, client.destroyed);
    server.close(() => console.log("server closed", server.listening));
  });
});
JS
check_run echo 0 'listening 127.0.0.1 IPv4 number true
connect 127.0.0.1 true open
end hello world closed
close false 11 11 true
server closed false' "" echo.cjs

cat > errors.cjs <<'JS'
const net = require("net");
const refused = net.connect({ port: 1, host: "127.0.0.1" });
refused.on("error", (e) => console.log("refused", e.code, e.errno, e.syscall, e.address, e.port, e.message));
refused.on("close", (hadError) => {
  console.log("refused close", hadError);
  const missing = net.connect(process.cwd() + "/missing.sock");
  missing.on("error", (e) => {
    console.log("missing", e.code, e.syscall);
    const first = net.createServer().listen(0, "127.0.0.1", () => {
      const second = net.createServer();
      second.on("error", (e) => { console.log("in use", e.code, e.syscall, e.port === first.address().port); first.close(); });
      second.listen(first.address().port, "127.0.0.1");
    });
  });
});
for (const bad of [() => net.connect({ port: 70000 }), () => net.connect({ port: true }), () => net.connect({ host: 5, port: 80 }),
                   () => new net.Socket({ objectMode: true }), () => net.createServer().listen({})]) {
  try { bad(); } catch (e) { console.log("throws", e.code); }
}
const s = new net.Socket();
s.on("error", (e) => console.log("write before connect", e.code));
s.write("x", (e) => console.log("write callback", e && e.code));
JS
check_run errors 0 'throws ERR_SOCKET_BAD_PORT
throws ERR_INVALID_ARG_TYPE
throws ERR_INVALID_ARG_TYPE
throws ERR_INVALID_ARG_VALUE
throws ERR_INVALID_ARG_VALUE
write callback ERR_SOCKET_CLOSED
write before connect ERR_SOCKET_CLOSED
refused ECONNREFUSED -111 connect 127.0.0.1 1 connect ECONNREFUSED 127.0.0.1:1
refused close true
missing ENOENT connect
in use EADDRINUSE listen true' "" errors.cjs

# 32 MB to a reader that pauses after every chunk: writes report back-pressure, nothing is lost,
# and the writer's memory stays bounded (at most a high-water mark queued in the stream).
cat > pressure.cjs <<'JS'
const net = require("net");
const total = 32 * 1024 * 1024;
let received = 0, pauses = 0;
const server = net.createServer((c) => {
  c.on("data", (d) => {
    received += d.length;
    c.pause();
    pauses++;
    setImmediate(() => c.resume());
  });
  c.on("end", () => { console.log("received all", received === total, pauses > 10); server.close(); });
});
server.listen(0, "127.0.0.1", () => {
  const client = net.connect(server.address().port, "127.0.0.1");
  const chunk = Buffer.alloc(64 * 1024, 1);
  let sent = 0, refusals = 0, maxQueued = 0;
  function pump() {
    while (sent < total) {
      sent += chunk.length;
      const ok = client.write(chunk);
      maxQueued = Math.max(maxQueued, client.writableLength);
      if (!ok) { refusals++; client.once("drain", pump); return; }
    }
    client.end();
    console.log("writer", refusals > 0, maxQueued <= 64 * 1024 * 2);
  }
  client.on("connect", pump);
});
JS
check_run pressure 0 'writer true true
received all true true' "" pressure.cjs

# An echo through pipe of writes larger than the kernel takes at once, single and corked (gathered):
# the untaken tails queue and go out in order, so the bytes, which carry their offset, come back
# as they were sent.
cat > echo_order.cjs <<'JS'
const net = require("net");
const total = 24 * 1024 * 1024 + 3;
const pattern = Buffer.alloc(total);
for (let i = 0; i < total; i++) pattern[i] = (i * 13 + (i >>> 11)) & 255;
const server = net.createServer((c) => c.pipe(c));
const run = (corked) => new Promise((resolve) => {
  const client = net.connect(server.address().port, "127.0.0.1");
  const echoed = [];
  let sent = 0, received = 0;
  const pump = () => {
    while (sent < total) {
      if (corked) client.cork();
      let ok = true;
      for (let i = 0; i < 3 && sent < total; i++) {
        const end = Math.min(sent + (1 << 20) + 17, total);
        ok = client.write(pattern.subarray(sent, end));
        sent = end;
      }
      if (corked) client.uncork();
      if (!ok) return client.once("drain", pump);
    }
    client.end();
  };
  client.on("connect", pump);
  client.on("data", (d) => { echoed.push(d); received += d.length; });
  client.on("end", () => { console.log(corked ? "corked" : "single", received === total && Buffer.concat(echoed).equals(pattern)); resolve(); });
});
server.listen(0, "127.0.0.1", async () => {
  await run(false);
  await run(true);
  server.close();
});
JS
check_run echo_order 0 'single true
corked true' "" echo_order.cjs

cat > corked.cjs <<'JS'
const net = require("net");
// Corked writes reach the peer as one gathered write, in every encoding a chunk may carry; also
// when they are queued before the connection is up, and when the gathered write is far larger
// than the kernel takes at once (its callbacks wait for the drain). The server reads nothing until
// the gathered write is out, so the kernel holds no more than its send buffer (4 MB at most) and
// a receive buffer no read has grown: the 8 MB chunk cannot all go at once.
const chunks = [["abc", "latin1"], ["é", "latin1"], ["é", "ascii"], ["é", "utf8"], ["héllo€", "utf8"], ["\u20ac", "latin1"],
  ["\u20ac", "ascii"], ["aGk=", "base64"], ["6869", "hex"], ["hi", "utf16le"], [Buffer.from([1, 2, 3]), "buffer"], [new Uint8Array([9, 8]), "buffer"]];
const big = Buffer.alloc(8 << 20, 7);
let uncorked;
const gathered = new Promise((resolve) => (uncorked = resolve));
const server = net.createServer((c) => {
  c.pause();
  gathered.then(() => c.resume());
  const got = [];
  c.on("data", (d) => got.push(d));
  c.on("end", () => {
    const all = Buffer.concat(got);
    console.log(all.subarray(0, 35).toString("hex"), all.subarray(35, 70).toString("hex"), all.length);
    c.end();
  });
});
server.listen(0, "127.0.0.1", () => {
  const s = net.connect(server.address().port, "127.0.0.1");
  const order = [];
  s.cork();
  for (const [chunk, encoding] of chunks) s.write(chunk, encoding);
  s.uncork(); // still connecting
  s.on("connect", () => {
    s.cork();
    for (const [chunk, encoding] of chunks) s.write(chunk, encoding, () => order.push(encoding));
    s.write(big, () => order.push("big"));
    s.write("tail", () => order.push("tail"));
    process.nextTick(() => { s.uncork(); console.log("buffered", s.writableLength > 0); s.end(); uncorked(); });
  });
  s.on("finish", () => console.log("callbacks", order.join(" ")));
  s.on("close", () => server.close());
});
JS
check_run corked 0 'buffered true
callbacks latin1 latin1 ascii utf8 utf8 latin1 ascii base64 hex utf16le buffer buffer big tail
616263e9e9c3a968c3a96c6c6fe282acacac68696869680069000102030908616263e9 e9c3a968c3a96c6c6fe282acacac686968696800690001020309080707070707070707 8388674' "" corked.cjs

cat > misc.cjs <<'JS'
const net = require("net");
const fs = require("fs");
const path = process.cwd() + "/srv.sock";
// Half-open: the server answers after the client ended its side.
const server = net.createServer({ allowHalfOpen: true }, (c) => {
  let text = "";
  c.on("data", (d) => (text += d));
  c.on("end", () => c.end("answer to " + text));
});
server.listen(path, () => {
  console.log("unix address", server.address() === path);
  const client = net.createConnection({ path, allowHalfOpen: true }, () => client.end("question"));
  let got = "";
  client.on("data", (d) => (got += d));
  client.on("end", () => console.log("half-open", got));
  client.on("close", () => {
    server.close(() => {
      console.log("socket file gone", !fs.existsSync(path));
      timeouts();
    });
  });
});
function timeouts() {
  const quiet = net.createServer(() => {}).listen(0, "127.0.0.1", () => {
    const c = net.connect(quiet.address().port, "127.0.0.1");
    const started = Date.now();
    c.setTimeout(100, () => {
      console.log("timeout", Date.now() - started >= 90, c.timeout);
      c.destroy();
      quiet.close();
      // An unreferenced server leaves the process free to end.
      net.createServer().listen(0, "127.0.0.1").unref();
      console.log(net.isIP("::1"), net.isIP("1.2.3.4"), net.isIP("1.2.3.256"), net.isIPv6("fe80::1%eth0"), net.isIPv4("01.2.3.4"));
      const list = new net.BlockList();
      list.addSubnet("10.0.0.0", 8);
      list.addAddress("::1", "ipv6");
      list.addRange("192.168.0.10", "192.168.0.20");
      console.log(list.check("10.1.2.3"), list.check("11.0.0.1"), list.check("::1", "ipv6"), list.check("192.168.0.15"),
        list.check("::ffff:10.0.0.1", "ipv6"), JSON.stringify(list.rules));
      const address = new net.SocketAddress({ address: "::1", family: "ipv6", port: 8080 });
      console.log(JSON.stringify(address.toJSON()), address.port, address.family);
      try { new net.SocketAddress({ address: "x" }); } catch (e) { console.log("bad address", e.code); }
      console.log(JSON.stringify(net._normalizeArgs([8080, "localhost", () => {}])[0]), JSON.stringify(net._normalizeArgs(["/tmp/x"])[0]));
    });
  });
}
JS
check_run misc 0 'unix address true
half-open answer to question
socket file gone true
timeout true 100
6 4 0 true false
true false true true true ["Range: IPv4 192.168.0.10-192.168.0.20","Address: IPv6 ::1","Subnet: IPv4 10.0.0.0/8"]
{"address":"::1","port":8080,"family":"ipv6","flowlabel":0} 8080 ipv6
bad address ERR_INVALID_ADDRESS
{"port":8080,"host":"localhost"} {"path":"/tmp/x"}' "" misc.cjs

# SocketAddress.parse: a host and port as a client writes them; texts that name no numeric address
# give undefined, only a non-string throws.
cat > parse.cjs <<'JS'
const { SocketAddress } = require("net");
const cases = ["1.2.3.4:8080", "[::1]:443", "[fe80::1]", "1.2.3.4", "1.2.3.4:80", "localhost:3000", "256.1.1.1:2",
  "1.2.3.4:70000", "[::1", "", new String("9.9.9.9:1")];
for (const input of cases) {
  const parsed = SocketAddress.parse(input);
  console.log(JSON.stringify(String(input)), parsed === undefined ? "undefined" : JSON.stringify(parsed.toJSON()),
    parsed === undefined || SocketAddress.isSocketAddress(parsed));
}
for (const bad of [5, undefined, null, {}])
  try { SocketAddress.parse(bad); console.log("no throw"); } catch (e) { console.log(e.code); }
console.log(SocketAddress.parse.length, SocketAddress.isSocketAddress(), SocketAddress.isSocketAddress({ address: "1.2.3.4", port: 1, family: "ipv4", flowlabel: 0 }));
JS
check_run parse 0 '"1.2.3.4:8080" {"address":"1.2.3.4","port":8080,"family":"ipv4","flowlabel":0} true
"[::1]:443" {"address":"::1","port":443,"family":"ipv6","flowlabel":0} true
"[fe80::1]" {"address":"fe80::1","port":0,"family":"ipv6","flowlabel":0} true
"1.2.3.4" {"address":"1.2.3.4","port":0,"family":"ipv4","flowlabel":0} true
"1.2.3.4:80" {"address":"1.2.3.4","port":0,"family":"ipv4","flowlabel":0} true
"localhost:3000" undefined true
"256.1.1.1:2" undefined true
"1.2.3.4:70000" undefined true
"[::1" undefined true
"" undefined true
"9.9.9.9:1" {"address":"9.9.9.9","port":1,"family":"ipv4","flowlabel":0} true
ERR_INVALID_ARG_TYPE
ERR_INVALID_ARG_TYPE
ERR_INVALID_ARG_TYPE
ERR_INVALID_ARG_TYPE
1 false false' "" parse.cjs

# An exception thrown by a listener is the program's uncaught exception (the socket stays open),
# not an error event of the socket.
cat > thrown.cjs <<'JS'
const net = require("net");
process.on("uncaughtException", (e) => {
  console.log("uncaught", e.message);
  if (e.message === "in connection")
    return;
  client.write("again");
});
let client, seen = 0;
const server = net.createServer((c) => {
  c.on("error", (e) => console.log("socket error", e.message));
  c.on("data", (d) => {
    if (++seen === 2) {
      c.end("bye");
      server.close();
      return;
    }
    throw new Error("in data " + d);
  });
  throw new Error("in connection");
});
server.listen(0, "127.0.0.1", () => {
  client = net.connect(server.address().port, "127.0.0.1", () => client.write("one"));
  client.on("data", (d) => console.log("client got", String(d)));
});
JS
check_run thrown 0 'uncaught in connection
uncaught in data one
client got bye' "" thrown.cjs

# After the peer's end a socket holds the process only while a write of it waits (as node's idle
# handles): a large answer of a half-open socket still arrives, and an ended socket with unread data
# lets the program exit.
cat > ended.cjs <<'JS'
const net = require("net");
// A half-open server writes a large answer after the client's end: the write still completes.
const big = net.createServer({ allowHalfOpen: true }, (c) => {
  c.resume();
  c.on("end", () => setTimeout(() => c.end(Buffer.alloc(8 << 20, 1)), 20));
});
big.listen(0, "127.0.0.1", () => {
  const client = net.connect(big.address().port, "127.0.0.1", () => client.end("question"));
  let got = 0;
  client.on("data", (d) => (got += d.length));
  client.on("end", () => {
    console.log("half-open answer", got);
    big.close();
    // A socket whose peer ended while its own data sits unread no longer holds the process.
    const idle = net.createServer((s) => s.write("hello"));
    idle.listen(0, "127.0.0.1", () => {
      const c = net.connect(idle.address().port, "127.0.0.1", () => c.write("unread"));
      c.on("data", (d) => {
        console.log("got", String(d));
        c.destroy();
        idle.close();
      });
    });
  });
});
JS
check_timeout=20
check_run ended 0 'half-open answer 8388608
got hello' "" ended.cjs
check_timeout=120

# Across runtimes: a kiv server answers a node client, and a kiv client talks to a node server.
if command -v node >/dev/null; then
  cat > server.cjs <<'JS'
const net = require("net");
const server = net.createServer((c) => {
  let n = 0;
  c.on("data", (d) => { n += d.length; });
  c.on("end", () => { c.end(`got ${n}`); server.close(); });
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
JS
  cat > client.cjs <<'JS'
const net = require("net");
const c = net.connect(Number(process.argv[2]), "127.0.0.1", () => c.end(Buffer.alloc(5 * 1024 * 1024, 3)));
let got = "";
c.on("data", (d) => (got += d));
c.on("close", () => console.log(got));
JS
  for pair in "$KIV node" "node $KIV"; do
    set -- $pair
    "$1" server.cjs > port.txt 2>server.err &
    server=$!
    wait_for_lines port.txt 1 || { echo "server did not start: $(cat server.err)"; failures=$((failures + 1)); }
    out=$(timeout 20 "$2" client.cjs "$(head -1 port.txt)" 2>&1)
    wait "$server"
    if [ "$out" != "got 5242880" ]; then
      echo "$1 server, $2 client: $out"
      failures=$((failures + 1))
    fi
  done
fi

# Node's plain values and texts: bytesWritten on a prototype, an assignable `timeout`, the listen
# error with the system's description, and a closed server that gives 'beforeExit' another round.
cat > plain.cjs <<'EOF2'
const net = require("net");
console.log(net.Socket.prototype.bytesWritten);
const socket = new net.Socket();
socket.setTimeout(5);
socket.timeout = 0;
console.log(socket.timeout);
socket.setTimeout(0);
const first = net.createServer().listen(0, "127.0.0.1", () => {
  const second = net.createServer().listen(first.address().port, "127.0.0.1");
  second.on("error", (e) => {
    console.log(e.message.replace(/:\d+$/, ":PORT"), e.code, e.syscall);
    first.close();
  });
});
let rounds = 0;
process.on("beforeExit", () => {
  if (++rounds === 1) net.createServer().listen(0).on("listening", function () { this.close(); });
  else if (rounds === 2) console.log("second round");
});
EOF2
check_run plain 0 "undefined
0
listen EADDRINUSE: address already in use 127.0.0.1:PORT EADDRINUSE listen
second round" "" plain.cjs

# A half-open socket writing to a peer that has gone fails with EPIPE: the writes are not kept and
# retried for ever, and the socket closes.
cat > gone_peer.cjs <<'JS'
const net = require("net");
const server = net.createServer((s) => s.on("data", () => { s.destroy(); server.close(); }));
server.listen(0, "127.0.0.1", () => {
  const client = net.connect({ port: server.address().port, host: "127.0.0.1", allowHalfOpen: true });
  client.write("x");
  client.resume();
  client.on("end", () => {
    const timer = setInterval(() => client.write(Buffer.alloc(10)), 20);
    client.on("close", (hadError) => { clearInterval(timer); console.log("close", hadError); });
  });
  client.on("error", (e) => console.log("error", e.code, e.syscall));
  setTimeout(() => process.exit(2), 5000).unref();
});
JS
check_run gone_peer 0 'error EPIPE write
close true' "" gone_peer.cjs

# A BlockList's copies share its rules: a structuredClone, and a copy posted to a worker that
# adds a rule the sender then sees; both threads hold the list until they let go of it.
cat > block_list_copies.cjs <<'JS'
const { BlockList } = require("net");
const { Worker, isMainThread, parentPort } = require("worker_threads");
if (!isMainThread) {
  parentPort.once("message", (list) => {
    list.addSubnet("10.0.0.0", 8);
    parentPort.postMessage([list.check("1.2.3.4"), BlockList.isBlockList(list), list instanceof BlockList]);
  });
} else {
  const list = new BlockList();
  list.addAddress("1.2.3.4");
  const copy = structuredClone(list);
  copy.addAddress("5.6.7.8");
  console.log("clone shares", list.check("5.6.7.8"), copy !== list);
  const w = new Worker(__filename);
  w.postMessage(list);
  w.once("message", (seen) => {
    console.log("worker saw", seen.join(" "));
    console.log("sender sees", list.check("10.1.2.3"), list.rules.join("|"));
    w.terminate();
  });
}
JS
check_run block_list_copies 0 'clone shares true true
worker saw true true true
sender sees true Subnet: IPv4 10.0.0.0/8|Address: IPv4 5.6.7.8|Address: IPv4 1.2.3.4' "" block_list_copies.cjs

# A destroyed socket's 'close' comes after the immediates of the turn it was destroyed in (node's
# close callbacks follow its check phase), wherever the destroy was called from.
cat > close_order.cjs <<'JS'
const net = require("net");
const places = {
  timer: (go) => setTimeout(go, 5),
  immediate: (go) => setImmediate(go),
  data: (go, socket) => socket.once("data", go),
  tick: (go) => setTimeout(() => process.nextTick(go), 5),
};
const server = net.createServer((socket) => { socket.on("error", () => {}); socket.write("x"); }).listen(0, "127.0.0.1", async () => {
  for (const [name, place] of Object.entries(places)) {
    await new Promise((done) => {
      const seen = [];
      const socket = net.connect(server.address().port, "127.0.0.1", () => {
        place(() => {
          socket.destroy();
          seen.push("destroyed");
          setImmediate(() => { seen.push("immediate 1"); setImmediate(() => { seen.push("immediate 2"); console.log(name, seen.join(", ")); done(); }); });
          process.nextTick(() => seen.push("tick"));
        }, socket);
      });
      socket.on("close", () => seen.push("close"));
    });
  }
  server.close();
});
JS
check_run close_order 0 'timer destroyed, tick, immediate 1, close, immediate 2
immediate destroyed, tick, close, immediate 1, immediate 2
data destroyed, tick, immediate 1, close, immediate 2
tick destroyed, tick, immediate 1, close, immediate 2' "" close_order.cjs


cat > idle_timer.cjs <<'JS'
const net = require("net");
// A socket's idle timer set, cleared and set again, as a keep-alive connection does per request:
// it fires once, no sooner than the last length after the last set, and never after a final clear.
const rows = [
  ["same length again", [[0, 100], [0, 0], [30, 100]], 130],
  ["new length", [[0, 100], [20, 0], [40, 150]], 190],
  ["idle past its length", [[0, 50], [0, 0], [150, 50]], 200],
  ["cleared last", [[0, 50], [10, 0]], 0],
];
const server = net.createServer((socket) => {
  const [name, steps, soonest] = rows.shift();
  const started = Date.now();
  const fired = [];
  socket.on("timeout", () => fired.push(Date.now() - started));
  for (const [at, msecs] of steps) setTimeout(() => socket.setTimeout(msecs), at);
  setTimeout(() => {
    console.log(name, "fired", fired.length, "in time", fired.every((at) => at >= soonest - 5), socket.timeout);
    socket.destroy();
    if (rows.length) connect();
    else server.close();
  }, 450);
});
const connect = () => net.connect(server.address().port, "127.0.0.1").on("error", () => {}).resume();
server.listen(0, "127.0.0.1", connect);
JS
check_run idle_timer 0 'same length again fired 1 in time true 100
new length fired 1 in time true 150
idle past its length fired 1 in time true 50
cleared last fired 0 in time true 0' "" idle_timer.cjs

# The peer's end arrives while more bytes wait than one turn reads (a reader paused near the end):
# every byte comes before the end, and the writer sees no reset.
cat > end_behind_bytes.cjs <<'JS'
const net = require("net");
const total = 48 * 1024 * 1024;
let run = 0;
function once() {
  const server = net.createServer((s) => { s.on("error", (e) => console.log("server", e.code)); s.end(Buffer.alloc(total, 1)); });
  server.listen(0, "127.0.0.1", () => {
    const c = net.connect(server.address().port, "127.0.0.1");
    let got = 0, paused = false;
    c.on("data", (d) => {
      got += d.length;
      if (!paused && got > total - 7 * 1024 * 1024) { paused = true; c.pause(); setTimeout(() => c.resume(), 300); }
    });
    c.on("error", (e) => console.log("client", e.code));
    c.on("close", () => {
      server.close();
      console.log("run", run, got === total ? "whole" : `short by ${total - got}`);
      if (++run < 4) once();
    });
  });
}
once();
JS
check_run end_behind_bytes 0 'run 0 whole
run 1 whole
run 2 whole
run 3 whole' "" end_behind_bytes.cjs

# A large write still going out when the socket is destroyed, by the peer's reset or by destroy():
# its callback comes without an error before 'close', the writes queued after it fail, as in node.
cat > write_destroyed.cjs <<'JS'
const net = require("net");
const body = Buffer.alloc(32 << 20, 97);
const ways = {
  reset: (s, c) => { let got = 0; c.on("data", (d) => { if ((got += d.length) > 1 << 20) c.destroy(); }); },
  destroy: (s, c) => { c.pause(); setTimeout(() => s.destroy(), 50); },
};
(function next(names) {
  if (!names.length) return;
  const name = names[0];
  const server = net.createServer((s) => {
    s.on("error", (e) => console.log(name, "error", e.code));
    s.on("finish", () => console.log(name, "finish"));
    s.write(body, (e) => console.log(name, "write", e ? e.code : e));
    s.write("x", (e) => console.log(name, "queued write", e.code));
    s.end(() => console.log(name, "end callback"));
    s.on("close", (hadError) => {
      console.log(name, "close", hadError);
      client.destroy();
      server.close(() => next(names.slice(1)));
    });
    ways[name](s, client);
  });
  let client;
  server.listen(0, "127.0.0.1", () => { client = net.connect(server.address().port, "127.0.0.1"); client.on("error", () => {}); });
})(Object.keys(ways));
JS
want='reset error ECONNRESET
reset write null
reset queued write ECONNRESET
reset end callback
reset close true
destroy write null
destroy queued write ERR_STREAM_DESTROYED
destroy end callback
destroy close false'
check_run write_destroyed 0 "$want" "" write_destroyed.cjs
if command -v node >/dev/null; then
  got=$(node write_destroyed.cjs 2>&1)
  [ "$got" = "$want" ] || { printf 'node write_destroyed:\n%s\n' "$got"; failures=$((failures + 1)); }
fi

# A chunk waiting in the socket's queue (written while it connects) whose buffer is then
# transferred away: the write fails with a clear error and the socket closes, so the program ends.
# Node 20 sends nothing for it, calls its callback without an error and never exits, so this is
# kiv's own row.
cat > write_transferred.cjs <<'JS'
const net = require("net");
const ways = {
  alone: (sock, chunk) => sock.write(chunk, (e) => console.log("alone write", e ? e.code : null)),
  after_text: (sock, chunk) => { sock.write("abc"); sock.write(chunk, (e) => console.log("after_text write", e ? e.code : null)); },
};
(function next(names) {
  if (!names.length) return;
  const name = names[0];
  const server = net.createServer((s) => {
    let got = 0;
    s.on("data", (d) => (got += d.length));
    s.on("error", () => {});
    s.on("close", () => { console.log(name, "server got", got); server.close(() => next(names.slice(1))); });
  });
  server.listen(0, "127.0.0.1", () => {
    const sock = net.connect(server.address().port, "127.0.0.1");
    sock.on("error", (e) => console.log(name, "error", e.code, e.message));
    sock.on("close", (hadError) => console.log(name, "close", hadError));
    const chunk = new Uint8Array(2000).fill(2);
    ways[name](sock, chunk);
    structuredClone(chunk.buffer, { transfer: [chunk.buffer] });
    sock.end();
  });
})(Object.keys(ways));
JS
want="alone write ERR_INVALID_STATE
alone error ERR_INVALID_STATE The chunk's ArrayBuffer was detached (transferred) before it was written (Socket.write)
alone close true
alone server got 0
after_text write ERR_INVALID_STATE
after_text error ERR_INVALID_STATE The chunk's ArrayBuffer was detached (transferred) before it was written (Socket.write)
after_text close true
after_text server got 3"
check_run write_transferred 0 "$want" "" write_transferred.cjs

exit $((failures > 0))
