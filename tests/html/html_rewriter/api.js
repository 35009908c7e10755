// HTMLRewriter's script face: argument errors, detached objects, handler failures reaching the
// caller, and transform's input and result kinds.
const attempt = (label, run) => {
  try {
    const value = run();
    console.log(label, "->", typeof value === "string" ? JSON.stringify(value) : value);
  } catch (error) {
    console.log(label, "throws", error?.name, JSON.stringify(error?.message ?? String(error)));
  }
};

console.log("-- registration");
const rewriter = new HTMLRewriter();
attempt("on('p', {}) returns the rewriter", () => rewriter.on("p", {}) === rewriter);
attempt("on('p', {element: undefined})", () => rewriter.on("p", { element: undefined }) === rewriter);
attempt("on('p', {element: null})", () => rewriter.on("p", { element: null }));
attempt("on('p', {text: 5})", () => rewriter.on("p", { text: 5 }));
attempt("on('p')", () => rewriter.on("p"));
attempt("on()", () => rewriter.on());
attempt("on(null, {})", () => rewriter.on(null, {}));
attempt("on('p', 5)", () => rewriter.on("p", 5));
for (const selector of ["p[", "", "a + b", "a ~ b", "p::before", ":hover", "p:nth-child(x)", "[a=", "#"])
  attempt(`on(${JSON.stringify(selector)})`, () => rewriter.on(selector, {}));
attempt("onDocument(5)", () => rewriter.onDocument(5));
attempt("onDocument()", () => rewriter.onDocument());
attempt("onDocument({end: 1})", () => rewriter.onDocument({ end: 1 }));
attempt("HTMLRewriter()", () => HTMLRewriter());
attempt("on with a throwing getter", () => rewriter.on("p", { get element() { throw new RangeError("getter"); } }));
attempt("on of another receiver", () => HTMLRewriter.prototype.on.call({}, "p", {}));

console.log("-- transform inputs");
const upper = new HTMLRewriter().on("b", { element(e) { e.tagName = "strong"; } });
attempt("string", () => upper.transform("<b>x</b>"));
attempt("String object", () => upper.transform(new String("<b>y</b>")));
const bytes = upper.transform(new TextEncoder().encode("<b>z</b>"));
attempt("Uint8Array gives an ArrayBuffer", () => bytes instanceof ArrayBuffer && new TextDecoder().decode(bytes));
attempt("ArrayBuffer", () => new TextDecoder().decode(upper.transform(new TextEncoder().encode("<b>w</b>").buffer)));
attempt("DataView", () => upper.transform(new DataView(new ArrayBuffer(1))));
attempt("number", () => upper.transform(42));
attempt("plain object", () => upper.transform({}));
attempt("no argument", () => upper.transform());
attempt("empty string", () => upper.transform(""));
attempt("byte-order mark dropped from a string result", () => upper.transform("\uFEFF<b>q</b>"));

console.log("-- content and detached objects");
let kept;
const log = [];
new HTMLRewriter().on("p", {
  element(e) {
    kept = e;
    log.push(["empty class", JSON.stringify(e.getAttribute("class")), e.hasAttribute("class"), e.getAttribute("missing"), e.hasAttribute("missing")]);
    log.push(["setInnerContent escaped", e.setInnerContent("<b>x</b>") === e]);
    log.push(["html: 1 counts as true", e.append("<i>1</i>", { html: 1 }) === e]);
    log.push(["html: '' counts as false", e.prepend("<i>2</i>", { html: "" }) === e]);
    for (const [label, call] of [["after(null)", () => e.after(null)], ["after()", () => e.after()], ["getAttribute()", () => e.getAttribute()],
                                 ["setAttribute('a')", () => e.setAttribute("a")], ["setAttribute('a', null)", () => e.setAttribute("a", null)],
                                 ["setAttribute('a b', 'c')", () => e.setAttribute("a b", "c")], ["onEndTag(5)", () => e.onEndTag(5)], ["onEndTag()", () => e.onEndTag()]]) {
      try {
        const result = call();
        log.push([label, result?.name ?? result]);
      } catch (error) {
        log.push([label, "throws", error.name, error.message]);
      }
    }
    const iterator = e.attributes;
    e.setAttribute("data-late", "ü☺ 日本");
    log.push(["iterator after setAttribute", [...iterator]]);
    log.push(["round trip", e.getAttribute("data-late")]);
    log.push(["flags", e.selfClosing, e.canHaveContent, e.removed, e.namespaceURI]);
  },
}).on("br", {
  element(e) {
    try {
      e.onEndTag(() => {});
    } catch (error) {
      log.push(["onEndTag on <br>", error.name]);
    }
    log.push(["br flags", e.selfClosing, e.canHaveContent]);
  },
}).on("img", { element(e) { log.push(["img/ flags", e.selfClosing, e.canHaveContent]); } })
  .transform('<p class="">old</p><br><img/>');
for (const entry of log) console.log(...entry);
console.log("detached", kept.tagName, kept.getAttribute("class"), kept.hasAttribute("class"), kept.before("x"), kept.removed, kept.onEndTag(() => {}), kept.attributes);
let keptComment, keptText;
new HTMLRewriter().onDocument({ comments(c) { keptComment = c; }, text(t) { keptText ??= t; } }).transform("a<!--c-->");
console.log("detached comment", keptComment.before("x"), keptComment.text, keptComment.removed, keptComment.remove());
console.log("detached text", keptText.text, keptText.removed, keptText.lastInTextNode, keptText.before("x"));

console.log("-- handler failures");
const failing = (handlers) => new HTMLRewriter().on("p", handlers);
const thrown = new TypeError("from the handler");
attempt("a throwing handler's own exception", () => { try { failing({ element() { throw thrown; } }).transform("<p>"); } catch (e) { return e === thrown; } });
attempt("a handler returning an Error", () => failing({ element() { return new Error("returned"); } }).transform("<p>"));
attempt("a throwing text handler", () => failing({ text() { throw new RangeError("text"); } }).transform("<p>x</p>"));
attempt("a throwing end-tag handler", () => failing({ element(e) { e.onEndTag(() => { throw new SyntaxError("end"); }); } }).transform("<p>x</p>"));
attempt("a throwing document end handler", () => new HTMLRewriter().onDocument({ end() { throw "a string"; } }).transform("x"));
attempt("a handler rejecting", () => failing({ async element() { await null; throw new EvalError("rejected"); } }).transform("<p>"));
// What a handler leaves unhandled while the transform waits on it fails that transform, and only
// it: the run is not failed and nothing is printed for it.
const wait = () => new Promise((resolve) => setTimeout(resolve, 5));
attempt("a handler dropping a rejected promise", () => failing({ async element() { Promise.reject(new ReferenceError("dropped")); await wait(); } }).transform("<p>"));
attempt("a handler whose timer throws", () => failing({ async element() { setTimeout(() => { throw new TypeError("from a timer"); }); await wait(); } }).transform("<p>"));
attempt("a handler that handles its own rejection", () => failing({ async element(e) { await Promise.reject(new Error("caught")).catch(() => {}); await wait(); e.setAttribute("ok", ""); } }).transform("<p>"));
console.log("the run goes on, exit code", process.exitCode);
attempt("rewriting continues after a failure", () => failing({ element(e) { e.setAttribute("ok", "1"); } }).transform("<p>"));

console.log("-- Responses");
const body = new HTMLRewriter().on("a", { async element(e) { await new Promise((r) => setTimeout(r, 1)); e.setAttribute("href", "/new"); } })
  .transform(new Response('<a href="/old">x</a>', { status: 201, statusText: "Made", headers: { "x-kept": "yes", "content-type": "text/html" } }));
console.log(body instanceof Response, body.status, body.statusText, body.headers.get("x-kept"), await body.text());
const used = new Response("<p>");
await used.text();
attempt("a used body", () => new HTMLRewriter().transform(used));
console.log("empty body", JSON.stringify(await new HTMLRewriter().onDocument({ end(e) { e.append("<!--end-->", { html: true }); } }).transform(new Response(null)).text()));
try {
  await new HTMLRewriter().on("p", { element() { throw new URIError("in a stream"); } }).transform(new Response("<p>")).text();
} catch (error) {
  console.log("a Response's handler failure rejects the read:", error.name, error.message);
}
