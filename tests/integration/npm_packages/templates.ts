// handlebars and ejs: compiled templates with helpers, partials, escaping, includes from files and
// the errors both report for broken templates.
import Handlebars from "handlebars";
import ejs from "ejs";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";

process.chdir(mkdtempSync("templates-"));

const hb = Handlebars.create();
hb.registerHelper("upper", (s: string) => String(s).toUpperCase());
hb.registerHelper("join", (list: string[], sep: string) => list.join(typeof sep === "string" ? sep : ","));
hb.registerHelper("ifEq", function (this: unknown, a: unknown, b: unknown, options: Handlebars.HelperOptions) {
  return a === b ? options.fn(this) : options.inverse(this);
});
hb.registerPartial("item", "<li data-i=\"{{@index}}\">{{name}}{{#if @last}} (last){{/if}}</li>");
const page = hb.compile(`<h1>{{upper title}}</h1>
{{! a comment }}
<p>{{body}} / {{{body}}}</p>
<ul>{{#each items}}{{> item}}{{else}}<li>none</li>{{/each}}</ul>
{{#with owner as |o|}}{{o.first}} {{o.last}}{{/with}}
{{#ifEq kind "a"}}kind a{{else}}other kind{{/ifEq}}
{{join tags " | "}} {{lookup tags 1}} {{owner.missing}}
{{#each map}}{{@key}}={{this}};{{/each}}
`, { strict: false });
const data = { title: "list", body: "<b>&amp;</b>", items: [{ name: "x" }, { name: "y" }], owner: { first: "Ann", last: "Lee" }, kind: "a", tags: ["t1", "t2"], map: { k1: 1, k2: 2 } };
console.log(page(data));
console.log(page({ ...data, items: [], kind: "b" }));
const precompiled = hb.precompile("{{a}}-{{b}}");
console.log("precompiled:", typeof precompiled === "string" && (precompiled as string).includes("compiler"));
const spec = new Function("return " + precompiled)();
console.log("from precompiled:", hb.template(spec)({ a: 1, b: 2 }));
try {
  hb.compile("{{#each}}{{/if}}")({});
} catch (e) {
  console.log("handlebars error:", (e as Error).message.split("\n")[0]);
}
try {
  hb.compile("{{missing.deep}}", { strict: true })({});
} catch (e) {
  console.log("handlebars strict:", (e as Error).message.split("\n")[0]);
}

mkdirSync("views/partials", { recursive: true });
writeFileSync("views/partials/row.ejs", "<tr><td><%= row.id %></td><td><%- include('cell', { v: row.v }) %></td></tr>");
writeFileSync("views/partials/cell.ejs", "<em><%= v %></em>");
writeFileSync("views/table.ejs", "<table>\n<% rows.forEach(function (row) { -%>\n<%- include('partials/row', { row }) %>\n<% }) -%>\n</table>");
console.log(ejs.render("<%= title %> <%- raw %> <%# comment %><%% literal %%> <%_ if (n > 1) { _%>many<%_ } _%>", { title: "<T>", raw: "<i>r</i>", n: 2 }));
const rendered = await ejs.renderFile("views/table.ejs", { rows: [{ id: 1, v: "a&b" }, { id: 2, v: "<c>" }] });
console.log(rendered);
const fn = ejs.compile("<ul><% for (const x of it.list) { %><li><%= x %></li><% } %></ul>", { client: false, strict: true, _with: false, localsName: "it", delimiter: "%" } as ejs.Options);
console.log("strict mode:", (fn as any)({ list: [1, 2] }) ?? "");
const custom = ejs.render("[?= name ?]! [?- 1 + 1 ?]", { name: "<Bo>" }, { openDelimiter: "[", closeDelimiter: "]", delimiter: "?" });
console.log("delimiters:", custom);
try {
  ejs.render("<% if (x) { %>unclosed", { x: 1 }, { filename: "bad.ejs" });
} catch (e) {
  // The engine words the SyntaxError itself; ejs adds where.
  console.log("ejs error:", (e as Error).name, / in \S+ while compiling ejs/.exec((e as Error).message)?.[0]);
}
try {
  ejs.render("<%= nope.deep %>", {}, { filename: "undefined.ejs" });
} catch (e) {
  // The engine's own wording of the ReferenceError differs; the template excerpt is ejs's.
  console.log("ejs runtime error:", (e as Error).name, (e as Error).message.split("\n").slice(0, 2).join(" / "));
}
