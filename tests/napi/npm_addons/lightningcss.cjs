const css = require("lightningcss");
const browserslist = require("browserslist");
const fs = require("fs");
const os = require("os");
const path = require("path");
const targets = css.browserslistToTargets(browserslist("chrome 60, safari 11, firefox 60"));
console.log(JSON.stringify(targets));
const source = Buffer.from(".a { color: rgb(255 0 0 / 0.5); inset: 0; user-select: none; &:hover { color: lab(50% 40 59.5); } }\n.b { transition: opacity 200ms; }\n@media (width >= 600px) { .c { display: grid } }\n");
for (const options of [{ minify: true }, { minify: false, targets }, { minify: true, targets, cssModules: true }]) {
  const result = css.transform({ filename: "style.css", code: source, sourceMap: false, ...options });
  console.log(result.code.toString());
  if (result.exports) console.log(JSON.stringify(Object.keys(result.exports).sort()), Object.values(result.exports).every((e) => typeof e.name === "string"));
  console.log(result.warnings.length);
}
const broken = css.transform({ filename: "broken.css", code: Buffer.from(".x { color: red; } .y { width: calc(1px + ; }"), errorRecovery: true });
console.log(broken.code.toString(), broken.warnings.map((w) => w.message).join("|"));
try {
  css.transform({ filename: "bad.css", code: Buffer.from(".x { color: red") , minify: true});
  css.transform({ filename: "bad.css", code: Buffer.from("@import 'x.css'; .x {} @import 'y.css';") });
} catch (error) {
  console.log("error", error.message, JSON.stringify(error.loc));
}
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lightningcss-"));
fs.writeFileSync(path.join(dir, "main.css"), '@import "parts/base.css";\n@import "parts/wide.css" (min-width: 800px);\n.main { margin: 0 auto; }\n');
fs.mkdirSync(path.join(dir, "parts"));
fs.writeFileSync(path.join(dir, "parts", "base.css"), ":root { --accent: #00ff00; }\nbody { color: var(--accent); }\n");
fs.writeFileSync(path.join(dir, "parts", "wide.css"), ".main { max-width: 1200px; }\n");
const bundled = css.bundle({ filename: path.join(dir, "main.css"), minify: true, targets });
console.log(bundled.code.toString());
const visited = [];
const custom = css.transform({
  filename: "v.css", code: Buffer.from(".k { width: 10px; height: 2em }"), minify: true,
  visitor: { Length(length) { visited.push(length.unit); return length.unit === "px" ? { unit: "rem", value: length.value / 16 } : length; } },
});
console.log(custom.code.toString(), visited.join(","));
(async () => {
  const asynced = await css.bundleAsync({ filename: path.join(dir, "main.css"), minify: true, resolver: { read(file) { return fs.readFileSync(file, "utf8").replace("#00ff00", "#123456"); } } });
  console.log(asynced.code.toString());
  console.log(css.transformStyleAttribute({ code: Buffer.from("color: yellow; flex: 1 1 0%"), minify: true, targets }).code.toString());
  fs.rmSync(dir, { recursive: true });
})();
