// Console calls reported to a node:inspector session that enabled Runtime, compared with node: the
// event's type and arguments (objects previewed), the caller's frame, the report coming before the
// call returns, and none after Runtime.disable. (Node's inspector also replays the calls made
// before Runtime.enable; ours reports from the enable on, so the script logs nothing before it.)
const inspector = require("node:inspector");
const path = require("node:path");
const lines = [];
function listen(session, label) {
  session.on("Runtime.consoleAPICalled", ({ params }) => {
    const [top] = params.stackTrace.callFrames;
    const args = JSON.stringify(params.args, (key, value) => (key === "objectId" ? undefined : value));
    lines.push(`${label} ${params.type} ${args} ${path.basename(top.url)}:${top.lineNumber}:${top.columnNumber} ${params.executionContextId} ${typeof params.timestamp}`);
  });
}
const first = new inspector.Session();
first.connect();
listen(first, "first");
first.post("Runtime.enable");
const cases = [
  () => console.log("text", 1, true, null, undefined),
  () => console.log({ a: 1, b: "two", c: [3] }, [1, "x"]),
  () => console.log({ p: 1, q: 2, r: 3, s: 4, t: 5, u: 6 }),
  () => console.warn("careful"),
  () => console.error("bad"),
  () => console.info("note"),
  () => console.debug("detail"),
  () => console.dir({ d: 1 }),
  () => console.groupEnd(),
];
for (const call of cases) {
  call();
  lines.push("returned");
}
first.post("Runtime.disable");
console.log("not reported");
first.disconnect();
process.stdout.write(lines.join("\n") + "\n");
