// marked and markdown-it: the same Markdown through both, their extensions and token streams.
import { marked, Marked, Renderer, type Tokens } from "marked";
import MarkdownIt from "markdown-it";

const text = `# Heading *one*

A paragraph with **bold**, \`code\`, a [link](https://example.com "title") and <b>html</b> & entities &copy;.

- item one
- [ ] task
  1. nested ordered
  2. second

> quote
> > nested quote

| left | center | right |
|:-----|:------:|------:|
| a    | b      | c     |

\`\`\`ts
const x: number = 1;
\`\`\`

Line with trailing spaces  
hard break, auto link https://example.org and footnote-ish [^1].

---
![img](/a.png)
`;

console.log("marked:\n" + marked.parse(text, { async: false }));
const tokens = marked.lexer(text);
console.log("marked tokens:", tokens.map((t) => t.type).join(","));

const custom = new Marked({
  gfm: true,
  breaks: true,
  renderer: {
    heading({ tokens, depth }: Tokens.Heading) {
      return `<h${depth} id="h">${this.parser.parseInline(tokens)}</h${depth}>\n`;
    },
    codespan({ text }: Tokens.Codespan) {
      return `<kbd>${text}</kbd>`;
    },
  },
});
custom.use({
  extensions: [{
    name: "mention",
    level: "inline",
    start: (src: string) => src.indexOf("@"),
    tokenizer(src: string) {
      const match = /^@(\w+)/.exec(src);
      return match ? { type: "mention", raw: match[0], user: match[1] } : undefined;
    },
    renderer: (token) => `<a class="user">${token.user}</a>`,
  }],
});
console.log("marked custom:", custom.parse("## Hi `there` @ann\nnext line", { async: false }));
console.log("marked inline:", marked.parseInline("*a* _b_ ~~c~~"));
console.log("renderer:", typeof Renderer);

const md = new MarkdownIt({ html: true, linkify: true, typographer: true });
console.log("markdown-it:\n" + md.render(text + '\n"Smart" quotes -- dashes (c) ...'));
const mdTokens = md.parse("*a* [b](c)", {});
console.log("markdown-it tokens:", mdTokens.map((t) => `${t.type}${t.children ? "[" + t.children.map((c) => c.type).join(" ") + "]" : ""}`).join(","));
const strict = new MarkdownIt("commonmark").disable(["emphasis"]);
console.log("markdown-it commonmark:", strict.render("*not emphasis* <i>raw</i>"));
const plugin = (m: MarkdownIt) => {
  m.renderer.rules.code_inline = (tokens, idx) => `<var>${m.utils.escapeHtml(tokens[idx].content)}</var>`;
};
console.log("markdown-it plugin:", new MarkdownIt().use(plugin).renderInline("a `<b>` c"));
