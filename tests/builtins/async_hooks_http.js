// node:http's parsers as async resources: a request parser is an HTTPINCOMINGMESSAGE and a
// response parser an HTTPCLIENTREQUEST from its initialize to its close, each callback an execute
// calls runs as it; and a response on a socket a keep-alive agent hands from request to request
// runs under the AsyncLocalStorage store of its own request.
const { createHook, executionAsyncId, AsyncLocalStorage } = require("async_hooks");
const { HTTPParser } = require("_http_common");
const http = require("http");

const records = new Map();
const hook = createHook({
  init(id, type) {
    if (type.startsWith("HTTP")) records.set(id, { type, events: ["init"] });
  },
  before(id) { records.get(id)?.events.push("before"); },
  after(id) { records.get(id)?.events.push("after"); },
  destroy(id) { records.get(id)?.events.push("destroy"); },
}).enable();

const lines = [];
function parse(kind, text) {
  const parser = new HTTPParser();
  parser.initialize(HTTPParser[kind], {});
  const note = (what) => () => { lines.push(`${kind} ${what}: ${records.get(executionAsyncId())?.type}`); };
  parser[HTTPParser.kOnHeadersComplete] = note("headers");
  parser[HTTPParser.kOnBody] = note("body");
  parser[HTTPParser.kOnMessageComplete] = note("complete");
  parser.execute(Buffer.from(text));
  parser.close();
}
parse("REQUEST", "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi");
parse("RESPONSE", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
hook.disable();

const storage = new AsyncLocalStorage();
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
const server = http.createServer((req, res) => res.end("ok"));
server.listen(0, () => {
  let left = 3;
  for (let i = 0; i < 3; i++) {
    storage.run(i, () => {
      http.get({ agent, port: server.address().port }, (res) => {
        lines.push(`response ${i}: store ${storage.getStore()}`);
        res.resume();
        res.on("end", () => {
          if (--left === 0) {
            agent.destroy();
            server.close();
          }
        });
      });
    });
  }
});

process.on("exit", () => {
  for (const record of records.values()) lines.push(`${record.type}: ${record.events.join(" ")}`);
  console.log(lines.join("\n"));
});
