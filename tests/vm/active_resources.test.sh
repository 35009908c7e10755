# process.getActiveResourcesInfo(), _getActiveHandles() and _getActiveRequests() on one script that
# walks through timers, immediates, a pending fs call, a TCP server with a client and an accepted
# socket, and a child process; each line is node 20's output for the same script. Output goes out
# with fs.writeSync at the end, so no stdout stream is among the listed handles.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > resources.js <<'JS'
const net = require("net"), fs = require("fs"), cp = require("child_process");
const known = new Set(["Timeout", "Immediate", "TCPServerWrap", "TCPSocketWrap", "PipeWrap", "ProcessWrap", "FSReqCallback"]);
const lines = [];
const info = (only = known) => process.getActiveResourcesInfo().filter((t) => only.has(t)).sort().join(",");
const childKinds = new Set(["PipeWrap", "ProcessWrap"]);
const names = (list) => list.map((h) => h.constructor.name).sort().join(",");
const say = (label) => lines.push(label + ": [" + info() + "] handles [" + names(process._getActiveHandles()) + "]");
say("start");
const t1 = setTimeout(() => {}, 1000); say("timeout");
const t2 = setTimeout(() => {}, 1000); t2.unref(); say("unref timeout");
t2.ref(); say("ref again");
const iv = setInterval(() => {}, 1000); const im = setImmediate(() => {}); say("interval and immediate");
clearTimeout(t1); clearTimeout(t2); clearInterval(iv); clearImmediate(im); say("cleared");
fs.stat(__filename, () => {
  say("in fs callback");
  setImmediate(serve);
});
function serve() {
  let client;
  const server = net.createServer((c) => {
    say("accepted");
    const handles = process._getActiveHandles();
    lines.push("server, client and accepted listed: " + [server, client, c].every((h) => handles.includes(h)));
    client.destroy(); c.destroy(); server.close(() => setImmediate(() => {
      const child = cp.spawn("true");
      const listed = process._getActiveHandles();
      lines.push("child: [" + info(childKinds) + "] child listed " + listed.includes(child));
      child.unref(); lines.push("child unref: [" + info(childKinds) + "]"); child.ref();
      child.on("close", () => setImmediate(() => { say("child closed"); fs.writeSync(1, lines.join("\n") + "\n"); }));
    }));
  }).listen(0, () => {
    say("listening");
    server.unref(); say("server unref"); server.ref();
    client = net.connect(server.address().port);
  });
}
say("fs pending");
lines.push("requests [" + names(process._getActiveRequests()) + "]");
JS

check_kiv resources 0 "start: [] handles []
timeout: [Timeout] handles []
unref timeout: [Timeout] handles []
ref again: [Timeout,Timeout] handles []
interval and immediate: [Immediate,Timeout,Timeout,Timeout] handles []
cleared: [] handles []
fs pending: [FSReqCallback] handles []
requests [FSReqCallback]
in fs callback: [FSReqCallback] handles []
listening: [TCPServerWrap] handles [Server]
server unref: [] handles []
accepted: [TCPServerWrap,TCPSocketWrap,TCPSocketWrap] handles [Server,Socket,Socket]
server, client and accepted listed: true
child: [PipeWrap,PipeWrap,PipeWrap,ProcessWrap] child listed true
child unref: [PipeWrap,PipeWrap,PipeWrap]
child closed: [] handles []" "" run resources.js

exit $((failures > 0))
