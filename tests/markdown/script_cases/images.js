// Pictures in the terminal form: which sources become kitty file or data transmissions, and the
// text form of the rest. Paths are shown relative to this folder.
const { ansi } = Kiv.markdown;
const here = require("path").resolve(".");
const show = (label, markdown, options = {}) => {
  const out = ansi(markdown, { colors: true, kittyGraphics: true, hyperlinks: true, ...options });
  const readable = out.replace(/\x1b_Ga=T,t=f,f=100,q=2;([A-Za-z0-9+/=]*)\x1b\\/g, (_, path) => `<file ${Buffer.from(path, "base64").toString().replace(here, ".")}>`)
    .replace(/\x1b_Ga=T,t=d,f=100,q=2;([^\x1b]*)\x1b\\/g, "<data $1>");
  console.log(label + ": " + JSON.stringify(readable));
};
show("local file", "![logo](page.md)");
show("normalised", "![logo](./x/../page.md)");
show("percent-decoded", "![logo](pag%65.md)");
show("bad escape", "![logo](pag%6.md)");
show("file URL", `![logo](file://${here}/page.md)`);
show("file localhost", `![logo](file://localhost${here}/page.md)`);
show("bare localhost", "![logo](file://localhost)");
show("a folder", "![logo](.)");
show("missing", "![logo](nope.png)");
show("graphics off", "![logo](page.md)", { kittyGraphics: false });
show("no colours", "![logo](page.md)", { colors: false });
show("png data", "![x](data:image/png;base64,AAAA)");
show("gif data", "![x](data:image/gif;base64,AAAA)");
show("remote not fetched", "![x](https://example.com/a.png)");
show("empty alt", "![](nope.png)");
show("title as label", '![](nope.png "the title")');
show("in a heading", "# ![logo](page.md)");
show("in a table", "| a |\n| - |\n| ![logo](page.md) |");
