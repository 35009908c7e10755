// react-dom/server streaming a page with a suspended part to standard output: the shell first,
// then the part once its data arrives.
const React = require("react");
const { renderToPipeableStream } = require("react-dom/server");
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

const { pipe } = renderToPipeableStream(h(App, { title: "Streamed" }), {
  onShellReady() { pipe(process.stdout); },
  onError(error) { console.error(error); process.exitCode = 1; },
});
