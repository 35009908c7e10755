# node:net's connect and accept paths on loopback: trying every address of a host name (families
# alternating, an attempt that hangs giving way after its timeout), the listener's onconnection and
# the handle calls it makes, writes after the peer's end, a program closing the handle, sockets
# that no longer hold the process, and the errors of each as node gives them.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# A custom lookup answers with several addresses: they are tried with the families alternating
# (the first answer's first), each refused one giving way to the next, until one connects; with
# every address refused the error is an AggregateError of each attempt's; with autoSelectFamily
# off only the first address is tried. Only 127.0.0.1 listens.
cat > attempts.cjs <<'JS'
const net = require("net");
const server = net.createServer((c) => c.end("pong"));
server.listen(0, "127.0.0.1", () => {
  const port = server.address().port;
  const answers = (list) => (host, options, cb) => (options.all ? cb(null, list) : cb(null, list[0].address, list[0].family));
  const hidePort = (text) => text.split(`:${port}`).join(":PORT");
  const c = net.connect({ host: "example.test", port,
    lookup: answers([{ address: "127.0.0.2", family: 4 }, { address: "127.0.0.3", family: 4 }, { address: "::1", family: 6 }, { address: "127.0.0.1", family: 4 }]) });
  const failed = [];
  c.on("connectionAttemptFailed", (address) => failed.push(address));
  let got = "";
  c.on("data", (d) => (got += d));
  c.on("end", () => {
    console.log(got, hidePort(c.autoSelectFamilyAttemptedAddresses.join(" ")), "failed:", failed.join(" "), c.remoteAddress);
    const all = net.connect({ host: "example.test", port,
      lookup: answers([{ address: "127.0.0.2", family: 4 }, { address: "127.0.0.3", family: 4 }]) });
    all.on("error", (e) => {
      console.log(e.constructor.name, e.code, hidePort(e.errors.map((x) => x.message).join(", ")));
      const single = net.connect({ host: "example.test", port, autoSelectFamily: false,
        lookup: answers([{ address: "127.0.0.2", family: 4 }, { address: "127.0.0.1", family: 4 }]) });
      single.on("error", (e) => {
        console.log(e.constructor.name, hidePort(e.message), single.autoSelectFamilyAttemptedAddresses);
        const family = net.connect({ host: "example.test", port, autoSelectFamily: false, lookup: (h, o, cb) => cb(null, "127.0.0.1", 100) });
        family.on("error", (e) => {
          console.log(e.code, hidePort(e.message), e.host, e.port === port);
          server.close();
        });
      });
    });
  });
});
for (const timeout of [0, -10]) {
  try { net.connect({ port: 1, autoSelectFamilyAttemptTimeout: timeout }); } catch (e) { console.log("throws", e.code); }
}
JS
check_run attempts 0 'throws ERR_OUT_OF_RANGE
throws ERR_OUT_OF_RANGE
pong 127.0.0.2:PORT ::1:PORT 127.0.0.3:PORT 127.0.0.1:PORT failed: 127.0.0.2 ::1 127.0.0.3 127.0.0.1
AggregateError ECONNREFUSED connect ECONNREFUSED 127.0.0.2:PORT, connect ECONNREFUSED 127.0.0.3:PORT
Error connect ECONNREFUSED 127.0.0.2:PORT undefined
ERR_INVALID_ADDRESS_FAMILY Invalid address family: 100 example.test:PORT example.test true' "" attempts.cjs

# The listener's onconnection may be wrapped; it applies the server's noDelay and keepAlive (the
# delay in seconds) through the accepted handle, and the socket then calls the handle only for a
# change. getsockname failing makes address() throw.
cat > accept.cjs <<'JS'
const net = require("net");
const calls = [];
const server = net.createServer({ noDelay: true, keepAlive: true, keepAliveInitialDelay: 2000 }, (socket) => {
  socket._handle.setNoDelay = (v) => calls.push(`socket noDelay ${v}`);
  socket._handle.setKeepAlive = (v, d) => calls.push(`socket keepAlive ${v} ${d}`);
  socket.setNoDelay(true);
  socket.setKeepAlive(true, 2000);
  socket.setKeepAlive(true, 3000);
  socket.setNoDelay(false);
  socket.destroy();
  const getsockname = server._handle.getsockname;
  server._handle.getsockname = () => -9;
  try { server.address(); } catch (e) { console.log("address", e.message); }
  server._handle.getsockname = getsockname;
  console.log(typeof server.address().port);
  server.close(() => console.log(calls.join("; ")));
});
const original = server._handle;
server.listen(0, "127.0.0.1", () => {
  const onconnection = server._handle.onconnection;
  server._handle.onconnection = function (error, handle) {
    const setNoDelay = handle.setNoDelay, setKeepAlive = handle.setKeepAlive;
    handle.setNoDelay = function (v) { calls.push(`accept noDelay ${v}`); return setNoDelay.call(this, v); };
    handle.setKeepAlive = function (v, d) { calls.push(`accept keepAlive ${v} ${d}`); return setKeepAlive.call(this, v, d); };
    onconnection.call(this, error, handle);
  };
  net.connect(server.address().port, "127.0.0.1").on("error", () => {});
});
JS
check_run accept 0 'address address EBADF
number
accept noDelay true; accept keepAlive true 2; socket keepAlive true 3; socket noDelay false' "" accept.cjs

# Not half-open: once the peer's end came and ours went, a write fails with EPIPE on the next tick.
# A handle the program closed makes the next write fail with EBADF; a socket without a handle
# with ERR_SOCKET_CLOSED. resetAndDestroy before the connect completes is no error.
cat > writes.cjs <<'JS'
const net = require("net");
const server = net.createServer((s) => s.on("error", () => {}).end());
server.listen(0, "127.0.0.1", () => {
  const port = server.address().port;
  const c = net.connect(port, "127.0.0.1", () => c.end());
  let sync = true;
  c.on("error", (e) => console.log("error", e.code, sync ? "now" : "next tick"));
  c.on("end", () => {
    console.log("write", c.write("x", (e) => console.log("callback", e.code, e.message)));
    sync = false;
  });
  c.on("close", () => {
    const d = net.connect(port, "127.0.0.1", () => {
      d._handle.close();
      d.on("error", (e) => {
        console.log("closed handle", e.constructor === Error, e.message, e.code);
        const r = net.connect(port, "127.0.0.1");
        r.on("error", (e) => console.log("reset error", e.code));
        r.resetAndDestroy();
        r.on("close", () => server.close(() => console.log("done")));
      });
      d.write("x");
    });
  });
});
JS
check_run writes 0 'write false
callback EPIPE This socket has been ended by the other party
error EPIPE next tick
closed handle true write EBADF EBADF
done' "" writes.cjs

# As node's handles: a paused socket with nothing to send does not keep the process alive (the
# program exits while the connection is open), and a resumed one does again.
cat > paused.cjs <<'JS'
const net = require("net");
const server = net.createServer((c) => c.unref()).listen(0, "127.0.0.1", () => {
  const c = net.connect(server.address().port, "127.0.0.1");
  c.pause();
  c.on("connect", () => {
    console.log("connected");
    setTimeout(() => console.log("still here"), 300).unref();
  });
}).unref();
process.on("exit", () => console.log("exit"));
JS
check_run paused 0 'connected
exit' "" paused.cjs

cat > resumed.cjs <<'JS'
const net = require("net");
const server = net.createServer((c) => setTimeout(() => c.end("late"), 200)).listen(0, "127.0.0.1", () => {
  const c = net.connect(server.address().port, "127.0.0.1");
  c.pause();
  c.on("connect", () => setTimeout(() => c.resume(), 50).unref());
  c.on("data", (d) => console.log("data", String(d)));
  c.on("end", () => server.close());
}).unref();
JS
check_run resumed 0 'data late' "" resumed.cjs

# A script socket given up while it connects (to a closed port: the refusal comes later) fails
# with ECONNABORTED and lets the process exit.
cat > abort.cjs <<'JS'
const server = require("net").createServer().listen(0, "127.0.0.1", () => {
  const port = server.address().port;
  server.close();
  require("kiv").connect({ hostname: "127.0.0.1", port, socket: {
    connecting(handle) { handle.terminate(); },
    open() { console.log("open"); },
    connectError(handle, e) { console.log("connectError", e.code); },
  } }).catch((e) => console.log("rejected", e.code));
});
JS
check_run abort 0 'connectError ECONNABORTED
rejected ECONNABORTED' "" abort.cjs

# The default resolver's channel (node's _handle) is what getServers reads; a datagram larger than
# UDP allows fails with EMSGSIZE; the deprecated net._setSimultaneousAccepts warns once.
cat > misc.cjs <<'JS'
const dns = require("dns");
const resolver = new dns.Resolver();
resolver.setServers(["127.0.0.1:5353", "::1"]);
console.log(JSON.stringify(resolver._handle.getServers()), resolver.getServers().join(" "));
resolver._handle.getServers = () => undefined;
console.log(resolver.getServers());
process.on("warning", (w) => console.log(w.name, w.code));
const net = require("net");
net._setSimultaneousAccepts();
net._setSimultaneousAccepts();
const socket = require("dgram").createSocket("udp4");
socket.send(Buffer.alloc(256 * 1024), 9, "127.0.0.1", (e) => {
  console.log(e.code, e.message, e.address, e.port);
  socket.close();
});
JS
check_run misc 0 '[["127.0.0.1",5353],["::1",53]] 127.0.0.1:5353 ::1
[]
DeprecationWarning DEP0121
EMSGSIZE send EMSGSIZE 127.0.0.1:9 127.0.0.1 9' "" misc.cjs

# Performance entries: one "connect" of type net for a TCP connect (none for a Unix path), one
# "lookup" and one "lookupService" of type dns for answered requests (a failed one makes none).
cat > perf.cjs <<'JS'
const net = require("net");
const dns = require("dns");
const { PerformanceObserver } = require("perf_hooks");
const entries = [];
new PerformanceObserver((list) => entries.push(...list.getEntries())).observe({ entryTypes: ["net", "dns"] });
const server = net.createServer((c) => c.end()).listen(0, "127.0.0.1", () => {
  const port = server.address().port;
  net.connect(port, "127.0.0.1").resume().on("end", () => {
    const unix = net.createServer((c) => c.end()).listen("perf.sock", () => {
      net.connect("perf.sock").resume().on("end", () => {
        unix.close();
        server.close();
        dns.lookup("localhost", { family: 4 }, () => {
          dns.lookupService("127.0.0.1", 22, () => {
            dns.lookup("name.invalid", () => setImmediate(() => {
              for (const e of entries) {
                const d = e.detail;
                console.log(e.entryType, e.name, typeof e.startTime, typeof e.duration,
                  e.name === "connect" ? `${d.host} ${d.port === port}` : e.name === "lookup" ? `${d.hostname} ${d.family} ${d.addresses}` : `${d.host} ${d.port} ${typeof d.hostname}`);
              }
            }));
          });
        });
      });
    });
  });
});
JS
check_run perf 0 'net connect number number 127.0.0.1 true
dns lookup number number localhost 4 127.0.0.1
dns lookupService number number 127.0.0.1 22 string' "" perf.cjs

exit $((failures > 0))
