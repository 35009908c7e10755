// Server-side rendering and templates: Vue, Preact, Pug, Nunjucks, Mustache.
import { createSSRApp, h } from "vue";
import { renderToString as vueToString } from "vue/server-renderer";
import { h as ph } from "preact";
import { render as preactToString } from "preact-render-to-string";
import pug from "pug";
import nunjucks from "nunjucks";
import Mustache from "mustache";

const app = createSSRApp({
  data: () => ({ items: ["a", "<b>", "c"], n: 3 }),
  render() { return h("ul", { class: "list", "data-n": this.n }, this.items.map((i) => h("li", { key: i }, i))); },
});
console.log(await vueToString(app));
const List = ({ items }) => ph("ol", null, items.map((i) => ph("li", { class: i === "x" ? "hit" : null }, i)));
console.log(preactToString(ph("div", { id: "root", style: { color: "red", fontSize: 12 } }, ph(List, { items: ["x", "y & z"] }))));
console.log(pug.render("ul\n  each v, i in list\n    li(class=i%2?'odd':'even')= v\np #{title}!", { list: ["one", "two", "<three>"], title: "Done" }));
const env = new nunjucks.Environment(null, { autoescape: true });
env.addFilter("shout", (s) => String(s).toUpperCase() + "!");
console.log(env.renderString("{% for u in users %}{{ loop.index }}. {{ u.name | shout }}{% if not loop.last %}, {% endif %}{% endfor %} {{ raw }} {{ raw | safe }}", { users: [{ name: "ann" }, { name: "bo" }], raw: "<i>x</i>" }));
console.log(Mustache.render("{{#people}}<{{name}}> {{{tag}}} {{/people}}{{^none}}empty{{/none}}", { people: [{ name: "A&B", tag: "<b>" }], none: [] }));
