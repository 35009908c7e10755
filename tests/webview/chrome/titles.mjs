// A view's title after each navigation is the top document's once it has loaded: what the page's
// own load listeners set, never a frame's, empty without one; what reads it stays out of the page.
import { serve } from "./pages.mjs";

const server = serve();
const base = `http://127.0.0.1:${server.port}`;
const view = new Kiv.WebView({ backend: "chrome", width: 320, height: 240 });
for (const path of ["/second", "/late-title", "/framed", "/untitled", "/"]) {
  await view.navigate(base + path);
  console.log(path, JSON.stringify(view.title), JSON.stringify(await view.evaluate("document.title")));
}
console.log("page sees the reader:", await view.evaluate("typeof kivTitle"));
await view.evaluate("document.title = 'Set later'");
console.log("set after the load, until the next:", JSON.stringify(view.title));
await view.reload();
console.log("reload:", JSON.stringify(view.title));
view.close();
server.stop(true);
