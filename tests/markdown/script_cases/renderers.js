// Kiv.markdown.render (a script function per element) and Kiv.markdown.react (React elements).
const { render, react } = Kiv.markdown;
const show = (label, value) => console.log(label + ": " + JSON.stringify(value));

show("no callbacks", render("# A\n\nb *c*"));
const seen = [];
const out = render("1. a\n2. b\n   - [ ] c\n   - [x] d\n\n```js more\nx\n```\n\n    y\n\n# H\n# H\n\n<x@y.z> [l](u \"t\") ![i](s) | a |\n\n| a | b |\n|:-|-:|\n| c | d |\n\n---", {
  list: (c, m) => (seen.push(["list", m]), `[${c}]`),
  listItem: (c, m) => (seen.push(["item", m]), `(${c})`),
  code: (c, m) => (seen.push(["code", c, m ?? null]), "C"),
  heading: (c, m) => (seen.push(["heading", m]), null),
  link: (c, m) => (seen.push(["link", m]), c),
  image: (c, m) => (seen.push(["image", m]), c),
  th: (c, m) => (seen.push(["th", m]), c),
  td: (c, m) => (seen.push(["td", m]), c),
  paragraph: c => 42,
  hr: (...args) => (seen.push(["hr", args]), ""),
}, { headings: { ids: true } });
show("render", out);
for (const entry of seen) show(entry[0], entry.slice(1));
try {
  render("*x*", { emphasis() { throw new Error("from a callback"); } });
} catch (e) {
  show("callback threw", e.message);
}
show("not a function", render("[a](b)", { link: "no" }));

const tree = react("# T\n\n- [x] a\n\n![i *j*](s.png \"t\")  \nb", { h1: "header", p: 0, li: false }, { headings: true });
show("react", tree);
show("react 18 marker", react("x", null, { reactVersion: 18 }).$$typeof.toString());
show("react 19 marker", tree.$$typeof.toString());
