// The S3 client against a live server ($S3_TEST_ENDPOINT, bucket "kiv-test" made by the runner)
// and against a scripted peer that fails or cuts its answers. Prints one line per case.
import net from "node:net";
import { writeFileSync, rmSync } from "node:fs";
import { createHash } from "node:crypto";
const endpoint = process.env.S3_TEST_ENDPOINT;
const options = { accessKeyId: "S3RVER", secretAccessKey: "S3RVER", endpoint, bucket: "kiv-test", region: "us-east-1" };
const client = new Kiv.S3Client(options);
const show = (label, value) => console.log(label + ": " + (typeof value === "string" ? value : JSON.stringify(value)));
const failure = async (label, promise) => {
  try {
    show(label, await promise);
  } catch (error) {
    show(label, `${error.name} ${error.code}` + (error.path !== undefined ? ` ${error.path}` : ""));
  }
};

// Writing and reading back, in every form.
const keys = ["plain.txt", "dir/with space.txt", "uni/é 日本.txt", "a+b=c&d.txt"];
for (const key of keys) show("write " + key, await client.write(key, "body of " + key));
for (const key of keys) show("text " + key, await client.file(key).text());
await client.write("data.json", JSON.stringify({ a: [1, 2] }), { type: "application/json" });
show("json", await client.file("data.json").json());
show("bytes", [...(await client.file("plain.txt").bytes()).subarray(0, 4)]);
show("arrayBuffer", (await client.file("plain.txt").arrayBuffer()).byteLength);
show("bytes written", await client.write("bin", new Uint8Array([0, 1, 2, 255])));
show("binary back", [...(await client.file("bin").bytes())]);
show("blob written", await client.write("blob", new Blob(["from ", "a blob"])));
show("blob back", await client.file("blob").text());

// The namespace's file and write take "s3://" URLs and S3 files.
const { bucket: _, ...unbound } = options;
show("Kiv.write s3://", await Kiv.write("s3://kiv-test/via url.txt", "through a URL", unbound));
show("Kiv.file s3://", [await Kiv.file("s3://kiv-test/via url.txt", unbound).text(), Kiv.file("s3://kiv-test/a/b", unbound).bucket]);
show("Kiv.write S3File", [await Kiv.write(client.file("via-file.txt"), new Uint8Array([104, 105])), await client.file("via-file.txt").text()]);
const s3Settings = { ...unbound };
show("fetch s3:// PUT", (await fetch("s3://kiv-test/via fetch.txt", { method: "PUT", body: "sent by fetch", s3: s3Settings })).status);
const fetched = await fetch("s3://kiv-test/via fetch.txt", { s3: s3Settings });
show("fetch s3:// GET", [fetched.status, await fetched.text()]);
show("fetch s3:// missing", (await fetch("s3://kiv-test/no such key", { s3: s3Settings })).status);
show("fetch s3:// range", await (await fetch("s3://kiv-test/via fetch.txt", { s3: s3Settings, headers: { range: "bytes=8-12" } })).text());
await fetch("s3://kiv-test/via fetch.txt", { method: "DELETE", s3: s3Settings }).catch(error => show("fetch s3:// DELETE", error.message));
await client.delete("via url.txt");
await client.delete("via-file.txt");

// Ranges.
const file = client.file("plain.txt");
show("slice 5", await file.slice(5).text());
show("slice 0-4", await file.slice(0, 4).text());
show("slice 5-7", await file.slice(5, 7).text());
show("slice of slice", await file.slice(2).slice(3, 5).text());
show("slice size", file.slice(2, 6).size);

// An image of an object: the job downloads it first (a slice as a range); failures are the
// download's, or the decoder's for a cut slice.
const pixel = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");
await client.write("image.png", await new Kiv.Image(pixel).resize(8, 6).png().bytes());
show("image of object", await new Kiv.Image(client.file("image.png")).metadata());
const picture = client.file("image.png").image();
show("image() twice at once", (await Promise.all([picture.metadata(), picture.resize(4, 3).jpeg().bytes()])).map(value => value.width ?? [value[0], value[1]]));
show("image of s3:// file", await new Kiv.Image(Kiv.file("s3://kiv-test/image.png", unbound)).metadata());
await failure("image of a cut slice", new Kiv.Image(client.file("image.png").slice(0, 10)).metadata());
await failure("image of missing", client.file("missing.png").image().bytes());
await client.delete("image.png");

// Information.
show("size", await client.size("plain.txt"));
const stat = await client.stat("data.json");
show("stat", [stat.size, stat.type, typeof stat.etag, stat.etag.length > 2, stat.lastModified instanceof Date]);
show("exists", [await client.exists("plain.txt"), await client.exists("missing.txt"), await file.exists()]);
await failure("size of missing", client.size("missing.txt"));
await failure("text of missing", client.file("missing.txt").text());
show("bucket", [file.bucket, Kiv.S3Client.file("b/k").bucket, Kiv.S3Client.file("k").bucket]);

// Listing: prefixes, delimiters and pages (the service may send "&" as an entity, which stays).
await client.delete("a+b=c&d.txt");
for (let i = 0; i < 7; i++) await client.write(`page/${String(i).padStart(2, "0")}`, "x");
const top = await client.list({ delimiter: "/" });
show("delimiter", [(top.commonPrefixes || []).map(p => p.prefix).sort(), (top.contents || []).map(c => c.key).sort()]);
const seen = [];
let token;
let pages = 0;
do {
  const page = await client.list({ prefix: "page/", maxKeys: 3, continuationToken: token });
  pages++;
  seen.push(...page.contents.map(c => c.key));
  token = page.isTruncated ? page.nextContinuationToken : undefined;
} while (token);
show("pages", [pages, seen.join(",")]);
const first = (await client.list({ prefix: "page/", maxKeys: 2 })).contents.map(c => [c.key, c.size]);
show("first page", first);
show("start after", (await client.list({ prefix: "page/", startAfter: "page/04" })).contents.map(c => c.key));

// Presigned URLs, used by another client.
const url = client.presign("plain.txt", { expiresIn: 300 });
show("presigned get", await (await fetch(url)).text());
const put = client.file("presigned.txt").presign({ method: "PUT" });
show("presigned put", (await fetch(put, { method: "PUT", body: "sent with a presigned URL" })).status);
show("presigned back", await client.file("presigned.txt").text());

// Deleting.
show("delete", [await client.delete("plain.txt"), await client.unlink("bin"), await client.exists("plain.txt")]);

// Paths and credentials the client refuses before sending.
await failure("dot-dot key", client.write("a/../b.txt", "x"));
await failure("no bucket", new Kiv.S3Client({ ...options, bucket: undefined }).file("no-slash").text());
await failure("no credentials", new Kiv.S3Client({ endpoint, bucket: "kiv-test" }).size("k"));
await failure("missing bucket", client.write("k", "x", { bucket: "no-such-bucket-kiv" }));
for (const [label, make] of [
  ["bad endpoint", () => new Kiv.S3Client({ endpoint: "http://" })],
  ["bad acl", () => client.file("k", { acl: "PUBLIC" })],
  ["bad part size", () => client.file("k", { partSize: 3 })],
  ["bad virtualHostedStyle", () => client.file("k", { virtualHostedStyle: null })],
  ["newline type", () => client.file("k", { type: "a\r\nb" })],
  ["file without path", () => client.file()],
  ["write without data", () => client.write("k")],
  ["list of a number", () => client.list(5)],
  ["presign expiresIn 0", () => client.presign("k", { expiresIn: 0 })],
  ["presign PATCH", () => client.presign("k", { method: "PATCH" })],
]) {
  try {
    make();
    show(label, "no error");
  } catch (error) {
    show(label, `${error.name} ${error.code}: ${error.message}`);
  }
}

// A peer that answers 500 and 503, and one that cuts its body short.
const answers = [
  "HTTP/1.1 503 Slow Down\r\nContent-Length: 82\r\n\r\n<Error><Code>SlowDown</Code><Message>Reduce your request rate.</Message></Error>  ",
  "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 15\r\n\r\n<html>x</html>!",
  "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly the first bytes",
];
const peer = net.createServer(socket => {
  socket.on("error", () => {});
  socket.once("data", () => {
    socket.end(answers.shift());
  });
});
await new Promise(resolve => peer.listen(0, "127.0.0.1", resolve));
const flaky = new Kiv.S3Client({ ...options, endpoint: `http://127.0.0.1:${peer.address().port}` });
for (const label of ["503", "500", "cut body"]) {
  try {
    show(label, await flaky.file("k").text());
  } catch (error) {
    show(label, `${error.name} ${error.code} ${error.message}`);
  }
}
peer.close();

// A file above the part size goes up in parts; the object is whole once the promise settles.
const big = `${process.env.TMPDIR || "/tmp"}/kiv-s3-big-${process.pid}.bin`;
const block = new Uint8Array(1024 * 1024);
for (let i = 0; i < block.length; i++) block[i] = (i * 7 + (i >> 10)) & 255;
const parts = [];
for (let i = 0; i < 100; i++) { block[0] = i; parts.push(Buffer.from(block)); }
const whole = Buffer.concat(parts);
writeFileSync(big, whole);
const multipart = new Kiv.S3Client({ ...options, partSize: 5 * 1024 * 1024, queueSize: 4 });
show("multipart written", await multipart.write("big.bin", Kiv.file(big)));
const bigStat = await multipart.stat("big.bin");
show("multipart stat", [bigStat.size, typeof bigStat.etag]);
const digest = data => createHash("sha256").update(data).digest("hex");
show("multipart back", digest(await multipart.file("big.bin").bytes()) === digest(whole));
show("multipart slice", digest(await multipart.file("big.bin").slice(5 * 1024 * 1024 - 3, 5 * 1024 * 1024 + 3).bytes()) === digest(whole.subarray(5 * 1024 * 1024 - 3, 5 * 1024 * 1024 + 3)));
show("file below a part", [await multipart.write("small.bin", Kiv.file(big).slice(0, 1000)), (await multipart.stat("small.bin")).etag.includes("-")]);
rmSync(big);

// A writer takes its bytes a piece at a time; end() settles once the object is whole.
const writer = client.file("written.txt").writer();
writer.write("hello ");
writer.write(new Uint8Array([119, 111, 114, 108, 100]));
show("writer end", await writer.end());
show("writer back", await client.file("written.txt").text());
try {
  writer.write("more");
} catch (error) {
  show("write after end", error.code);
}
const partsWriter = multipart.file("written-big.bin").writer({ queueSize: 2 });
for (let i = 0; i < 12; i++) partsWriter.write(whole.subarray(i * 1024 * 1024, (i + 1) * 1024 * 1024));
show("writer in parts", await partsWriter.end());
show("writer parts back", digest(await multipart.file("written-big.bin").bytes()) === digest(whole.subarray(0, 12 * 1024 * 1024)));

// Streams: 100 MB from a ReadableStream in 1 MB chunks, never held whole (the stream is pulled
// only as parts go out), a Response body, an object copied to another and to a file in ranges,
// an object read as a stream; a stream that fails mid-way leaves no object.
let pulled = 0;
const generated = new ReadableStream({
  pull(controller) {
    if (pulled === 100) return controller.close();
    controller.enqueue(parts[pulled++]);
  },
}, { highWaterMark: 0 });
show("stream written", await multipart.write("streamed.bin", generated));
show("stream back", digest(await multipart.file("streamed.bin").bytes()) === digest(whole));
show("response written", [await Kiv.write(client.file("response.txt"), new Response("a response body")), await client.file("response.txt").text()]);
show("object copied", [await multipart.write("copied.bin", multipart.file("streamed.bin")), digest(await multipart.file("copied.bin").bytes()) === digest(whole)]);
const local = `${process.env.TMPDIR || "/tmp"}/kiv-s3-down-${process.pid}.bin`;
show("object to a file", await Kiv.write(local, multipart.file("streamed.bin")));
show("file back", digest(await Kiv.file(local).bytes()) === digest(whole));
rmSync(local);
const chunks = [];
for await (const chunk of multipart.file("streamed.bin").slice(3, 11 * 1024 * 1024).stream()) chunks.push(chunk.length);
show("object as a stream", [chunks.length, chunks.reduce((a, b) => a + b, 0)]);
show("stream of a small object", await new Response(client.file("response.txt").stream()).text());
let sent = 0;
const breaking = new ReadableStream({
  pull(controller) {
    if (sent++ === 7) return controller.error(new Error("the source broke"));
    controller.enqueue(parts[0]);
  },
});
await failure("broken stream", multipart.write("broken.bin", breaking).catch(error => { throw Object.assign(new Error(), { name: error.message, code: "rejected" }); }));
show("broken stream left nothing", await multipart.exists("broken.bin"));
// A stream already read from, or held by a reader, is refused and nothing is sent.
const streamOfTwo = () => new ReadableStream({ start(controller) { controller.enqueue(new Uint8Array([1])); controller.enqueue(new Uint8Array([2])); controller.close(); } });
for (const [label, make] of [
  ["read stream", async () => { const stream = streamOfTwo(); const reader = stream.getReader(); await reader.read(); reader.releaseLock(); return stream; }],
  ["read and locked stream", async () => { const stream = streamOfTwo(); await stream.getReader().read(); return stream; }],
  ["locked stream", async () => { const stream = streamOfTwo(); stream.getReader(); return stream; }],
  ["read Response body", async () => { const response = new Response(streamOfTwo()); const reader = response.body.getReader(); await reader.read(); reader.releaseLock(); return response.body; }],
]) {
  const stream = await make();
  const outcome = await client.write("refused.bin", stream).then(value => "written " + value, error => `${error.name} ${error.code}: ${error.message}`);
  show(label, [outcome, await client.exists("refused.bin")]);
}

// A peer whose parts always fail: the upload rejects and is aborted, nothing completes.
const requests = [];
const peerSockets = new Set();
const failing = net.createServer(socket => {
  peerSockets.add(socket);
  socket.on("error", () => {});
  let head = "";
  socket.on("data", chunk => {
    head += chunk.toString("latin1");
    const end = head.indexOf("\r\n\r\n");
    if (end < 0) return;
    const [method, target] = head.split(" ");
    const length = Number(/content-length: *(\d+)/i.exec(head.slice(0, end))?.[1] || 0);
    if (head.length - end - 4 < length) return;
    head = "";
    const query = target.split("?")[1] || "";
    requests.push(method + " " + query.replace(/uploadId=[^&]*/, "uploadId=ID").replace(/partNumber=\d+/, "partNumber=N"));
    const body = method === "POST" && query.startsWith("uploads")
      ? "<InitiateMultipartUploadResult><UploadId>ID-1</UploadId></InitiateMultipartUploadResult>"
      : method === "PUT" ? "<Error><Code>InternalError</Code><Message>part refused</Message></Error>" : "";
    const status = method === "PUT" ? 500 : method === "DELETE" ? 204 : 200;
    socket.write(`HTTP/1.1 ${status} X\r\nContent-Length: ${body.length}\r\n\r\n${body}`);
  });
});
await new Promise(resolve => failing.listen(0, "127.0.0.1", resolve));
const source = `${process.env.TMPDIR || "/tmp"}/kiv-s3-parts-${process.pid}.bin`;
writeFileSync(source, whole.subarray(0, 6 * 1024 * 1024));
const refused = new Kiv.S3Client({ ...options, endpoint: `http://127.0.0.1:${failing.address().port}`, retry: 1, queueSize: 1 });
await failure("failed parts", refused.write("k", Kiv.file(source)));
await new Promise(resolve => setTimeout(resolve, 100));
show("failed parts requests", [...new Set(requests)].sort());
failing.close();
for (const socket of peerSockets) socket.destroy();
rmSync(source);
