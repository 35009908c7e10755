// Every page and input operation of a WebKit view against a page served on a loopback port.
const page = `<!doctype html><html><head><title>Operations</title></head>
<body style="margin:0;height:4000px">
<input id="field" style="position:absolute;left:10px;top:10px;width:200px;height:30px">
<button id="go" style="position:absolute;left:10px;top:60px;width:100px;height:40px"
  onclick="window.clicks = (window.clicks || 0) + 1">go</button>
<div id="far" style="position:absolute;top:3000px;height:20px">far</div>
<script>
  window.keys = [];
  document.addEventListener("keydown", (event) => keys.push(event.key));
  document.addEventListener("contextmenu", () => { window.rightClicks = (window.rightClicks || 0) + 1; });
  console.log("loaded", { path: location.pathname }, [1, 2]);
  console.warn("careful");
</script></body></html>`;
const server = Kiv.serve({
  port: 0,
  hostname: "127.0.0.1",
  fetch: (request) => new Response(new URL(request.url).pathname === "/missing" ? "no" : page, {
    headers: { "content-type": "text/html" },
  }),
});
const base = `http://127.0.0.1:${server.port}`;
const messages = [];
const navigations = [];
const view = new Kiv.WebView({ width: 640, height: 480, console: (type, ...args) => messages.push([type, ...args]) });
view.onNavigated = (url, title) => navigations.push([new URL(url).pathname, title]);
const show = (label, value) => console.log(label, JSON.stringify(value));

await view.navigate(`${base}/first`);
show("navigated", [new URL(view.url).pathname, view.title, view.loading]);
show("console", messages);
show("onNavigated", navigations);

for (const script of ["1 + 1", "({ a: [1, 'x'], b: null })", "undefined", "Promise.resolve('later')", "document.title"])
  show("evaluate " + script, await view.evaluate(script));
for (const script of ["Promise.reject(new TypeError('bad'))", "missing.property"]) {
  try {
    await view.evaluate(script);
  } catch (error) {
    show("rejects " + script, [error.constructor.name, error.message]);
  }
}

await view.click("#go");
await view.click(60, 80);
await view.click(60, 80, { button: "right" });
show("clicks", await view.evaluate("[window.clicks, window.rightClicks]"));

await view.evaluate("document.querySelector('#field').focus()");
await view.type("héllo wörld");
await view.press("Backspace");
await view.press("!");
await view.press("ArrowLeft", { modifiers: ["Shift"] });
show("typed", await view.evaluate("[document.querySelector('#field').value, keys]"));

await view.scroll(0, 400);
show("scrolled", await view.evaluate("scrollY"));
await view.scrollTo("#far", { block: "start" });
show("scrolled to", await view.evaluate("Math.round(document.querySelector('#far').getBoundingClientRect().top)"));
try {
  await view.click("#nothing", { timeout: 100 });
} catch (error) {
  show("click timeout", error.message);
}

const png = await view.screenshot();
show("png", [png.constructor.name, png.type, [...new Uint8Array(await png.slice(0, 4).arrayBuffer())]]);
const jpeg = await view.screenshot({ format: "jpeg", quality: 40, encoding: "buffer" });
show("jpeg", [Buffer.isBuffer(jpeg), jpeg[0], jpeg[1]]);
const text = await view.screenshot({ encoding: "base64" });
show("base64", Buffer.from(text, "base64").subarray(1, 4).toString());
const region = await view.screenshot({ encoding: "shmem" });
const fs = require("node:fs");
const bytes = fs.readFileSync("/dev/shm" + region.name);
show("shmem", [Object.keys(region), /^\/kiv-webview-\d+-\d+$/.test(region.name), region.size === bytes.length,
  bytes.subarray(1, 4).toString()]);
fs.unlinkSync("/dev/shm" + region.name);

await view.resize(320, 200);
show("resized", await view.evaluate("[innerWidth, innerHeight]"));
const shot = await view.screenshot({ encoding: "buffer" });
show("resized shot", [shot.readUInt32BE(16), shot.readUInt32BE(20)]);

await view.navigate(`${base}/second`);
await view.goBack();
await new Promise((resolve) => { view.onNavigated = resolve; });
show("back", new URL(view.url).pathname);

try {
  await view.navigate("not a url");
} catch (error) {
  show("bad url", error.message);
}
view.close();
show("closed", [view.url !== "", (() => { try { view.evaluate("1"); } catch (error) { return error.code; } })()]);
server.stop(true);
