// Drives the express app from another process with fetch and ws: the API, the static file, the
// live updates, then stop.
const WebSocket = require("ws");
const base = `http://127.0.0.1:${process.argv[2]}`;

// Two clients on /live: the first adds a todo, both hear of it, then both close. Each client's
// lines are printed together, as the two sockets may interleave.
function live() {
  return new Promise((resolve) => {
    const url = `ws://127.0.0.1:${process.argv[2]}/live`;
    const first = new WebSocket(url);
    const second = new WebSocket(url);
    let greeted = 0, heard = 0, closed = 0;
    const lines = { first: [], second: [] };
    for (const [name, ws] of [["first", first], ["second", second]]) {
      const print = (...words) => lines[name].push(["live", name, ...words].join(" "));
      ws.once("message", (data) => {
        print("greeting", data.toString());
        if (++greeted === 2) first.send(JSON.stringify({ title: "over a socket" }));
        ws.on("message", (update) => {
          print("update", update.toString());
          if (++heard === 2) {
            first.close(1000, "done");
            second.close(1001, "going away");
          }
        });
      });
      ws.on("close", (code, reason) => {
        print("closed", code, reason.toString());
        if (++closed === 2) {
          console.log([...lines.first, ...lines.second].join("\n"));
          resolve();
        }
      });
    }
  });
}

async function show(label, response) {
  const type = response.headers.get("content-type");
  console.log(label, response.status, type, await response.text());
}

(async () => {
  await show("list", await fetch(`${base}/api/todos`));
  const created = await fetch(`${base}/api/todos`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ title: "write tests" }) });
  console.log("location", created.headers.get("location"));
  await show("create", created);
  await show("bad", await fetch(`${base}/api/todos`, { method: "POST", headers: { "content-type": "application/json" }, body: "{}" }));
  await show("patch", await fetch(`${base}/api/todos/1`, { method: "PATCH", headers: { "content-type": "application/json" }, body: JSON.stringify({ done: true }) }));
  await show("missing", await fetch(`${base}/api/todos/9`, { method: "PATCH", headers: { "content-type": "application/json" }, body: "{}" }));
  await show("static", await fetch(`${base}/index.html`));
  console.log("not found", (await fetch(`${base}/nope`)).status);
  await live();
  await show("list after live", await fetch(`${base}/api/todos`));
  await show("stop", await fetch(`${base}/stop`, { method: "POST" }));
})();
