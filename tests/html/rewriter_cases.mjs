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
  {
    name: "renamed elements and end tags keep the case they are given",
    html: `<DIV ID=a><P>x</P></DIV>`,
    setup: (rw, log) => rw
      .on("div", { element(e) { log.push([e.tagName, e.getAttribute("id")]); e.tagName = "SeCtIoN"; e.onEndTag((t) => log.push(t.name)); } })
      .on("p", { element(e) { e.onEndTag((t) => { t.name = "Q"; }); } }),
  },
  {
    name: "void elements take no content",
    html: `<br><img src=x><input><p><br>t</p>`,
    setup: (rw) => rw
      .on("br, img, input", { element(e) { e.append("A"); e.prepend("P"); e.after("F"); e.before("B"); } })
      .on("p br", { element(e) { e.setInnerContent("I"); } }),
  },
  {
    name: "removal drops what was put inside before it, not after",
    html: `<div><p>1</p><p>2</p><p>3</p><p>4</p>y</div>`,
    setup: (rw) => rw
      .on("p:nth-child(1)", { element(e) { e.remove(); e.before("[B]"); e.after("[F]"); e.append("[A]"); } })
      .on("p:nth-child(2)", { element(e) { e.prepend("[P]"); e.append("[A]"); e.replace("R"); e.before("[B]"); e.after("[F]"); } })
      .on("p:nth-child(3)", { element(e) { e.prepend("[P]"); e.remove(); } })
      .on("p:nth-child(4)", { element(e) { e.removeAndKeepContent(); e.append("[A]"); e.prepend("[P]"); e.before("[B]"); e.after("[F]"); } }),
  },
  {
    name: "end-tag handlers of removed, unwrapped and emptied elements",
    html: `<div><p class=r>x</p><p class=k>y</p><p class=i>z<b>w</b></p></div>`,
    setup: (rw, log) => rw
      .on("p.r", { element(e) { e.remove(); e.onEndTag((t) => { log.push(t.name); t.after("T"); }); } })
      .on("p.k", { element(e) { e.removeAndKeepContent(); e.onEndTag((t) => { t.before("1"); t.after("2"); }); } })
      .on("p.i", { element(e) { e.setInnerContent("I"); e.onEndTag((t) => { t.before("1"); }); } })
      .on("b", { element(e) { log.push("b inside emptied p"); e.after("AFTER"); } }),
  },
  {
    name: "content inserted around an end tag and after the element",
    html: `<p>x</p>`,
    setup: (rw) => rw.on("p", { element(e) { e.append("A"); e.after("F"); e.onEndTag((t) => { t.before("1"); t.before("2"); t.after("3"); t.after("4"); }); } }),
  },
  {
    name: "nested matches, removed text chunks and removed ancestors",
    html: `<div class=o><div class=i>in</div>out</div><p>one</p><p>two</p><section><p>x<b>y</b></p></section>`,
    setup: (rw, log) => rw
      .on("div", { element(e) { log.push(e.getAttribute("class")); if (e.getAttribute("class") === "o") e.remove(); }, text: textOf(log, "div") })
      .on("p", { text(t) { if (t.text === "one") { t.remove(); log.push(t.removed); } } })
      .on("section p", { element(e) { e.remove(); } })
      .on("section b", { element(e) { log.push("b"); e.after("AFTER"); }, text: textOf(log, "b") }),
  },
  {
    name: "attribute names: read lower-cased, written as they were",
    html: `<p Data-X=1 a=1 a=2>`,
    setup: (rw, log) => rw.on("p", {
      element(e) { log.push([[...e.attributes], e.getAttribute("data-x"), e.getAttribute("DATA-X"), e.getAttribute("a")]); e.setAttribute("DATA-X", "2"); e.setAttribute("New", "n"); },
    }),
  },
  {
    name: "document text, CDATA in SVG and RCDATA text",
    html: `a<p>b</p><svg><![CDATA[x<y]]></svg><![CDATA[z]]><textarea><b>&amp;</b></textarea>`,
    setup: (rw, log) => {
      rw.onDocument({ text: textOf(log, "document"), comments(c) { log.push(["comment", c.text]); } });
      rw.on("textarea", { text: textOf(log, "textarea"), element(e) { e.prepend("<i>", { html: true }); } });
    },
  },
  {
    name: "elements closed by an ancestor's end tag",
    html: `<div><p>a<p>b</div>`,
    // An element closed without an end tag of its own gets no end-tag handler call here; the
    // reference calls the handler of each with the ancestor's end tag and keeps only one of the
    // insertions they make.
    knownDifference: { fields: ["output", "log", "cut", "cutLog"], why: "elements closed by an ancestor's end tag: no end-tag handler call, their after() content is kept (the reference calls each handler with the ancestor's tag and drops all but one insertion)" },
    setup: (rw, log) => rw.on("p", { element(e) { e.onEndTag((t) => { log.push(t.name); t.before("|"); }); e.after("F"); } }),
  },
  {
    name: "self-closing start tags",
    html: `<div/>x</div><svg><path d=x /></svg>`,
    knownDifference: { fields: ["log", "cutLog"], why: "html-rewriter-wasm 0.4 has no selfClosing and canHaveContent (both read undefined)" },
    setup: (rw, log) => rw.on("*", { element(e) { log.push([e.tagName, e.selfClosing ?? null, e.canHaveContent ?? null]); e.append("A"); } }),
  },
];
