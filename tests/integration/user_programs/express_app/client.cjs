// Drives the express app from another process with fetch: the API, the static file, then stop.
const base = `http://127.0.0.1:${process.argv[2]}`;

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
  await show("stop", await fetch(`${base}/stop`, { method: "POST" }));
})();
