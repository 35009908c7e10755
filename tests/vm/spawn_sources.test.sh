# Kiv.spawn's input from a Blob, a Response or Request body, a ReadableStream (8 MB through a pipe
# that fills, so the feed waits for it to drain) and a Kiv.file, and output to a Kiv.file; the
# parent keeps no descriptor of the files, and a child that reads nothing still ends.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > sources.mjs <<'JS'
import fs from "node:fs";
fs.writeFileSync("in.txt", "from a file\n");
// Some of the runtime's own descriptors come with the first uses: count after them.
const warm = Kiv.spawn(["cat"], { stdin: new ReadableStream({ start(c) { c.close(); } }), timeout: 10000 });
await new Response(warm.stdout).text();
await warm.exited;
await new Promise(resolve => setTimeout(resolve, 50));
// Pipes and files only: timers and pollers of the runtime's own come and go.
const held = () => fs.readdirSync("/proc/self/fd").filter(fd => {
  try { return !fs.readlinkSync("/proc/self/fd/" + fd).startsWith("anon_inode:"); } catch { return false; }
}).length;
const before = held();
const cases = [
  ["blob", new Blob(["from ", "a blob"])],
  ["response", new Response("from a response")],
  ["request", new Request("http://localhost/", { method: "POST", body: "from a request" })],
  ["stream", new ReadableStream({ start(c) { c.enqueue("str"); c.enqueue(new TextEncoder().encode("eam")); c.close(); } })],
  ["file", Kiv.file("in.txt")],
  ["no body", new Response(null)],
];
for (const [label, stdin] of cases) {
  const p = Kiv.spawn(["cat"], { stdin, stdout: Kiv.file("out.txt"), timeout: 10000 });
  console.log(label, await p.exited, p.stdout, JSON.stringify(fs.readFileSync("out.txt", "utf8")));
}
const total = 8 * 1024 * 1024;
let sent = 0;
const big = new ReadableStream({
  pull(c) {
    if (sent >= total) return c.close();
    sent += 65536;
    c.enqueue(new Uint8Array(65536).fill(97));
  },
});
const b = Kiv.spawn(["wc", "-c"], { stdin: big, timeout: 10000 });
console.log("big", (await new Response(b.stdout).text()).trim(), await b.exited);
const e = Kiv.spawn(["/bin/sh", "-c", "echo err >&2"], { stdout: "ignore", stderr: Kiv.file("err.txt"), timeout: 10000 });
console.log("stderr file", await e.exited, JSON.stringify(fs.readFileSync("err.txt", "utf8")));
const endless = new ReadableStream({ pull(c) { c.enqueue(new Uint8Array(1 << 20)); } });
console.log("unread", await Kiv.spawn(["true"], { stdin: endless, stdout: "ignore", timeout: 10000 }).exited);
await new Promise(resolve => setTimeout(resolve, 50));
console.log("descriptors kept", held() - before);
try { Kiv.spawn(["cat"], { stdout: new Blob(["x"]) }); } catch (error) { console.log("blob output", error.name); }
JS
check_run sources 0 'blob 0 undefined "from a blob"
response 0 undefined "from a response"
request 0 undefined "from a request"
stream 0 undefined "stream"
file 0 undefined "from a file\n"
no body 0 undefined ""
big 8388608 0
stderr file 0 "err\n"
unread 0
descriptors kept 0
blob output TypeError' "" sources.mjs

exit $((failures > 0))
