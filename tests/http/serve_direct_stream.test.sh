# A "direct" ReadableStream as a served Response body: the source's pull writes into the response
# sink itself (whole answers get a Content-Length, flushed ones go chunked, back-pressure loses
# nothing), and a failing source becomes the error answer or cuts a begun one off.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=30

cat > serve.mjs <<'EOF2'
// One process serves and fetches; the server is stopped before the script ends.
const log = (...a) => console.log(a.join(" "));
const direct = (pull) => new Response(new ReadableStream({ type: "direct", pull }));
const server = Kiv.serve({
  hostname: "127.0.0.1", port: 0, development: false,
  error(e) { return new Response("handled: " + e.message, { status: 500 }); },
  fetch(req) {
    switch (new URL(req.url).pathname) {
    // Ended before anything left: one answer with its length.
    case "/whole": return direct((c) => { c.write("hello "); c.write(new TextEncoder().encode("world")); c.end(); });
    // Flushed as it goes: a chunked answer; the async pull's end ends the answer.
    case "/flushed": return direct(async (c) => { for (let i = 0; i < 3; i++) { c.write("part" + i + ";"); await c.flush(true); await Kiv.sleep(2); } });
    // Many small writes gather into few sends.
    case "/small": return direct(async (c) => { for (let i = 0; i < 5000; i++) c.write("ab"); await 0; c.write("!"); });
    // More than the socket takes at once: back-pressure, nothing lost.
    case "/big": return direct(async (c) => {
      const chunk = new Uint8Array(1 << 16);
      for (let i = 0; i < 128; i++) { chunk.fill(i); c.write(chunk); if (i % 8 === 7) await c.flush(true); }
      c.end();
    });
    case "/empty": return direct((c) => { c.close(); });
    case "/throws": return direct(() => { throw new Error("pull threw"); });
    case "/rejects-late": return direct(async (c) => { c.write("x".repeat(100000)); c.flush(); await Kiv.sleep(5); throw new Error("late failure"); });
    case "/after-end": return direct((c) => { c.write("done"); log("end returns", c.end()); log("write after end", c.write("more"), "flush", c.flush()); });
    }
    return new Response("missing", { status: 404 });
  },
});
const base = `http://127.0.0.1:${server.port}`;
for (const path of ["/whole", "/flushed", "/small", "/empty", "/after-end"]) {
  const res = await fetch(base + path);
  const text = await res.text();
  log(path, res.status, res.headers.get("content-length") ?? "-", res.headers.get("transfer-encoding") ?? "-", text.length, text.slice(0, 24));
}
{
  const bytes = await (await fetch(base + "/big")).bytes();
  let ok = bytes.length === 128 << 16;
  for (let i = 0; ok && i < 128; i++) ok = bytes[i << 16] === i && bytes[(i << 16) + 65535] === i;
  log("/big", bytes.length, ok);
}
{
  const res = await fetch(base + "/throws");
  log("/throws", res.status, await res.text());
}
try {
  const res = await fetch(base + "/rejects-late");
  await res.text();
  log("/rejects-late", "whole?");
} catch {
  log("/rejects-late", "cut off");
}
server.stop(true);
EOF2

want=$(cat <<'EOF2'
/whole 200 11 - 11 hello world
/flushed 200 - chunked 18 part0;part1;part2;
/small 200 - chunked 10001 abababababababababababab
/empty 200 0 - 0 
end returns 4
write after end 0 flush 0
/after-end 200 4 - 4 done
/big 8388608 true
/throws 500 handled: pull threw
/rejects-late cut off
EOF2
)
check_run serve 0 "$want" "late failure" serve.mjs

# The client leaves a body that never ends: the source is cancelled and its controller refuses
# further writes, so the loop stops and the server goes on answering.
cat > abort.mjs <<'EOF2'
let cancelled, ended;
const loopEnded = new Promise((r) => (ended = r));
const server = Kiv.serve({
  hostname: "127.0.0.1", port: 0, development: false,
  fetch(req) {
    if (new URL(req.url).pathname === "/ping") return new Response("pong");
    return new Response(new ReadableStream({
      type: "direct",
      async pull(c) {
        try { for (;;) { c.write("x".repeat(1000)); await c.flush(true); } }
        catch (e) { ended(e.message); }
      },
      cancel(reason) { cancelled = true; },
    }));
  },
});
const base = `http://127.0.0.1:${server.port}`;
const controller = new AbortController();
const res = await fetch(base + "/forever", { signal: controller.signal });
const reader = res.body.getReader();
await reader.read();
controller.abort();
console.log("loop", await loopEnded, "cancelled", cancelled);
console.log("still serving", await (await fetch(base + "/ping")).text());
server.stop(true);
EOF2
check_run abort 0 "loop ReadableStreamDirectController is now closed cancelled true
still serving pong" "" abort.mjs

exit $((failures > 0))
