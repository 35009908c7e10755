# Kiv.connect and Kiv.listen on loopback: echo over TCP and a Unix-domain path, a large transfer
# through write's partial counts and drain, half-close, connect and listen errors with node's codes,
# option errors, and unref letting the process end.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > echo.mjs <<'JS'
const echo = { data(s, d) { s.write(d); }, end(s) { s.end(); } };
async function roundTrip(listenOptions, connectOptions, label) {
  const server = Kiv.listen({ ...listenOptions, socket: echo });
  let got = "";
  await new Promise((resolve, reject) => {
    Kiv.connect({ ...connectOptions(server), socket: {
      open(s) { s.write("ping " + label); },
      data(s, d) { got += d; if (got.length >= 5 + label.length) s.end(); },
      close() { resolve(); },
      connectError(s, e) { reject(e); },
    }});
  });
  server.stop(true);
  console.log(label, got, Buffer.isBuffer(Buffer.from(got)));
}
await roundTrip({ hostname: "127.0.0.1", port: 0 }, (l) => ({ hostname: "127.0.0.1", port: l.port }), "tcp");
await roundTrip({ hostname: "::1", port: 0 }, (l) => ({ hostname: "[::1]", port: l.port }), "tcp6");
const path = process.cwd() + "/echo.sock";
await roundTrip({ unix: path }, () => ({ unix: "unix://" + path }), "unix");
console.log("socket file removed", !require("fs").existsSync(path));

// 64 MB through write's partial counts: what the kernel does not take is sent again on drain.
const total = 64 * 1024 * 1024;
const chunk = Buffer.alloc(1024 * 1024, 7);
let received = 0;
const sink = Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: {
  binaryType: "uint8array",
  data(s, d) { received += d.byteLength; if (received === total) s.end(); },
}});
await new Promise((resolve) => {
  let sent = 0, offset = 0;
  const pump = (s) => {
    while (sent < total) {
      const n = s.write(chunk, offset);
      if (n < 0) return;
      sent += n; offset += n;
      if (offset === chunk.length) offset = 0;
      if (n === 0 || offset !== 0) return;  // the rest goes on drain
    }
  };
  Kiv.connect({ hostname: "127.0.0.1", port: sink.port, socket: { open: pump, drain: pump, data() {}, close: resolve } });
});
sink.stop();
console.log("large", received === total);

// Half-close: the client ends its side and still reads the answer sent after that.
const halfServer = Kiv.listen({ hostname: "127.0.0.1", port: 0, allowHalfOpen: true, socket: {
  data(s, d) { s.data = (s.data || "") + d; },
  end(s) { s.write("got " + s.data); s.end(); },
}});
await new Promise((resolve) => {
  Kiv.connect({ hostname: "127.0.0.1", port: halfServer.port, allowHalfOpen: true, socket: {
    open(s) { s.write("question"); s.shutdown(); },
    data(s, d) { console.log("half-close answer", String(d)); },
    close: resolve,
  }});
});
halfServer.stop();

for (const [label, options] of [
  ["refused", { hostname: "127.0.0.1", port: 1 }],
  ["no path", { unix: process.cwd() + "/missing.sock" }],
]) {
  try {
    await Kiv.connect({ ...options, socket: { data() {} } });
  } catch (e) {
    console.log(label, e.code, e.syscall, e.errno);
  }
}
let seen = null;
await Kiv.connect({ hostname: "127.0.0.1", port: 1, socket: { data() {}, connectError(s, e) { seen = e.code; } } }).catch((e) => {});
console.log("connectError", seen);
const busy = Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: { data() {} } });
try { Kiv.listen({ hostname: "127.0.0.1", port: busy.port, socket: { data() {} } }); } catch (e) { console.log("in use", e.code, e.syscall, e.port === busy.port); }
for (const options of [undefined, 42, { hostname: "127.0.0.1", port: busy.port }, { unix: process.cwd() + "/no/dir.sock" }, { hostname: "192.0.2.1", port: 0 }]) {
  try { Kiv.listen(typeof options === "object" ? { ...options, socket: { data() {} } } : options).stop(); } catch (e) {
    console.log("listen", e.message.replace(process.cwd(), "."), e.code, e.syscall, e.errno, e.address?.replace(process.cwd(), "."), e.port === busy.port ? "PORT" : e.port);
  }
}
busy.stop();
for (const bad of [undefined, 5, {}, { hostname: "x", socket: { data() {} } }, { port: 1, socket: { data() {} } },
                   { hostname: "h", port: 1, socket: { data: 5 } }, { hostname: "h", port: 70000, socket: { data() {} } }]) {
  try { Kiv.connect(bad); } catch (e) { console.log("bad", e.message); }
}
// An unreferenced listener does not keep the process alive.
Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: { data() {} } }).unref();
JS
check_run echo 0 'tcp ping tcp true
tcp6 ping tcp6 true
unix ping unix true
socket file removed true
large true
half-close answer got question
refused ECONNREFUSED connect -111
no path ENOENT connect -2
connectError ECONNREFUSED
in use EADDRINUSE listen true
listen Expected object undefined undefined undefined undefined undefined
listen Expected object undefined undefined undefined undefined undefined
listen Failed to listen at 127.0.0.1 EADDRINUSE listen -98 127.0.0.1 PORT
listen Failed to listen at ./no/dir.sock ENOENT listen -2 ./no/dir.sock undefined
listen Failed to listen at 192.0.2.1 EADDRNOTAVAIL listen -99 192.0.2.1 0
bad Expected options object
bad Expected options object
bad Expected either "hostname" or "unix"
bad Missing "port"
bad Expected either "hostname" or "unix"
bad Expected "data" callback to be a function
bad Port should be >= 0 and < 65536. Received 70000.' "" echo.mjs

# Reads a script keeps: every chunk handed to data stays as it was while later reads arrive, in
# each binary type, for an echo whose writer outruns its reader and whose server keeps the rest of
# a partial write until drain. The bytes carry their offset, so a reused or shifted read shows.
cat > kept.mjs <<'JS'
const total = 24 * 1024 * 1024 + 5;
const pattern = Buffer.alloc(total);
for (let i = 0; i < total; i++) pattern[i] = (i * 7 + (i >>> 13)) & 255;
for (const binaryType of ["buffer", "uint8array", "arraybuffer"]) {
  const kept = [];
  const server = Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: {
    binaryType,
    open(s) { s.data = { rest: null }; },
    data(s, d) {
      kept.push(d);
      const bytes = d instanceof ArrayBuffer ? new Uint8Array(d) : d;
      const n = s.write(bytes);
      if (n < bytes.length) { s.data.rest = bytes.subarray(Math.max(n, 0)); s.pause(); }
    },
    drain(s) {
      const rest = s.data.rest;
      if (!rest) return;
      const n = s.write(rest);
      if (n < rest.length) s.data.rest = rest.subarray(Math.max(n, 0));
      else { s.data.rest = null; s.resume(); }
    },
  }});
  const echoed = [];
  let received = 0;
  await new Promise((resolve) => {
    let sent = 0;
    const pump = (s) => {
      while (sent < total) {
        const n = s.write(pattern, sent, Math.min(1 << 20, total - sent));
        if (n <= 0) return;
        sent += n;
      }
    };
    Kiv.connect({ hostname: "127.0.0.1", port: server.port, socket: {
      open: pump, drain: pump,
      data(s, d) { echoed.push(d); received += d.length; if (received >= total) s.end(); },
      close: resolve,
    }});
  });
  server.stop(true);
  const whole = Buffer.concat(kept.map((d) => new Uint8Array(d)));
  const large = kept.filter((d) => d.byteLength > 256 * 1024).length;
  console.log(binaryType, whole.equals(pattern), Buffer.concat(echoed).equals(pattern), large > 0);
}
JS
check_run kept_reads 0 'buffer true true true
uint8array true true true
arraybuffer true true true' "" kept.mjs
# close() and the dispose method of a `using` declaration both end a socket: the server sees each go.
# An accepted socket names its listener; a client's has none.
cat > dispose.mjs <<'JS'
let serverCloses = 0, wake;
const owners = [];
const watcher = Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: { open(s) { owners.push(s.listener === watcher); }, data() {}, close() { if (++serverCloses === 2) wake(); } } });
const both = new Promise((resolve) => (wake = resolve));
const seen = [];
const a = await Kiv.connect({ hostname: "127.0.0.1", port: watcher.port, socket: { data() {}, close(s, e) { seen.push("close() " + e); } } });
owners.push(a.listener);
a.close();
{
  using b = await Kiv.connect({ hostname: "127.0.0.1", port: watcher.port, socket: { data() {}, close(s, e) { seen.push("using " + e); } } });
  b.write("x");
}
await both;
watcher.stop(true);
console.log(seen.join(", "), owners.map(String).sort().join(" "));
JS
check_run dispose 0 'close() undefined, using undefined true true undefined' "" dispose.mjs
# Connects by name share a cache of answers: the first connect to localhost resolves it, the next
# one and a prefetch find it there (Kiv.dns.getCacheStats counts them).
cat > name_cache.mjs <<'JS'
const stats = () => JSON.stringify(Kiv.dns.getCacheStats());
console.log(stats());
const server = Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: { data() {} } });
for (let i = 0; i < 2; i++)
  await new Promise((resolve, reject) => Kiv.connect({ hostname: "localhost", port: server.port, socket: { open(s) { s.end(); }, data() {}, close: resolve, connectError(s, e) { reject(e); } } }));
Kiv.dns.prefetch("localhost");
console.log(stats());
server.stop(true);
for (const call of [() => Kiv.dns.prefetch(), () => Kiv.dns.prefetch(5), () => Kiv.dns.prefetch("x", 1.5), () => Kiv.dns.prefetch("x", 70000), () => Kiv.dns.prefetch("x", "1")])
  try { call(); console.log("accepted"); } catch (e) { console.log(e.code ?? "-", e.message); }
JS
check_run name_cache 0 '{"cacheHitsCompleted":0,"cacheHitsInflight":0,"cacheMisses":0,"size":0,"errors":0,"totalCount":0}
{"cacheHitsCompleted":2,"cacheHitsInflight":0,"cacheMisses":1,"size":1,"errors":0,"totalCount":3}
ERR_MISSING_ARGS Not enough arguments to '"'"'prefetch'"'"'. Expected 1, got 0.
- hostname must be a string
ERR_INVALID_ARG_TYPE The "port" property must be an integer
ERR_OUT_OF_RANGE The value of "port" is out of range. It must be >= 0 and <= 65535. Received 70000
ERR_INVALID_ARG_TYPE The "port" property must be of type number' "" name_cache.mjs
# readyState is a number: 1 while established (also after its own shutdown()), 0 once closed (end()), also
# after the record is gone, and for a connect that failed.
cat > ready_state.mjs <<'JS'
const seen = [];
const server = Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: { data() {} } });
await new Promise((resolve) => Kiv.connect({ hostname: "127.0.0.1", port: server.port, socket: {
  open(s) { seen.push(s.readyState); s.shutdown(); seen.push(s.readyState); s.end(); seen.push(s.readyState); },
  data() {},
  close(s) { seen.push(s.readyState); setTimeout(() => { seen.push(s.readyState); resolve(); }, 20); },
}}));
const closedPort = server.port;
server.stop(true);
await new Promise((resolve) => Kiv.connect({ hostname: "127.0.0.1", port: closedPort, socket: {
  data() {}, connectError(s) { seen.push(s.readyState); resolve(); } } }).catch(() => {}));
console.log(seen.join(" "));
JS
check_run ready_state 0 '1 1 0 0 0 0' "" ready_state.mjs
exit $((failures > 0))
