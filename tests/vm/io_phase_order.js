// Orders node's loop phases guarantee around I/O callbacks, each pattern repeated 200 times in one
// process: a callback's setImmediate runs before the callback of a request the same callback made
// (that request completes in a later iteration's poll), and inside an I/O callback setImmediate runs
// before setTimeout 0. Each line counts the runs that broke the order; node prints 0 for each.
const fs = require("fs");
const net = require("net");
const os = require("os");
const path = require("path");

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kiv-phase-order-"));
const file = path.join(folder, "small");
fs.writeFileSync(file, "x".repeat(100));
const rounds = 200;

// Each pattern: (done(brokeOrder)) => void, run `rounds` times one after another.
const patterns = [
  ["readFile, then an immediate and a second readFile", (done) => {
    fs.readFile(file, () => {
      const seen = [];
      setImmediate(() => seen.push("immediate"));
      fs.readFile(file, () => { seen.push("read"); done(seen[0] !== "immediate"); });
    });
  }],
  ["stat, then an immediate and a second stat", (done) => {
    fs.stat(file, () => {
      const seen = [];
      setImmediate(() => seen.push("immediate"));
      fs.stat(file, () => { seen.push("stat"); done(seen[0] !== "immediate"); });
    });
  }],
  ["stat, then three immediates and open/close", (done) => {
    fs.stat(file, () => {
      let immediates = 0;
      for (let i = 0; i < 3; i++) setImmediate(() => immediates++);
      fs.open(file, "r", (error, fd) => {
        const early = immediates !== 3;
        fs.close(fd, () => done(early));
      });
    });
  }],
  ["stat callback: setTimeout 0 and setImmediate", (done) => {
    fs.stat(file, () => {
      const seen = [];
      setTimeout(() => { seen.push("timeout"); done(seen[0] !== "immediate"); }, 0);
      setImmediate(() => seen.push("immediate"));
    });
  }],
  ["readFile callback: setImmediate and setTimeout 0", (done) => {
    fs.readFile(file, () => {
      const seen = [];
      setImmediate(() => seen.push("immediate"));
      setTimeout(() => { seen.push("timeout"); done(seen[0] !== "immediate"); }, 0);
    });
  }],
  ["stat chain of three, each with an immediate", (done) => {
    const seen = [];
    const step = (n) => fs.stat(file, () => {
      seen.push(`stat${n}`);
      setImmediate(() => seen.push(`immediate${n}`));
      if (n < 3) return step(n + 1);
      setImmediate(() => done(seen.join() !== "stat1,immediate1,stat2,immediate2,stat3,immediate3"));
    });
    step(1);
  }],
];

// A socket's data callback is an I/O callback too: an echo server on loopback.
let socket;
const server = net.createServer((peer) => peer.pipe(peer));
patterns.push(["socket data callback: setTimeout 0 and setImmediate", (done) => {
  socket.once("data", () => {
    const seen = [];
    setTimeout(() => { seen.push("timeout"); done(seen[0] !== "immediate"); }, 0);
    setImmediate(() => seen.push("immediate"));
  });
  socket.write("x");
}]);

function runPattern(index) {
  if (index === patterns.length) {
    socket.destroy();
    server.close();
    fs.rmSync(folder, { recursive: true });
    return;
  }
  const [name, pattern] = patterns[index];
  let left = rounds, broken = 0;
  const again = () => pattern((brokeOrder) => {
    if (brokeOrder) broken++;
    if (--left > 0) return again();
    console.log(`${name}: out of order ${broken} of ${rounds}`);
    runPattern(index + 1);
  });
  again();
}

server.listen(0, "127.0.0.1", () => {
  socket = net.connect(server.address().port, "127.0.0.1", () => runPattern(0));
});
