# The testing module's natives of the command line's layer: the package tarball reader (entries of
# a tar and a tar.gz alike, digests of the file as stored, concatenated archives, its errors), the
# ring removal probe, Stats with a chosen inode, the signal-action check, the clock, the memory
# file, the cpu/os filters of package.json, the disabled shell built-ins, the socket pair and the
# socket buffer sizes.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1
export KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1

project tarball
mkdir -p pkg/package/lib more
printf '{"name":"x"}' > pkg/package/package.json && printf 'h\303\251llo' > pkg/package/lib/u.txt && : > pkg/package/empty
chmod 750 pkg/package/lib && chmod 4755 pkg/package/empty && ln -s package.json pkg/package/link
printf 'extra' > more/extra
tar cf plain.tar -C pkg package && gzip -c plain.tar > packed.tgz && tar cf more.tar -C more extra && cat plain.tar more.tar > twice.tar
printf 'not a tarball' > text.txt
cat > tarball.mjs <<'EOF'
import t from "kiv:internal-for-testing";
import fs from "node:fs";
import crypto from "node:crypto";
const show = (r) => r.entries.map((e) => [e.pathname, e.kind, e.perm.toString(8), e.contents].filter((x) => x !== undefined).join(":")).sort().join(" ");
const plain = t.readTarball("plain.tar"), packed = t.readTarball("packed.tgz");
console.log(show(plain));
console.log(show(packed) === show(plain), Object.keys(packed).join(), Object.keys(packed.entries.find((e) => e.kind === "file")).join());
const bytes = fs.readFileSync("packed.tgz");
console.log(packed.size === bytes.length, packed.shasum === crypto.createHash("sha1").update(bytes).digest("hex"),
  packed.integrity === crypto.createHash("sha512").update(bytes).digest("base64"), packed.integrity.length, /^[0-9a-f]{40}$/.test(packed.shasum));
console.log(show(t.readTarball("twice.tar")).includes("extra:file:644:extra"));
for (const bad of [[], [1], ["missing.tgz"], ["x".repeat(1024)], ["text.txt"]]) {
  try { t.readTarball(...bad); } catch (e) { console.log(e.message.replace(/x{1024}/, "LONG")); }
}
EOF
check_run tarball 0 'package/:directory:755 package/empty:file:4755: package/lib/:directory:750 package/lib/u.txt:file:644:héllo package/link:sym_link:777 package/package.json:file:644:{"name":"x"}
true entries,size,shasum,integrity pathname,kind,perm,contents
true true true 88 true
true
expected tarball path string argument
expected tarball path string argument
failed to open tarball file "missing.tgz": ENOENT
failed to open tarball file "LONG": ENAMETOOLONG
failed to open archive in memory: Unrecognized archive format' "" tarball.mjs

project hooks
cat > hooks.mjs <<'EOF'
import t from "kiv:internal-for-testing";
import fs from "node:fs";
console.log(t.linearFifoOrderedRemoveProbe(1).join(), "|", t.linearFifoOrderedRemoveProbe(0).join(), "|", t.linearFifoOrderedRemoveProbe(2).length, t.linearFifoOrderedRemoveProbe(1.9).length);
const rows = [[42, false], [42, true], [-1, false], [1.5, false], [2n ** 64n + 5n, true], ["7", false]];
console.log(rows.map(([ino, big]) => { const s = t.createStatsForIno(ino, big); return `${typeof s.ino}:${s.ino}:${s.constructor.name}:${s.size}:${s.mode}`; }).join(" "));
const layout = t.sigactionLayout();
console.log(layout.installed.handler === layout.readback.handler, layout.installed.flags, layout.readback.flags, layout.sizeof > 0);
let last = t.timerInternals.timerClockMs(), backwards = false;
for (let i = 0; i < 1000; i++) { const now = t.timerInternals.timerClockMs(); backwards ||= now < last; last = now; }
console.log("clock", backwards, Number.isInteger(last));
console.log(["cp", "cat", "ls", "cats", ""].map(t.shellInternals.builtinDisabled).join());
try { t.shellInternals.builtinDisabled(); } catch (e) { console.log(e.message); }
console.log(t.memfd_create(), typeof t.fileSinkInternals.liveCount(), typeof t.sslCtxLiveCount());
const fd = t.memfd_create(10);
console.log(fs.fstatSync(fd).size);
fs.closeSync(fd);
const arch = process.arch, other = arch === "x64" ? "arm64" : "x64";
const lists = [[], ["any"], [arch], ["!" + arch], [other], ["!" + other], ["!" + other, "!ia32"], [other, "!ia32"], [arch, "!" + arch]];
console.log(lists.map((l) => t.isArchitectureMatch(l)).join());
console.log([[], ["linux"], ["!linux"], ["darwin"], ["!win32"], ["any"]].map((l) => t.isOperatingSystemMatch(l)).join());
console.log(t.upgrade_test_helpers.closeTempDirHandle(), Object.keys(t.getEventLoopStats()).join());
EOF
check_run hooks 0 "200,201,202,203,204,206,207 | 8,9,10,11,100,101,103,104,105,106,107,108,109 | 0 7
number:42:Stats:0:0 bigint:42:BigIntStats:0:0 number:0:Stats:0:0 number:0:Stats:0:0 bigint:5:BigIntStats:0:0 number:0:Stats:0:0
true 2 2 true
clock false true
true,true,false,false,false
shellInternals.disabledOnPosix: expected 1 arguments, got 0
undefined number number
10
true,true,true,false,false,true,true,false,false
true,true,false,false,true,true
undefined activeTasks,concurrentRef,numPolls" "" hooks.mjs

# The socket pair (non-blocking, connected both ways), the buffer-size setter of a script socket,
# and the libuv error translations, which have nothing to translate here.
project sockets
cat > sockets.mjs <<'EOF'
import t from "kiv:internal-for-testing";
import fs from "node:fs";
const pair = t.createSocketPair();
console.log(pair.length, pair.every(Number.isInteger), pair[0] !== pair[1], fs.fstatSync(pair[0]).isSocket());
fs.writeSync(pair[0], "ping");
const got = Buffer.alloc(8);
console.log(fs.readSync(pair[1], got, 0, 8), got.toString("latin1", 0, 4));
try { fs.readSync(pair[1], got, 0, 8); } catch (e) { console.log("empty", e.code); }
pair.forEach((fd) => fs.closeSync(fd));
const show = (call) => { try { return String(call()); } catch (e) { return `${e.name} ${e.code ?? ""} ${e.syscall ?? ""} ${e.message}`.replace(/ +/g, " "); } };
for (const name of ["sysErrorNameFromLibuv", "translateUVErrorToE"])
  console.log(name, t[name].length, [[-4058], [0], [], ["1"]].map((args) => show(() => t[name](...args))).join(" | "));
const server = Kiv.listen({ hostname: "127.0.0.1", port: 0, socket: { data() {} } });
const socket = await new Promise((resolve) => Kiv.connect({ hostname: "127.0.0.1", port: server.port, socket: { open: resolve, data() {} } }));
console.log(t.setSocketOptions.length, [[socket, 1, 65536], [socket, 2, 65536], [socket, 3, 1024], [socket, 1], [{}, 1, 1], [server, 1, 1]]
  .map((args) => show(() => t.setSocketOptions(...args))).join(" | "));
socket.end();
await new Promise((resolve) => setTimeout(resolve, 50));
console.log("closed", show(() => t.setSocketOptions(socket, 1, 4096)));
server.stop(true);
EOF
check_run sockets 0 "2 true true true
4 ping
empty EAGAIN
sysErrorNameFromLibuv 1 undefined | undefined | Error sysErrorNameFromLibuv: expected 1 number argument | Error sysErrorNameFromLibuv: expected 1 number argument
translateUVErrorToE 1 undefined | undefined | Error translateUVErrorToE: expected 1 number argument | Error translateUVErrorToE: expected 1 number argument
3 undefined | undefined | undefined | TypeError ERR_MISSING_ARGS Not enough arguments to 'setSocketOptions'. Expected 3, got 2. | Error Expected a SocketTCP instance | Error Expected a SocketTCP instance
closed Error EBADF setsockopt EBADF: bad file descriptor, setsockopt" "" sockets.mjs

# The HTTP/2 client's live counts: one session and one stream while a response is awaited, the
# stream gone once it is read, the pooled session kept; HTTP/3 has none.
project h2
if command -v node >/dev/null && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj /CN=localhost -addext "subjectAltName=DNS:localhost" 2>/dev/null; then
  cat > h2server.js <<'EOF'
const http2 = require("http2"), fs = require("fs");
const server = http2.createSecureServer({ key: fs.readFileSync("key.pem"), cert: fs.readFileSync("cert.pem") }, (req, res) => {
  setTimeout(() => res.end("late"), req.url === "/slow" ? 3000 : 0);
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
setTimeout(() => process.exit(0), 60000).unref();
EOF
  start_server h2port.txt timeout 90 node h2server.js
  cat > h2.mjs <<EOF
import t from "kiv:internal-for-testing";
const counts = (c) => \`\${c.sessions}/\${c.streams}\`;
const options = { protocol: "h2", tls: { ca: require("fs").readFileSync("cert.pem", "utf8") } };
console.log("before", counts(t.fetchH2Internals.liveCounts()), counts(t.fetchH3Internals.liveCounts()));
let done = false;
const pending = fetch("https://localhost:$(cat h2port.txt)/slow", options).finally(() => { done = true; });
// Until the request is on its stream (the handshake may be slow on a busy machine).
while (!done && t.fetchH2Internals.liveCounts().streams === 0)
  await new Promise((resolve) => setTimeout(resolve, 10));
console.log("in flight", counts(t.fetchH2Internals.liveCounts()));
console.log(await (await pending).text(), counts(t.fetchH2Internals.liveCounts()));
EOF
  check_run h2 0 "before 0/0 0/0
in flight 1/1
late 1/0" "" h2.mjs
fi

exit $((failures > 0))
