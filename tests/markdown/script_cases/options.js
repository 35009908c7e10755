// Kiv.markdown's option reader and input forms.
const { html } = Kiv.markdown;
const show = (label, value) => console.log(label + ": " + JSON.stringify(value));

show("empty", html(""));
for (const bad of [undefined, null, 42]) {
  try {
    html(bad);
  } catch (e) {
    show("input " + bad, [e.name, e.code, e.message]);
  }
}
try {
  html();
} catch (e) {
  show("no input", e.message);
}
show("bytes", html(new TextEncoder().encode("*b*")) === html("*b*"));
show("array buffer", html(new TextEncoder().encode("*b*").buffer));
show("headings true", html("# A", { headings: true }));
show("headings ids only", html("# A", { headings: { ids: true } }));
show("autolinks true", html("www.a.com x@y.com https://z.org/p", { autolinks: true }));
show("autolinks www only", html("www.a.com x@y.com", { autolinks: { www: true } }));
show("autolinks false", html("www.a.com", { autolinks: false }));
for (const tables of [0, "", false, "yes", {}, 2]) show("tables " + JSON.stringify(tables), html("|a|\n|-|", { tables }));
show("camelCase decides", html("[[P]]", { wikiLinks: false, wiki_links: true }));
show("snake_case alone", html("[[P]]", { wiki_links: true }));
show("ignored names", html("# A www.a.com", { permissiveAutolinks: true, headingIds: true }));
show("tag filter", html("<xmp>", { tagFilter: true }));
show("no html", html("<b>x</b>", { noHtmlSpans: true }));
try {
  html("x", { get tables() { throw new Error("getter"); } });
} catch (e) {
  show("throwing getter", e.message);
}
const words = "word ".repeat(40);
show("ansi lines by columns", [-5, NaN, 1e9, "40", 30].map(columns => Kiv.markdown.ansi(words, { columns, colors: false }).split("\n").length - 1));
show("ansi ignores markdown options", Kiv.markdown.ansi("|a|\n|-|", { tables: false, colors: false }));
show("ansi plain", Kiv.markdown.ansi("# T\n\n- a\n- [x] b\n\n[l](u)", { colors: false }));
