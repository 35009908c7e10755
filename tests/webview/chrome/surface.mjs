// The class as scripts see it: constructor rules, prototype shape, accessors, dispose symbols and
// the coded errors of options and arguments, thrown before anything is sent.
const WebView = Kiv.WebView;
const show = (label, run) => {
  try {
    const value = run();
    console.log(label, "->", typeof value === "object" && value !== null ? JSON.stringify(value) : String(value));
  } catch (error) {
    console.log(label, "throws", error.name, error.code, error.message);
  }
};

show("call", () => WebView());
show("constructor", () => [WebView.length, WebView.name, Object.getPrototypeOf(WebView) === EventTarget, WebView.closeAll.length]);
show("prototype property", () => Object.getOwnPropertyDescriptor(WebView, "prototype").writable);
show("closeAll enumerable", () => Object.keys(WebView).length);
const prototype = WebView.prototype;
show("prototype keys", () => Object.keys(prototype).join());
show("lengths", () => Object.keys(prototype).filter(key => typeof Object.getOwnPropertyDescriptor(prototype, key).value === "function").map(key => prototype[key].length).join(""));
show("dispose", () => [prototype[Symbol.dispose] === prototype[Symbol.asyncDispose], prototype[Symbol.dispose].name, prototype[Symbol.dispose].length]);
show("url of a plain object", () => JSON.stringify(Object.getOwnPropertyDescriptor(prototype, "url").get.call({})));
show("loading of a plain object", () => Object.getOwnPropertyDescriptor(prototype, "loading").get.call({}));
show("close of a plain object", () => prototype.close.call({}));
show("navigate of a plain object", () => prototype.navigate.call({}, "x"));
show("closeAll", () => WebView.closeAll());

// Options, in the order they are read.
const options = [
  { width: 0, backend: "x" }, { width: 0, backend: 7 }, { headless: false }, { backend: {} },
  { backend: { type: "chrome", path: null } }, { backend: { type: "webkit", url: "ws://x" } }, { backend: { type: "chrome", url: "x" } },
  { backend: { type: "chrome", url: 5 } }, { backend: { type: "chrome", url: "ws://h/x", argv: ["--a"] } },
  { backend: { type: "chrome", argv: "--a" } }, { backend: { type: "chrome", argv: ["--a", 1] } },
  { backend: { type: "webkit", stdout: "pipe" } }, { backend: { type: "webkit", stderr: 1 } }, { url: 5 }, { console: null },
  { dataStore: "memory" }, { dataStore: {} }, { width: 16385, backend: "chrome" }, { width: -5, backend: "chrome" },
  { height: 0, backend: "chrome" },
];
for (const option of options) show("new " + JSON.stringify(option), () => new WebView(option) && "made");

const view = new WebView({ backend: "chrome", width: 1024.9, headless: 0 });
show("tag and base", () => [Object.prototype.toString.call(view), view instanceof EventTarget, view instanceof WebView]);
show("fresh view", () => [view.url, view.title, view.loading, view.onNavigated, view.onNavigationFailed]);
const callback = () => {};
view.onNavigated = callback;
show("callback kept", () => view.onNavigated === callback);
show("number callback", () => { view.onNavigated = 5; });
show("string callback", () => { view.onNavigationFailed = "x"; });
show("callback after failures", () => view.onNavigated === callback);
view.onNavigated = null;
show("callback cleared", () => view.onNavigated);

const calls = [
  ["navigate()", () => view.navigate()], ["evaluate(1)", () => view.evaluate(1)], ["cdp before a session", () => view.cdp("Page.reload")],
  ["click('')", () => view.click("")], ["type(1)", () => view.type(1)], ["press(1)", () => view.press(1)],
  ["press('enter')", () => view.press("enter")], ["press('ab')", () => view.press("ab")], ["press('')", () => view.press("")],
  ["press('😀')", () => view.press("😀")], ["scroll(0)", () => view.scroll(0)], ["scroll(Infinity, NaN)", () => view.scroll(Infinity, NaN)],
  ["scrollTo(1)", () => view.scrollTo(1)], ["scrollTo('')", () => view.scrollTo("")], ["scrollTo block", () => view.scrollTo("a", { block: "x" })],
  ["resize(0, 600)", () => view.resize(0, 600)], ["resize(-1, 600)", () => view.resize(-1, 600)], ["resize(800)", () => view.resize(800)],
  ["quality 100.5", () => view.screenshot({ quality: 100.5 })], ["quality NaN", () => view.screenshot({ quality: NaN })],
  ["quality '80'", () => view.screenshot({ quality: "80" })], ["format 'PNG'", () => view.screenshot({ format: "PNG" })],
  ["format 1", () => view.screenshot({ format: 1 })], ["encoding 'raw'", () => view.screenshot({ encoding: "raw" })],
  ["encoding 5", () => view.screenshot({ encoding: 5 })],
  ["format getter closes", () => view.screenshot({ get format() { view.close(); return "png"; } })],
  ["navigate after close", () => view.navigate("about:blank")],
  ["close twice", () => view.close()],
];
for (const [label, run] of calls) show(label, run);

class Subclass extends WebView {}
const derived = new Subclass({ backend: "chrome" });
show("subclass", () => [Object.getPrototypeOf(derived) === Subclass.prototype, typeof derived.navigate]);
{
  using scoped = new WebView({ backend: "chrome" });
  show("using", () => scoped.loading);
}
derived.close();
