// A Kiv.serve program: a file streamed from disk, server-sent events from a ReadableStream on a
// timer (the stream cancelled when the client goes away), and an upload streamed back through a
// TransformStream; driven by fetch in the same process.
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const crypto = require("node:crypto");

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "serve-stream-"));
const file = path.join(dir, "log.txt");
fs.writeFileSync(file, Array.from({ length: 20000 }, (_, i) => `line ${i} ${"x".repeat(i % 50)}\n`).join(""));
const sha = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex").slice(0, 16);

let cancelled;
const sawCancel = new Promise((resolve) => (cancelled = resolve));

const server = Kiv.serve({
  port: 0,
  hostname: "127.0.0.1",
  fetch(req) {
    const url = new URL(req.url);
    if (url.pathname === "/file") return new Response(Kiv.file(file), { headers: { "content-type": "text/plain" } });
    if (url.pathname === "/events") {
      const count = Number(url.searchParams.get("count") || 3);
      let timer, n = 0;
      const events = new ReadableStream({
        start(controller) {
          controller.enqueue(": stream opened\n\n");
          timer = setInterval(() => {
            n++;
            controller.enqueue(`id: ${n}\nevent: tick\ndata: {"n":${n}}\n\n`);
            if (n === count) {
              clearInterval(timer);
              controller.close();
            }
          }, 20);
        },
        cancel() {
          clearInterval(timer);
          cancelled(n);
        },
      });
      return new Response(events.pipeThrough(new TextEncoderStream()), {
        headers: { "content-type": "text/event-stream", "cache-control": "no-cache" },
      });
    }
    if (url.pathname === "/upper" && req.method === "POST") {
      const upper = new TransformStream({ transform: (chunk, controller) => controller.enqueue(chunk.toUpperCase()) });
      return new Response(req.body.pipeThrough(new TextDecoderStream()).pipeThrough(upper).pipeThrough(new TextEncoderStream()));
    }
    return new Response("not found", { status: 404 });
  },
});
const base = `http://127.0.0.1:${server.port}`;

// Reads a server-sent event stream, yielding each event's fields.
async function* readEvents(body) {
  const reader = body.pipeThrough(new TextDecoderStream()).getReader();
  let buffered = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    buffered += value;
    let end;
    while ((end = buffered.indexOf("\n\n")) !== -1) {
      const block = buffered.slice(0, end);
      buffered = buffered.slice(end + 2);
      yield block.split("\n").join(" | ");
    }
  }
}

(async () => {
  const response = await fetch(`${base}/file`);
  let bytes = 0, chunks = 0;
  const parts = [];
  for await (const chunk of response.body) {
    bytes += chunk.length;
    chunks++;
    parts.push(chunk);
  }
  console.log("file", response.status, response.headers.get("content-type"), response.headers.get("content-length"),
    bytes === fs.statSync(file).size, chunks > 0, sha(Buffer.concat(parts)) === sha(fs.readFileSync(file)));

  const events = await fetch(`${base}/events?count=3`);
  console.log("events", events.status, events.headers.get("content-type"), events.headers.get("cache-control"));
  for await (const event of readEvents(events.body)) console.log("  ", event);

  const controller = new AbortController();
  const endless = await fetch(`${base}/events?count=1000`, { signal: controller.signal });
  for await (const event of readEvents(endless.body)) {
    console.log("  ", event);
    if (event.startsWith("id: 2")) break;
  }
  controller.abort();
  console.log("cancelled on the server after the second event", (await sawCancel) >= 2);

  const upload = new ReadableStream({
    start(c) {
      for (const word of ["streamed ", "upload ", "through a transform"]) c.enqueue(new TextEncoder().encode(word));
      c.close();
    },
  });
  const upper = await fetch(`${base}/upper`, { method: "POST", body: upload, duplex: "half" });
  console.log("upper", upper.status, await upper.text());
  console.log("missing", (await fetch(`${base}/nope`)).status);
  server.stop(true);
  fs.rmSync(dir, { recursive: true });
})();
