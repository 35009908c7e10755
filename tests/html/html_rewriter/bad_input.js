// Hostile documents through HTMLRewriter: each finishes, gives its bytes back unchanged when no
// handler changes anything, and keeps to linear time (no recursion per nesting level).
const encoder = new TextEncoder(), decoder = new TextDecoder();
const counts = { elements: 0, texts: 0, comments: 0, ends: 0 };
const rewriter = new HTMLRewriter()
  .on("*", { element(e) { counts.elements++; if (e.canHaveContent && counts.ends < 1000) { e.onEndTag(() => { counts.ends++; }); } } })
  .on("div div", { text() { counts.texts++; } })
  .onDocument({ comments() { counts.comments++; } });
const documents = [
  ["unclosed tags", "<div><p><b>unclosed <i>to the end"],
  ["a tag cut at the end", '<div class="never'],
  ["a comment cut at the end", "<div><!-- never closed"],
  ["a doctype cut at the end", "<!DOCTYPE html PUBLIC \"x"],
  ["stray end tags", "</p></div></html>text</>"],
  ["NUL bytes", "<d\0iv a\0=\"\0\">\0text\0<!--\0--></d\0iv>"],
  ["invalid UTF-8", Uint8Array.from('<div title="\xff\xfe">\xc3\x28 \xe2\x82 \xf0\x9f\x98</div>', (c) => c.charCodeAt(0))],
  ["script never closed", "<script>if (a < b) { </scrip"],
  ["100,000 nested elements", "<div>".repeat(100000) + "deep" + "</div>".repeat(100000)],
  ["100,000 nested SVG groups", "<svg>" + "<g>".repeat(100000) + "</svg>"],
  ["100,000 unclosed elements", "<span>".repeat(100000)],
];
for (const [name, html] of documents) {
  const input = typeof html === "string" ? encoder.encode(html) : html;
  const output = new Uint8Array(rewriter.transform(input));
  const same = output.length === input.length && output.every((byte, i) => byte === input[i]);
  console.log(name, same ? "unchanged" : "CHANGED");
}
console.log("handlers ran:", counts.elements > 200000, counts.ends > 0, counts.comments >= 2);

// A 50 MB document whose links are rewritten, cut into 64 KiB chunks through a Response.
const row = '<li><a href="/item">item</a> <span class="price">1.00</span></li>\n';
const page = "<ul>" + row.repeat(Math.ceil(50e6 / row.length)) + "</ul>";
const bytes = encoder.encode(page);
let links = 0;
const links_rewriter = new HTMLRewriter().on("a[href]", { element(e) { links++; e.setAttribute("href", "https://example.com/item"); } });
const started = performance.now();
const body = new ReadableStream({
  start(controller) {
    for (let i = 0; i < bytes.length; i += 65536) controller.enqueue(bytes.subarray(i, i + 65536));
    controller.close();
  },
});
const text = await links_rewriter.transform(new Response(body)).text();
const seconds = (performance.now() - started) / 1000;
const expected = page.length + links * ("https://example.com/item".length - "/item".length);
if (process.env.KIV_HTML_VERBOSE) console.error(`50 MB in ${seconds} s`);
console.log("50 MB:", links === Math.ceil(50e6 / row.length), text.length === expected, seconds < 60 ? "in time" : `slow (${seconds} s)`);

// Linear time: eight times the depth costs well under the 64 times a quadratic walk would.
const time = (depth) => {
  const html = encoder.encode("<div>".repeat(depth) + "</div>".repeat(depth));
  let best = Infinity;
  for (let run = 0; run < 3; run++) {
    const start = performance.now();
    rewriter.transform(html);
    best = Math.min(best, performance.now() - start);
  }
  return best;
};
const small = time(25000), large = time(200000);
if (process.env.KIV_HTML_VERBOSE) console.error(`depth 25000: ${small} ms, 200000: ${large} ms`);
console.log("depth scaling:", large / small < 24 ? "linear" : `superlinear (${small} ms, ${large} ms)`);
