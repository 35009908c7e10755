// Responses of a node:http server whose sends may go through writer threads: many connections
// with pipelined requests of mixed sizes (small writes and large ones behind them), a reader that
// reads nothing for a while, a close behind a large body, small answers each closed right behind,
// and a process that exits right after its last response. Each body must arrive whole and in order.
const http = require("http");
const net = require("net");
const { spawn } = require("child_process");

const body = (size, seed) => {
  const bytes = Buffer.allocUnsafe(size);
  for (let i = 0; i < size; i++) bytes[i] = 97 + ((i * 7 + seed) % 26);
  return bytes;
};

function serve(req, res) {
  const [, kind, a, b, c] = req.url.split("/");
  if (kind === "piece") {
    // /piece/<seed>/<size>/<parts>: the body in that many writes.
    const seed = +a, size = +b, parts = +c;
    const whole = body(size, seed);
    res.writeHead(200, { "Content-Length": size });
    const step = Math.ceil(size / parts) || 1;
    for (let at = 0; at < size - step; at += step) res.write(whole.subarray(at, at + step));
    res.end(whole.subarray(Math.max(0, Math.ceil(size / step) - 1) * step));
    return;
  }
  if (kind === "slow") {
    // /slow/<size>: 16 KiB writes that wait for 'drain' whenever write() says so.
    const size = +a, whole = body(size, 5);
    let at = 0, waited = 0;
    res.writeHead(200, { "Content-Length": size });
    const more = () => {
      while (at < size) {
        const piece = whole.subarray(at, at + 16384);
        at += piece.length;
        if (!res.write(piece)) { waited++; res.once("drain", more); return; }
      }
      res.end();
      console.log("slow reader: write() asked to wait:", waited > 0);
    };
    more();
    return;
  }
  if (kind === "reset") {
    // /reset/<id>: the peer resets before the answer goes, so its send fails on whichever thread.
    peers.get(a).resetAndDestroy();
    peers.delete(a);
    res.end(body(1000, 1));
    return;
  }
  if (kind === "abandon") {
    // /abandon: 16 MiB in 16 KiB writes (each at 'drain', so a writer thread may hold them) to a
    // reader that takes none yet, then the server resets the connection.
    const size = 16 << 20, whole = body(size, 7);
    let at = 0;
    res.writeHead(200, { "Content-Length": size });
    const more = () => {
      while (at < size && !res.destroyed) {
        at += 16384;
        if (!res.write(whole.subarray(at - 16384, at))) return res.once("drain", more);
      }
    };
    more();
    setTimeout(() => req.socket.resetAndDestroy(), 100);
    return;
  }
  res.writeHead(404).end();
}
const peers = new Map();

// Reads responses with a Content-Length off one connection, in order.
function reader(socket, expected, done) {
  let data = Buffer.alloc(0), index = 0, bad = 0;
  socket.on("data", (chunk) => {
    data = Buffer.concat([data, chunk]);
    for (;;) {
      const head = data.indexOf("\r\n\r\n");
      if (head < 0) return;
      const length = +/content-length: (\d+)/i.exec(data.subarray(0, head).toString())[1];
      if (data.length < head + 4 + length) return;
      const got = data.subarray(head + 4, head + 4 + length);
      if (!got.equals(expected[index])) bad++;
      index++;
      data = data.subarray(head + 4 + length);
      if (index === expected.length) return done(index, bad, socket);
    }
  });
}

function pipelined(port, connections, requests) {
  return new Promise((resolve) => {
    let left = connections, total = 0, bad = 0;
    for (let c = 0; c < connections; c++) {
      const socket = net.connect(port, "127.0.0.1");
      const expected = [];
      let text = "";
      for (let r = 0; r < requests; r++) {
        const seed = c * 31 + r;
        const size = [0, 12, 700, 5000, 70000, 200000][(c + r) % 6];
        const parts = 1 + ((c * r) % 4);
        expected.push(body(size, seed));
        text += `GET /piece/${seed}/${size}/${parts} HTTP/1.1\r\nHost: x\r\n\r\n`;
      }
      socket.write(text);
      reader(socket, expected, (n, wrong) => {
        total += n; bad += wrong;
        socket.end();
        if (--left === 0) resolve(`pipelined: ${connections} connections, ${total} responses, ${bad} wrong`);
      });
    }
  });
}

function slow(port) {
  return new Promise((resolve) => {
    const size = 16 << 20;
    const socket = net.connect(port, "127.0.0.1", () => {
      socket.pause();
      setTimeout(() => socket.resume(), 400);
    });
    socket.write("GET /slow/" + size + " HTTP/1.1\r\nHost: x\r\n\r\n");
    reader(socket, [body(size, 5)], (n, wrong) => { socket.end(); resolve(`slow reader: ${n} response, ${wrong} wrong`); });
  });
}

function closing(port) {
  return new Promise((resolve) => {
    // The reader waits first, so the close comes while the body is still on its way.
    const size = 16 << 20;
    const socket = net.connect(port, "127.0.0.1", () => {
      socket.pause();
      setTimeout(() => socket.resume(), 400);
    });
    socket.write(`GET /piece/3/${size}/512 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
    const chunks = [];
    socket.on("data", (chunk) => chunks.push(chunk));
    socket.on("end", () => {
      const all = Buffer.concat(chunks);
      const rest = all.subarray(all.indexOf("\r\n\r\n") + 4);
      resolve(`close behind a body: ${rest.equals(body(size, 3)) ? "whole" : "cut at " + rest.length}, then the end`);
    });
  });
}

// Small answers with Connection: close: the close comes right behind bytes a writer may still hold.
function closes(port, connections) {
  return new Promise((resolve) => {
    let left = connections, whole = 0;
    for (let c = 0; c < connections; c++) {
      const size = 1000 + c * 97;
      const socket = net.connect(port, "127.0.0.1");
      socket.write(`GET /piece/${c}/${size}/2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
      const chunks = [];
      socket.on("data", (chunk) => chunks.push(chunk));
      socket.on("error", () => {});
      socket.on("close", () => {
        const all = Buffer.concat(chunks);
        const at = all.indexOf("\r\n\r\n");
        if (at >= 0 && all.subarray(at + 4).equals(body(size, c))) whole++;
        if (--left === 0) resolve(`closes behind small answers: ${connections} connections, ${whole} whole`);
      });
    }
  });
}

// Keep-alive connections whose peer resets before the answer goes (the send fails, and the server
// closes the connection on its own later), each followed by a fresh connection that likely takes
// the same descriptor number: every fresh one must get its answer.
async function resets(port, rounds) {
  const ask = (path, id) => new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    if (id !== undefined) peers.set(id, socket);
    const chunks = [];
    socket.on("error", () => {});
    socket.on("data", (chunk) => chunks.push(chunk));
    socket.on("close", () => resolve(Buffer.concat(chunks)));
    socket.write(`GET ${path} HTTP/1.1\r\nHost: x\r\n${id === undefined ? "Connection: close\r\n" : ""}\r\n`);
  });
  let whole = 0;
  for (let i = 0; i < rounds; i++) {
    await ask(`/reset/${i}`, String(i));
    await new Promise((done) => setTimeout(done, 5));
    const all = await ask(`/piece/${i}/3000/2`);
    if (all.subarray(all.indexOf("\r\n\r\n") + 4).equals(body(3000, i))) whole++;
  }
  return `fresh connections after resets: ${rounds}, ${whole} whole`;
}

// The server resets a connection whose reader waits: what it still held is dropped, and the reader
// hears the reset as soon as it reads again, not after a close's wait behind the held bytes.
function abandoned(port) {
  return new Promise((resolve) => {
    const started = Date.now();
    const socket = net.connect(port, "127.0.0.1", () => {
      socket.pause();
      setTimeout(() => socket.resume(), 400);
    });
    let code = "none";
    socket.on("error", (error) => (code = error.code));
    socket.on("data", () => {});
    socket.on("close", () => {
      const when = Date.now() - started < 5000 ? "at once" : "after a wait";
      resolve(`reset behind a held body: the close ${when}, ${code}`);
    });
    socket.write("GET /abandon HTTP/1.1\r\nHost: x\r\n\r\n");
  });
}

// The reader waits first, so the child's exit comes while its answer is still on the way.
function exiting() {
  return new Promise((resolve) => {
    const size = 16 << 20;
    const child = spawn(process.execPath, [__filename, "child"], { stdio: ["ignore", "pipe", "inherit"] });
    const exited = new Promise((done) => child.on("exit", done));
    child.stdout.once("data", (line) => {
      const socket = net.connect(+line.toString(), "127.0.0.1", () => {
        socket.pause();
        setTimeout(() => socket.resume(), 300);
      });
      socket.write(`GET /piece/9/${size}/512 HTTP/1.1\r\nHost: x\r\n\r\n`);
      reader(socket, [body(size, 9)], (n, wrong) => {
        socket.destroy();
        exited.then((code) => resolve(`exit after the last response: ${n} response, ${wrong} wrong, code ${code}`));
      });
    });
  });
}

// A worker's server ends while a writer may still hold bytes of a connection whose write had to wait:
// the worker's loop is gone, and files opened after the worker ended take its freed descriptor
// numbers. When the reader drains the connection, none of them may receive a byte.
function worker_ends() {
  const { Worker } = require("worker_threads");
  const fs = require("fs"), os = require("os"), path = require("path");
  return new Promise((resolve) => {
    const worker = new Worker(__filename, { argv: ["worker"] });
    worker.on("message", (port) => {
      const socket = net.connect(port, "127.0.0.1", () => socket.pause());
      socket.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
      socket.on("data", () => {});
      socket.on("error", () => {});
      worker.on("exit", () => {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "send-threads-"));
        const names = Array.from({ length: 256 }, (_, i) => path.join(dir, "f" + i));
        const files = names.map((name) => fs.openSync(name, "w"));
        socket.resume();
        setTimeout(() => {
          socket.destroy();
          files.forEach((file) => fs.closeSync(file));
          const bytes = names.reduce((sum, name) => sum + fs.statSync(name).size, 0);
          fs.rmSync(dir, { recursive: true });
          resolve(`worker ended while its answer waited: ${bytes} stray bytes`);
        }, 1000);
      });
    });
  });
}

// The first answer that could go to a writer comes while the process is at its descriptor limit
// (run under a low limit): the answer must arrive, and the process must not spin afterwards.
function at_limit() {
  const fs = require("fs");
  const server = http.createServer((req, res) => {
    const held = [];
    try { for (;;) held.push(fs.openSync(__filename, "r")); } catch {}
    res.end("whole answer");
    setTimeout(() => held.forEach((fd) => fs.closeSync(fd)), 50);
  });
  server.listen(0, "127.0.0.1", () => {
    const socket = net.connect(server.address().port, "127.0.0.1");
    let got = "";
    const timer = setTimeout(() => { console.log("at the descriptor limit: no answer"); process.exit(0); }, 5000);
    socket.on("data", (chunk) => (got += chunk));
    socket.on("close", () => {
      clearTimeout(timer);
      console.log("at the descriptor limit:", got.endsWith("whole answer") ? "answered" : "cut");
      const before = process.cpuUsage();
      setTimeout(() => {
        const used = process.cpuUsage(before);
        console.log("an idle second after it:", used.user + used.system > 300000 ? "busy" : "idle");
        server.close();
      }, 1000);
    });
    socket.write("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  });
}

if (process.env.SEND_THREADS_CASE === "limit") {
  at_limit();
} else if (process.argv[2] === "worker") {
  const { parentPort } = require("worker_threads");
  const server = http.createServer((req, res) => {
    const piece = Buffer.alloc(16384, 97);
    // Writes on at each 'drain' until the reader's buffers are full; ends while the answer waits.
    const more = () => {
      while (res.write(piece));
      res.once("drain", more);
    };
    more();
    setTimeout(() => process.exit(0), 500);
  });
  server.listen(0, "127.0.0.1", () => parentPort.postMessage(server.address().port));
} else if (process.argv[2] === "child") {
  const server = http.createServer((req, res) => {
    res.on("finish", () => process.exit(0));
    serve(req, res);
  });
  server.listen(0, "127.0.0.1", () => console.log(server.address().port));
} else {
  const server = http.createServer(serve);
  server.listen(0, "127.0.0.1", async () => {
    const { port } = server.address();
    console.log(await pipelined(port, 24, 30));
    console.log(await slow(port));
    console.log(await closing(port));
    console.log(await closes(port, 64));
    console.log(await resets(port, 16));
    console.log(await abandoned(port));
    console.log(await exiting());
    console.log(await worker_ends());
    server.close();
  });
}
