// The least a client can ask of the S3 server per request: the workload of workload.mjs sent as
// bare HTTP/1.1 requests over node's sockets, signed (unsigned payload, three signed headers) and
// with no other header, a connection reused whenever the server keeps it open. The server's CPU
// time for these is what any client's requests cost it at least; the client's own time (node's
// sockets) still counts in the rows. Prints rows as workload.mjs does.
import { connect } from "node:net";
import { createHash, createHmac } from "node:crypto";

const port = Number(process.env.S3_BENCH_PORT);
const host = `127.0.0.1:${port}`;
const N = 200, WIDTH = 10;
const body = Buffer.from(new Uint8Array(100 * 1024).map((_, i) => i & 255));
const hmac = (key, data) => createHmac("sha256", key).update(data).digest();

function signed_head(method, path, extra) {
  const date = new Date().toISOString().replace(/[-:]|\.\d+/g, "");
  const day = date.slice(0, 8);
  const signed = "host;x-amz-content-sha256;x-amz-date";
  const canonical = `${method}\n${path}\n\nhost:${host}\nx-amz-content-sha256:UNSIGNED-PAYLOAD\nx-amz-date:${date}\n\n${signed}\nUNSIGNED-PAYLOAD`;
  const scope = `${day}/us-east-1/s3/aws4_request`;
  const text = `AWS4-HMAC-SHA256\n${date}\n${scope}\n${createHash("sha256").update(canonical).digest("hex")}`;
  const key = hmac(hmac(hmac(hmac("AWS4S3RVER", day), "us-east-1"), "s3"), "aws4_request");
  return `${method} ${path} HTTP/1.1\r\nHost: ${host}\r\nx-amz-content-sha256: UNSIGNED-PAYLOAD\r\nx-amz-date: ${date}\r\n` +
    `Authorization: AWS4-HMAC-SHA256 Credential=S3RVER/${scope}, SignedHeaders=${signed}, Signature=${hmac(key, text).toString("hex")}\r\n${extra}\r\n`;
}

const idle = [];
function request(method, key) {
  const put = method === "PUT";
  const head = signed_head(method, `/bench/${key}`, put ? `Content-Length: ${body.length}\r\n` : "");
  return new Promise((resolve, reject) => {
    const socket = idle.pop() || connect({ port, host: "127.0.0.1", noDelay: true });
    let received = Buffer.alloc(0), total = -1, keep = false;
    const finish = error => {
      socket.off("data", on_data);
      socket.off("error", finish);
      socket.off("close", closed);
      if (error) return socket.destroy(), reject(error);
      keep ? idle.push(socket) : socket.destroy();
      resolve();
    };
    const closed = () => finish(new Error("the server closed the connection mid-answer"));
    const on_data = bytes => {
      received = received.length ? Buffer.concat([received, bytes]) : bytes;
      if (total < 0) {
        const end = received.indexOf("\r\n\r\n");
        if (end < 0) return;
        const text = received.subarray(0, end).toString("latin1");
        if (!text.startsWith("HTTP/1.1 200")) return finish(new Error(text.split("\r\n")[0]));
        total = end + 4 + Number((/\r\ncontent-length: *(\d+)/i.exec(text) || [0, 0])[1]);
        keep = !/\r\nconnection: *close/i.test(text);
      }
      if (received.length >= total) finish();
    };
    socket.on("data", on_data);
    socket.on("error", finish);
    socket.on("close", closed);
    socket.cork();
    socket.write(head);
    if (put) socket.write(body);
    socket.uncork();
  });
}

async function run(method) {
  let next = 0;
  const worker = async () => { while (next < N) await request(method, `object-${next++}`); };
  await Promise.all(Array.from({ length: WIDTH }, worker));
}
async function time(method) {
  await run(method);
  const times = [];
  for (let i = 0; i < 5; i++) {
    const started = performance.now();
    await run(method);
    times.push(performance.now() - started);
  }
  return times.sort((a, b) => a - b)[2] * 1e6;
}
const rows = [["200 PUTs of 100 KB, 10 at a time", await time("PUT")], ["200 GETs of 100 KB, 10 at a time", await time("GET")]];
for (const socket of idle) socket.destroy();
console.log(JSON.stringify({ rows }));
