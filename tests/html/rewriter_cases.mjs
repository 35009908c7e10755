// Documents and handlers that kiv's HTMLRewriter and html-rewriter-wasm both run; each case's
// setup(rewriter, log) registers handlers through the interface the two share.
const textOf = (log, tag) => {
  let pending = "";
  return (chunk) => {
    pending += chunk.text;
    if (chunk.lastInTextNode) {
      log.push([tag, pending]);
      pending = "";
    }
  };
};

export const cases = [
  {
    name: "attributes read, set and removed",
    html: `<div id="a" class="x y" data-n=1 hidden><a href="/one?x=1&amp;y=2" target=_blank>one</a><img src='i.png' alt="">`,
    setup: (rw, log) => rw.on("*", {
      element(e) {
        log.push([e.tagName, [...e.attributes], e.getAttribute("class"), e.getAttribute("alt"), e.hasAttribute("hidden"), e.getAttribute("missing")]);
        if (e.tagName === "a") e.setAttribute("href", "https://example.com/?q=\"x\"").removeAttribute("target");
        if (e.tagName === "img") e.setAttribute("loading", "lazy");
        if (e.tagName === "div") e.removeAttribute("hidden").setAttribute("data-n", "2");
      },
    }),
  },
  {
    name: "before, after, prepend and append as text and as html",
    html: `<main><p>one</p><p>two</p></main>`,
    setup: (rw) => rw.on("p", {
      element(e) {
        e.before("<b>&before</b>");
        e.after("<i>after</i>", { html: true });
        e.prepend("<u>pre</u>", { html: true });
        e.append("<app & end>");
        e.before("[2]", { html: true });
        e.after("[2]");
      },
    }),
  },
  {
    name: "replace, remove, removeAndKeepContent and setInnerContent",
    html: `<ul><li class=r>replaced <b>x</b></li><li class=d>dropped<i>!</i></li><li class=k>kept <b>y</b></li><li class=s>old</li><li>plain</li></ul>`,
    setup: (rw) => rw
      .on("li.r", { element: (e) => { e.replace("<em>new</em>", { html: true }); } })
      .on("li.d", { element: (e) => { e.remove(); } })
      .on("li.k", { element: (e) => { e.removeAndKeepContent(); } })
      .on("li.s", { element: (e) => { e.setInnerContent("<tt>inner & more</tt>"); } }),
  },
  {
    name: "text handlers replace and remove text",
    html: `<h1>Title &amp; more</h1><p>Some <b>bold</b> text</p><p>drop me</p>`,
    setup: (rw, log) => {
      const seen = textOf(log, "h1");
      rw.on("h1", { text(t) { seen(t); if (t.text) t.replace(t.text.toUpperCase()); } });
      rw.on("p:nth-child(3)", { text(t) { t.remove(); } });
      rw.on("b", { text(t) { if (t.text) { t.before("[", { html: true }); t.after("]"); } } });
    },
  },
  {
    name: "comments read, changed, replaced and removed",
    html: `<!-- first --><div><!--second--><!-- third --></div><!---->`,
    setup: (rw, log) => {
      rw.onDocument({ comments(c) { log.push(["document", c.text]); } });
      rw.on("div", {
        comments(c) {
          if (c.text === "second") c.text = "changed";
          else { c.replace("<hr>", { html: true }); }
          c.before("(");
          c.after(")");
        },
      });
      rw.onDocument({ comments(c) { if (c.text === "") c.remove(); } });
    },
  },
  {
    name: "doctypes",
    html: `<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"><html></html>`,
    setup: (rw, log) => rw.onDocument({ doctype(d) { log.push([d.name, d.publicId, d.systemId]); } }),
  },
  {
    name: "short doctype and document end",
    html: `<!doctype html><title>x</title>`,
    setup: (rw, log) => rw.onDocument({
      doctype(d) { log.push([d.name, d.publicId, d.systemId]); },
      end(end) { end.append("<!-- appended -->", { html: true }); end.append("<&>"); },
    }),
  },
  {
    name: "end tags: handlers, renaming and insertion",
    html: `<section><h2>a</h2><div>b</div></section><div>c</div>`,
    setup: (rw, log) => rw
      .on("div", {
        element(e) {
          e.onEndTag((end) => { log.push(["end", end.name]); end.before("<!--before end-->", { html: true }); end.after("!"); });
        },
      })
      .on("h2", { element(e) { e.tagName = "h3"; } })
      .on("section", { element(e) { e.onEndTag((end) => { end.name = "article"; }); } }),
  },
  {
    name: "end tag removal",
    html: `<p><span>one</span><span>two</span></p>`,
    setup: (rw) => rw.on("span", { element(e) { e.onEndTag((end) => end.remove()); } }),
  },
  {
    name: "selectors by id, class and attribute",
    html: `<div id=main class="card big" lang="en-US" data-x="prefix-mid-suffix" title="A B"><p class=card>1</p><p lang=en>2</p><p data-x=other>3</p></div>`,
    setup: (rw) => {
      const mark = (label) => ({ element(e) { e.append(`[${label}]`); } });
      for (const selector of ["#main", ".card", ".big.card", "[lang]", "[lang=en]", "[lang|=en]", "[data-x^=prefix]", "[data-x$=suffix]", "[data-x*=mid]", "[title~=B]", "[title='a b' i]", "div#main.card[lang]", "*"])
        rw.on(selector, mark(selector));
    },
  },
  {
    name: "combinators and structural pseudo-classes",
    html: `<div class=a><p>1</p><section><p>2</p><span><p>3</p></span></section><p class=x>4</p><p>5</p></div><p>6</p>`,
    setup: (rw) => {
      const mark = (label) => ({ element(e) { e.prepend(`(${label})`); } });
      for (const selector of ["div p", "div > p", "section > span > p", ".a > section p", "p:first-child", "p:nth-child(2n+1)", "p:nth-child(odd)", "p:nth-child(-n+2)", "p:not(.x)", "div p:not(:first-child)", "p:nth-of-type(2)", "p:first-of-type"])
        rw.on(selector, mark(selector));
    },
  },
  {
    name: "raw text elements keep their content",
    html: `<script>if (a < b && c > d) document.write("</div><p>")</script><style>p > a { color: red }</style><title>a <b> title</title><textarea><p>not a tag</p></textarea><p>after</p>`,
    setup: (rw, log) => {
      rw.on("p", { element(e) { e.setAttribute("seen", "yes"); } });
      const seen = textOf(log, "raw");
      rw.on("script, style, title, textarea", { text(t) { seen(t); } });
    },
  },
  {
    name: "foreign content namespaces",
    // The HTML standard's tree builder puts an integration point itself in its foreign namespace
    // (<foreignObject> in SVG's, <mi> in MathML's); only its children are HTML. The reference
    // reports the integration points as HTML.
    knownDifference: { fields: ["log", "cutLog"], why: "integration points (<foreignObject>, <mi>) are in their foreign namespace, as the HTML standard's tree builder puts them; the reference calls them HTML" },
    html: `<svg viewBox="0 0 1 1"><circle r=1 /><foreignObject><p>html</p></foreignObject></svg><math><mi>x</mi></math><p>back</p>`,
    setup: (rw, log) => rw.on("*", { element(e) { log.push([e.tagName, e.namespaceURI]); } }),
  },
  {
    name: "async handlers",
    html: `<ul><li>1</li><li>2</li><li>3</li></ul>`,
    setup: (rw) => rw.on("li", {
      async element(e) {
        await new Promise((resolve) => setTimeout(resolve, 1));
        e.setAttribute("data-async", "1");
        e.after("<!--done-->", { html: true });
      },
    }),
  },
  {
    name: "links of a page rewritten",
    html: `<html><head><link rel=stylesheet href="/s.css"></head><body>` + Array.from({ length: 40 }, (_, i) => `<a href="/p/${i}" class="l${i % 3}">link ${i}</a> `).join("") + `</body></html>`,
    setup: (rw) => rw.on("a[href^='/']", {
      element(e) { e.setAttribute("href", "https://cdn.example" + e.getAttribute("href")); },
    }),
  },
  {
    name: "entities, character references and non-ASCII text",
    html: `<p title="caf&eacute; &#x263A;">naïve &lt;tag&gt; ☺ 日本語</p>`,
    setup: (rw, log) => {
      const seen = textOf(log, "p");
      rw.on("p", { element(e) { log.push(e.getAttribute("title")); e.setAttribute("data-u", "ü☺"); }, text: seen });
    },
  },
  {
    name: "unclosed and stray tags",
    html: `<div><p>one<p>two</span></div><b>never closed<i>x`,
    setup: (rw) => rw.on("p, b", { element(e) { e.setAttribute("k", "v"); } }),
  },
];
