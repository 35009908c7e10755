// Several WebKit views of one host: console messages forwarded to the runtime's console, data
// stores shared through a directory and kept apart when ephemeral, and failed navigations.
const fs = require("node:fs");
const net = require("node:net");
const page = `<!doctype html><title>views</title><script>
  console.log("page says", { n: 1 }); console.warn("page warns", [2]);
</script>`;
const server = Kiv.serve({
  port: 0,
  hostname: "127.0.0.1",
  fetch: () => new Response(page, { headers: { "content-type": "text/html" } }),
});
const base = `http://127.0.0.1:${server.port}/`;
const show = (label, value) => console.log(label, JSON.stringify(value));

const chatty = new Kiv.WebView({ console: globalThis.console });
await chatty.navigate(base);
// The page's messages come before its load is reported; a round trip makes sure they are out.
await chatty.evaluate("0");

const directory = fs.mkdtempSync(require("node:os").tmpdir() + "/kiv-webview-store-");
const first = new Kiv.WebView({ dataStore: { directory } });
await first.navigate(base);
await first.evaluate("localStorage.setItem('key', 'shared')");
const second = new Kiv.WebView({ dataStore: { directory } });
await second.navigate(base);
const apart = new Kiv.WebView({ dataStore: "ephemeral" });
await apart.navigate(base);
show("stores", [await second.evaluate("localStorage.getItem('key')"), await apart.evaluate("localStorage.getItem('key')")]);

// A port nothing listens on: the navigation fails and so does its promise.
const closed = await new Promise((resolve) => {
  const probe = net.createServer().listen(0, "127.0.0.1", () => {
    const { port } = probe.address();
    probe.close(() => resolve(port));
  });
});
const failures = [];
apart.onNavigationFailed = (error) => failures.push(error instanceof Error);
try {
  await apart.navigate(`http://127.0.0.1:${closed}/`);
} catch (error) {
  show("failed navigation", [error.message.includes("Connection refused"), failures]);
}
for (const view of [chatty, first, second, apart]) view.close();
// WebKit's storage process may still be writing the store's files for a moment after close().
fs.rmSync(directory, { recursive: true, force: true, maxRetries: 20 });
server.stop(true);
