// A Markdown file imports as its HTML.
import page from "./page.md";
console.log(page);
console.log(require("./page.md").default === page);
