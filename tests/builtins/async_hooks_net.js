// The hooks hear node:net's handles and requests: a server and its accepted socket, a client, its
// connect request, a shutdown and a write that waits for the peer, over TCP and over a Unix socket.
// Each resource prints its type, the type of its trigger and its events, in the order made.
const { executionAsyncId, executionAsyncResource } = require("async_hooks");
const net = require("net");
const os = require("os");
const path = require("path");

// node makes its standard streams' handles on first use: made here, before the hooks listen.
void process.stdout, process.stderr;

// (node's resolver channel is made when node:dns first loads.)
const { records, hook, seen } = require("./async_hooks_recorder.js")((type) => /WRAP$/.test(type) && type !== "DNSCHANNEL");

// Each callback runs as its own resource.
function note(label) {
  const record = records.get(executionAsyncId());
  seen.push(`${label}: ${record ? record.type : executionAsyncId() === 1 ? "top" : "other"}` +
    (record ? ` resource=${executionAsyncResource() === record.resource}` : ""));
}

function run(address, done) {
  const server = net.createServer((connection) => {
    note("connection");
    connection.resume();
    connection.on("end", () => {
      note("server end");
      connection.end();
    });
  });
  server.listen(address, () => {
    note("listening");
    const client = net.connect(address === 0 ? server.address().port : address, () => {
      note("connect");
      client.write(Buffer.alloc(4 << 20), () => {
        note("written");
        client.end();
      });
    });
    client.resume();
    client.on("close", () => {
      note("client close");
      server.close(() => setImmediate(() => setImmediate(done)));
    });
  });
}

// A socket's reads come in as many pieces as the system gives: three or more are one line.
function events(list) {
  return list.join(" ").replace(/before after( before after){2,}/g, "before after (reads)");
}

const reports = [];
function report(title) {
  const lines = [title];
  for (const record of records.values()) {
    const trigger = records.get(record.trigger);
    lines.push(`  ${record.type} (from ${trigger ? trigger.type : "outside"}): ${events(record.events)}`);
  }
  lines.push(...seen.map((line) => "  " + line));
  reports.push(lines.join("\n"));
  records.clear();
  seen.length = 0;
}

const pipe = path.join(os.tmpdir(), `kiv-async-hooks-net-${process.pid}.sock`);
run(0, () => {
  report("tcp");
  run(pipe, () => report("pipe"));
});
// The servers' handles are destroyed once their close completed: the last report is made at exit.
process.on("exit", () => {
  hook.disable();
  console.log(reports.join("\n"));
});
