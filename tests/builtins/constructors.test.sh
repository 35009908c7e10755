# Built-in classes whose constructors are made as script functions: length and name as node has them,
# construction with and without new, class subclasses and subclasses written the old way
# (C.call(this, ...)), and the options each construction applies.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > classes.cjs <<'EOF2'
// Each class: its length and name, construction with and without new, a class subclass with its own
// field, and a subclass written the old way (C.call(this, ...)) that must set up `this` itself.
const tls = require("tls"), http = require("http"), https = require("https"), net = require("net"), dgram = require("dgram");
const zlib = require("zlib"), crypto = require("crypto"), readline = require("readline"), fs = require("fs");
const { PassThrough } = require("stream");
const rows = [
  ["tls.TLSSocket", tls.TLSSocket, () => [], (o) => o.destroy()],
  ["tls.Server", tls.Server, () => []],
  ["net.Server", net.Server, () => []],
  ["http.Agent", http.Agent, () => [{ keepAlive: true }]],
  ["https.Agent", https.Agent, () => [{ maxCachedSessions: 3 }]],
  ["https.Server", https.Server, () => []],
  ["dgram.Socket", dgram.Socket, () => ["udp4"]],
  ["fs.ReadStream", fs.ReadStream, () => [__filename], (o) => o.destroy()],
  ["fs.WriteStream", fs.WriteStream, () => ["out.txt"], (o) => o.destroy()],
  ["zlib.Gzip", zlib.Gzip, () => [{ level: 3 }], (o) => o.close()],
  ["zlib.DeflateRaw", zlib.DeflateRaw, () => [{ windowBits: 8 }], (o) => o.close()],
  ["zlib.BrotliCompress", zlib.BrotliCompress, () => [], (o) => o.close()],
  ["crypto.Hash", crypto.Hash, () => ["sha1"]],
  ["crypto.Hmac", crypto.Hmac, () => ["sha1", "k"]],
  ["cluster.Worker", require("cluster").Worker, () => [{ id: 3 }]],
  ["readline.Interface", readline.Interface, () => [{ input: new PassThrough(), terminal: false }], (o) => o.close()],
];
for (const [name, C, args, done = () => {}] of rows) {
  const out = [name, C.length, C.name];
  let o = new C(...args());
  out.push(o instanceof C);
  done(o);
  if (name !== "tls.TLSSocket" && name !== "dgram.Socket") { // node throws for a call without new; Kiv constructs
    o = C(...args());
    out.push(o instanceof C);
    done(o);
  }
  class Sub extends C { constructor(...a) { super(...a); this.mine = 1; } }
  o = new Sub(...args());
  out.push(Object.getPrototypeOf(o) === Sub.prototype && o instanceof C && o.mine === 1);
  done(o);
  function Old(...a) { C.call(this, ...a); }
  Object.setPrototypeOf(Old.prototype, C.prototype);
  o = new Old(...args());
  out.push(Reflect.ownKeys(o).length > 0);
  done(o);
  console.log(out.join(" "));
}
// The values each one's construction sets are the ones its options asked for.
console.log(new http.Agent({ keepAlive: true, maxSockets: 7 }).maxSockets, new https.Agent({ maxCachedSessions: 3 }).maxCachedSessions,
  zlib.DeflateRaw({ windowBits: 8 })._finishFlushFlag, readline.Interface({ input: new PassThrough(), terminal: false, crlfDelay: 250 }).crlfDelay);
function OldHmac(a, k) { crypto.Hmac.call(this, a, k); }
Object.setPrototypeOf(OldHmac.prototype, crypto.Hmac.prototype);
console.log(new OldHmac("sha1", "k").update("a").digest("hex") === crypto.createHmac("sha1", "k").update("a").digest("hex"));
setTimeout(() => process.exit(0), 10);
EOF2
check_run classes 0 "tls.TLSSocket 2 TLSSocket true true true
tls.Server 2 Server true true true true
net.Server 2 Server true true true true
http.Agent 1 Agent true true true true
https.Agent 1 Agent true true true true
https.Server 2 Server true true true true
dgram.Socket 2 Socket true true true
fs.ReadStream 2 ReadStream true true true true
fs.WriteStream 2 WriteStream true true true true
zlib.Gzip 1 Gzip true true true true
zlib.DeflateRaw 1 DeflateRaw true true true true
zlib.BrotliCompress 1 BrotliCompress true true true true
crypto.Hash 2 Hash true true true false
crypto.Hmac 3 Hmac true true true true
cluster.Worker 1 Worker true true true true
readline.Interface 4 Interface true true true true
7 3 4 250
true" "" classes.cjs

exit $((failures > 0))
