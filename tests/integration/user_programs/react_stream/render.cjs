// react-dom/server: a fragment rendered to one string, then a page with a suspended part streamed
// to standard output: the shell first, then the part once its data arrives.
const React = require("react");
const { renderToPipeableStream, renderToString } = require("react-dom/server");
const h = React.createElement;

let data;
const loading = new Promise((resolve) => setTimeout(() => { data = ["alpha", "beta", "gamma"]; resolve(); }, 20));
function List() {
  if (!data) throw loading;
  return h("ul", null, data.map((item) => h("li", { key: item }, item)));
}
function App({ title }) {
  return h("html", null, h("body", null, h("h1", null, title), h(React.Suspense, { fallback: h("p", null, "loading") }, h(List))));
}

console.log(renderToString(h("main", { id: "m", className: "c" }, h("h1", null, "Whole"), h("p", null, "a & <b>", 1, null, false))));
const { pipe } = renderToPipeableStream(h(App, { title: "Streamed" }), {
  onShellReady() { pipe(process.stdout); },
  onError(error) { console.error(error); process.exitCode = 1; },
});
