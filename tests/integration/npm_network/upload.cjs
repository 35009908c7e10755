// express with body-parser (JSON, URL-encoded, text, raw, a size limit) and multer (multipart
// upload to memory and to disk, field limits), the bodies sent by the form-data package.
const express = require("express");
const bodyParser = require("body-parser");
const multer = require("multer");
const FormData = require("form-data");
const fs = require("fs");
const os = require("os");
const path = require("path");
const http = require("http");

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "uploads-"));
const app = express();
app.post("/json", bodyParser.json({ limit: "1kb" }), (request, response) => response.json({ type: typeof request.body, body: request.body }));
app.post("/form", bodyParser.urlencoded({ extended: true }), (request, response) => response.json(request.body));
app.post("/text", bodyParser.text(), (request, response) => response.send(request.body.split("").reverse().join("")));
app.post("/raw", bodyParser.raw({ type: "application/octet-stream" }), (request, response) => response.json({ length: request.body.length, sum: request.body.reduce((a, b) => a + b, 0) }));
const memory = multer({ storage: multer.memoryStorage(), limits: { fileSize: 64 } });
app.post("/memory", memory.fields([{ name: "avatar", maxCount: 1 }, { name: "docs", maxCount: 2 }]), (request, response) => {
  const files = Object.entries(request.files).map(([field, list]) => list.map((file) =>
    `${field}:${file.originalname}:${file.mimetype}:${file.size}:${file.buffer.toString("utf8", 0, 10)}`).join(","));
  response.json({ fields: request.body, files });
});
const disk = multer({ dest: folder });
app.post("/disk", disk.single("upload"), (request, response) => {
  const saved = fs.readFileSync(request.file.path);
  response.json({ name: request.file.originalname, size: request.file.size, inFolder: path.dirname(request.file.path) === folder, same: saved.equals(big) });
});
// A JSON syntax error's text is the engine's own, so only its type is shown.
app.use((error, request, response, next) => response.status(error.status || 400).json({ error: error.code || error.type,
  message: error.type === "entity.parse.failed" ? error.body : error.message }));

const big = Buffer.alloc(300000);
for (let i = 0; i < big.length; i++) big[i] = (i * 7) & 255;

// submit <form>: form-data's own submit over node:http, the body read back as JSON.
const submit = (form, url) => new Promise((resolve, reject) => {
  form.submit(url, (error, response) => {
    if (error) return reject(error);
    let text = "";
    response.setEncoding("utf8");
    response.on("data", (chunk) => { text += chunk; });
    response.on("end", () => resolve(response.statusCode + " " + text));
  });
});

const server = app.listen(0, "127.0.0.1", async () => {
  const base = `http://127.0.0.1:${server.address().port}`;
  const post = async (route, type, body) => {
    const response = await fetch(base + route, { method: "POST", headers: { "content-type": type }, body });
    console.log(route, type, response.status, await response.text());
  };
  await post("/json", "application/json", JSON.stringify({ nested: { list: [1, "two"] } }));
  await post("/json", "application/json", "{oops");
  await post("/json", "application/json", JSON.stringify({ pad: "x".repeat(2000) }));
  await post("/form", "application/x-www-form-urlencoded", "a=1&b[c]=2&list[]=x&list[]=y");
  await post("/text", "text/plain", "stressed");
  await post("/raw", "application/octet-stream", new Uint8Array([1, 2, 3, 250]));

  const form = new FormData();
  form.append("title", "holiday");
  form.append("avatar", Buffer.from("PNGDATA-just-bytes"), { filename: "me.png", contentType: "image/png" });
  form.append("docs", "first document text", { filename: "a.txt", contentType: "text/plain" });
  form.append("docs", Buffer.from("second"), { filename: "b.md" });
  console.log("memory", await submit(form, base + "/memory"));
  const tooBig = new FormData();
  tooBig.append("avatar", Buffer.alloc(100, 65), { filename: "big.bin" });
  console.log("limit", await submit(tooBig, base + "/memory"));
  const extra = new FormData();
  extra.append("other", Buffer.from("x"), { filename: "x.bin" });
  console.log("unexpected", await submit(extra, base + "/memory"));
  const onDisk = new FormData();
  onDisk.append("upload", big, { filename: "pattern.bin", contentType: "application/octet-stream" });
  console.log("length known", onDisk.getLengthSync() > big.length, onDisk.getHeaders()["content-type"].startsWith("multipart/form-data; boundary="));
  console.log("disk", await submit(onDisk, base + "/disk"));
  const streamed = new FormData();
  fs.writeFileSync(path.join(folder, "source.bin"), big);
  streamed.append("upload", fs.createReadStream(path.join(folder, "source.bin")), { filename: "streamed.bin" });
  console.log("stream", await submit(streamed, base + "/disk"));
  server.close(() => { fs.rmSync(folder, { recursive: true }); console.log("closed"); });
});
