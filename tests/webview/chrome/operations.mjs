// One Chrome view through every operation: navigation, evaluation, input, history, resize, raw
// commands, console forwarding and page events.
import { serve } from "./pages.mjs";

const server = serve();
const base = `http://127.0.0.1:${server.port}`;
const messages = [];
const view = new Kiv.WebView({ backend: "chrome", width: 640, height: 480, console: (...args) => messages.push(args) });
const navigated = [];
view.onNavigated = url => navigated.push(url.replace(base, ""));

await view.navigate(base + "/");
console.log("navigate", view.url.replace(base, ""), view.title, view.loading, navigated.join());
for (const script of ["1 + 1", "Promise.resolve(3)", "undefined", "({ a: [1, 'x'] })", "'é' + '✓'"])
  console.log("evaluate", script, JSON.stringify(await view.evaluate(script)));
for (const script of ["missing.thing", "let a = 1", "Promise.reject(new RangeError('late'))"])
  await view.evaluate(script).catch(error => console.log("evaluate rejects", script, error.constructor.name, error.message));

await view.click("#go");
console.log("click selector", await view.evaluate("document.title"));
await view.evaluate("document.title = 'Start'");
await view.click(80, 40);
console.log("click point", await view.evaluate("document.title"));
await view.click("#field");
await view.type("héllo");
await view.press("Backspace");
await view.press("!");
console.log("type and press", await view.evaluate("document.querySelector('#field').value"));
await view.evaluate("keys = ''");
for (const [key, options] of [["Enter"], ["Tab"], ["a", { modifiers: ["Shift"] }], ["ArrowLeft"], ["Space"]])
  await view.press(key, options);
console.log("keys", await view.evaluate("keys"));
await view.click("#nowhere", { timeout: 50 }).catch(error => console.log("click rejects", error.message));

await view.scroll(0, 400);
// The wheel scrolls on the compositor after the event is acknowledged: wait for the page to move.
console.log("scroll", await view.evaluate("new Promise(r => { const d = performance.now() + 10000; const f = () => scrollY > 0 || performance.now() > d ? r(scrollY > 0) : requestAnimationFrame(f); f(); })"));
await view.scrollTo("#far", { block: "start" });
console.log("scrollTo", await view.evaluate("Math.abs(document.querySelector('#far').getBoundingClientRect().top) < 1"));

await view.resize(320, 200);
console.log("resize", JSON.stringify(await view.evaluate("[innerWidth, innerHeight]")));

const version = await view.cdp("Runtime.evaluate", { expression: "6 * 7", returnByValue: true });
console.log("cdp", version.result.value);
await view.cdp("No.such").catch(error => console.log("cdp rejects", error.message));

const events = [];
view.addEventListener("Page.domContentEventFired", event => events.push(typeof event.data.timestamp));
view.addEventListener("Page.loadEventFired", () => events.push("never"));
await view.navigate(base + "/second");
console.log("second", view.title, events.join());
await view.goBack();
console.log("goBack", view.title, view.url.replace(base, ""));
await view.goForward();
console.log("goForward", view.title);
await view.goForward();
console.log("goForward at the end", view.title);
await view.reload();
console.log("reload", view.title, navigated.join());

await view.navigate(base + "/console");
await view.evaluate("new Promise(r => setTimeout(r, 50))");
for (const entry of messages) console.log("console", JSON.stringify(entry, (key, value) => (key === "objectId" ? undefined : value)));

// Every category can be in flight at once, one operation each, on the committed document of a
// page that never finishes loading.
const unfinished = view.navigate(base + "/never");
const committed = new Promise(resolve => { view.onNavigated = resolve; });
for (const start of [() => view.navigate("about:blank"), () => view.reload()])
  try { start(); } catch (error) { console.log("busy", error.code, error.message); }
await committed;
const together = await Promise.all([view.evaluate("2"), view.screenshot({ encoding: "base64" }).then(text => typeof text), view.cdp("Page.getLayoutMetrics").then(() => "cdp"), view.type("")]);
console.log("concurrent", together.join());
const evaluating = view.evaluate("new Promise(() => {})");
view.close();
for (const promise of [unfinished, evaluating]) await promise.catch(error => console.log("close rejects", error.message));
console.log("closed", view.close());
// console: the runtime's own console prints the page's calls at their levels (warnings go to
// standard error, which the case does not compare).
const printing = new Kiv.WebView({ backend: "chrome", console: globalThis.console });
await printing.navigate(base + "/log");
await printing.evaluate("new Promise(r => setTimeout(r, 20))");
printing.close();
const other = new Kiv.WebView({ backend: "chrome" });
other.onNavigationFailed = error => console.log("onNavigationFailed", error instanceof Error, error.message);
await other.navigate("http://127.0.0.1:1/").catch(error => console.log("navigate rejects", error.message, other.loading));
other.close();
server.stop(true);
