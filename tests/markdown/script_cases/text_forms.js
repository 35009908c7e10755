// Kiv.markdown.html over each form a string can take (8-bit ASCII, 8-bit Latin-1, 16-bit, 16-bit
// with lone surrogates or NUL), short and long enough for the vector paths, against the same text
// given as UTF-8 bytes.
const { html } = Kiv.markdown;
const show = (label, value) => console.log(label + ": " + JSON.stringify(value));

const cases = [
  ["ascii", "# a *b* &amp; <c>"],
  ["latin-1", "caf\u00e9 *cr\u00e8me* &eacute; \u00ff"],
  ["16-bit", "\u2192 *\u{1F600}* &#x2192; `\u4e2d`"],
  ["16-bit holding ascii", ("\u2192" + "# x *y*").slice(1)],
  ["lone surrogates", "a\uD800b *\uDC00* \uDBFF"],
  ["nul", "a\0b `\0`"],
];
for (const [label, text] of cases) show(label, html(text));

// Long texts: every form, with the odd unit in the middle of a run the vector routines take whole.
const filler = "Some *words* and `code`, a [link](/u \"t\").\n\n".repeat(40);
for (const [label, odd] of [["long ascii", ""], ["long latin-1", "\u00e9"], ["long 16-bit", "\u2192\u{1F600}"], ["long lone surrogate", "\uD800"], ["long nul", "\0"]]) {
  const text = filler + odd + filler + odd;
  const rendered = html(text);
  const fromBytes = html(Buffer.from(text, "utf8"));
  show(label, [rendered.length, rendered === fromBytes, rendered.slice(-24)]);
}
