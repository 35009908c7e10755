// postcss with autoprefixer and a plugin of our own: parse, walk, rewrite and stringify CSS with a
// source map, and the parser's error for broken input.
import postcss, { type Plugin } from "postcss";
import autoprefixer from "autoprefixer";

const css = `:root { --gap: 4px }
.grid { display: grid; grid-template-columns: repeat(2, 1fr); user-select: none; }
.box { transition: transform 1s; mask-image: linear-gradient(black, transparent); }
@supports (display: flex) { .flex { display: flex; backdrop-filter: blur(2px) } }
::placeholder { color: gray }
/* keep me */
a:hover { color: RED; }
`;

const pxToRem: Plugin = {
  postcssPlugin: "px-to-rem",
  Declaration(decl) {
    if (decl.value.includes("px")) decl.value = decl.value.replace(/(\d+)px/g, (_m, n) => `${Number(n) / 16}rem`);
  },
  Rule(rule) {
    if (rule.selector === "a:hover") rule.selector = "a:hover, a:focus";
  },
};

const result = await postcss([autoprefixer({ overrideBrowserslist: ["ie 11", "safari 9", "firefox 50"] }), pxToRem]).process(css, {
  from: "in.css",
  to: "out.css",
  map: { inline: false, annotation: true },
});
console.log(result.css);
const map = result.map.toJSON();
console.log("map:", map.version, map.sources.join(","), map.mappings.split(";").length);
console.log("messages:", result.messages.length, "warnings:", result.warnings().length);

const root = postcss.parse(css);
const seen: string[] = [];
root.walkDecls((d) => { seen.push(`${d.prop}@${d.source!.start!.line}`); });
root.walkComments((c) => { seen.push(`comment:${c.text}`); });
root.walkAtRules((r) => { seen.push(`@${r.name}(${r.params})`); });
console.log("walk:", seen.join(" "));
root.append({ selector: "body" }).last!.toString();
(root.last as postcss.Rule).append({ prop: "margin", value: "0" });
console.log("appended:", root.last!.toString());
console.log("json nodes:", root.toJSON().nodes.length);
console.log("info:", autoprefixer({ overrideBrowserslist: ["chrome 30"] }).info().split("\n").slice(0, 3).join(" | "));
try {
  postcss.parse("a { color: red", { from: "broken.css" });
} catch (e) {
  const err = e as postcss.CssSyntaxError;
  console.log("error:", err.name, err.reason, err.line, err.column, err.file);
}
