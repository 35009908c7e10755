// cheerio and jsdom: HTML parsed into documents, queried with selectors, changed and serialized; forms,
// events, URLs, XML documents, and page scripts run in jsdom's window (a vm context whose global
// prototype chain holds a Proxy) with their timers, handlers and errors.
import * as cheerio from "cheerio";
import { JSDOM, VirtualConsole } from "jsdom";

const html = `<!DOCTYPE html>
<html lang="en"><head><title>Shop &amp; more</title><meta charset="utf-8"></head>
<body>
  <ul id="fruits" class="list">
    <li class="apple" data-price="1.5">Apple</li>
    <li class="orange selected" data-price="2">Orange</li>
    <li class="pear" data-price="0.75">Pear <b>ripe</b></li>
  </ul>
  <form id="f" action="/buy?x=1"><input name="q" value="a b"><input type="checkbox" name="c" checked><select name="s"><option>1</option><option selected>2</option></select><textarea name="t">text</textarea></form>
  <p>Unclosed <i>tags <p>and &copy; entities &#x1F600;
  <table><tr><td>implied tbody</td></tr></table>
</body></html>`;

const $ = cheerio.load(html);
console.log("cheerio title:", $("title").text(), $("li").length, $("li.selected").text(), $("#fruits > li:nth-child(3)").attr("class"));
console.log("cheerio map:", JSON.stringify($("li").map((_i, el) => ({ text: $(el).text().trim(), price: Number($(el).data("price")) })).get()));
$("li.apple").addClass("red").removeClass("apple").after('<li class="kiwi">Kiwi</li>');
$("li.pear b").replaceWith("<em>soft</em>");
$("ul").attr("data-count", String($("li").length));
console.log("cheerio changed:", $("ul").toString().replace(/\s+/g, " "));
console.log("cheerio form:", JSON.stringify($("form").serializeArray()), $("form").serialize());
console.log("cheerio traverse:", $("li.selected").prev().attr("class"), $("li.selected").nextAll().length, $("em").closest("ul").attr("id"), $("li").filter((_i, el) => $(el).text().length > 4).length);
console.log("cheerio extract:", JSON.stringify($.extract({ items: ["li"], title: "title", first: { selector: "li", value: "class" } })));
const xml = cheerio.load('<feed><entry id="1"><title>A</title></entry><entry id="2"><title><![CDATA[B & C]]></title></entry></feed>', { xml: true });
console.log("cheerio xml:", xml("entry").map((_i, e) => xml(e).attr("id") + "=" + xml(e).find("title").text()).get().join(","), xml.xml().length);
console.log("cheerio html:", $.html().length, $("p").length, $("tbody").length, JSON.stringify($("p").first().text()));

const messages: string[] = [];
const virtualConsole = new VirtualConsole();
virtualConsole.on("jsdomError", (e) => messages.push(`jsdomError ${e.message.split("\n")[0]}`));
const dom = new JSDOM(html, { url: "https://shop.example/a/b.html?q=1#top", contentType: "text/html", virtualConsole });
const { window } = dom;
const { document } = window;
console.log("jsdom:", document.title, document.documentElement.lang, document.querySelectorAll("li").length, document.location.pathname, document.URL);
const list = document.getElementById("fruits")!;
const item = document.createElement("li");
item.textContent = "Plum <raw>";
item.setAttribute("data-price", "3");
item.classList.add("plum", "new");
list.prepend(item);
list.querySelector(".pear")!.remove();
console.log("jsdom list:", list.outerHTML.replace(/\s+/g, " "));
console.log("jsdom styles:", [...list.children].map((li) => `${li.className}:${(li as HTMLElement).dataset.price}`).join(" "), list.children[0].matches("li.plum.new"), list.closest("body")!.tagName);
const form = document.getElementById("f") as HTMLFormElement;
const data = new window.FormData(form);
console.log("jsdom form:", JSON.stringify([...data.entries()]), form.action, (form.elements.namedItem("q") as HTMLInputElement).value, form.elements.length);
const seen: string[] = [];
list.addEventListener("click", (e) => seen.push(`list ${(e.target as Element).className} ${e.eventPhase}`));
list.addEventListener("custom", ((e: CustomEvent) => seen.push(`custom ${JSON.stringify(e.detail)} ${e.bubbles}`)) as EventListener, { once: true });
(list.children[1] as HTMLElement).click();
list.dispatchEvent(new window.CustomEvent("custom", { detail: { n: 1 }, bubbles: true }));
list.dispatchEvent(new window.CustomEvent("custom", { detail: { n: 2 } }));
console.log("jsdom events:", seen.join(" | "));
const walker = document.createTreeWalker(document.body, window.NodeFilter.SHOW_TEXT);
let textNodes = 0;
while (walker.nextNode()) if (walker.currentNode.textContent!.trim()) textNodes++;
console.log("jsdom tree:", textNodes, document.body.children.length, document.querySelectorAll("p").length, document.querySelector("td")!.parentElement!.parentElement!.tagName);
const url = new window.URL("../c?x=1", document.baseURI);
console.log("jsdom url:", url.href, new window.URLSearchParams("a=1&b=2&a=3").getAll("a").join(","));
const parsed = new window.DOMParser().parseFromString('<root xmlns="urn:x"><child a="1"/><child a="2">t</child></root>', "application/xml");
console.log("jsdom xml:", parsed.documentElement.namespaceURI, parsed.getElementsByTagName("child").length, new window.XMLSerializer().serializeToString(parsed));
const bad = new window.DOMParser().parseFromString("<root><unclosed></root>", "application/xml");
console.log("jsdom xml error:", bad.getElementsByTagName("parsererror").length > 0);
const fragment = JSDOM.fragment("<p>one</p><p>two</p>");
console.log("jsdom fragment:", fragment.childNodes.length, fragment.textContent, dom.serialize().length, messages.length);
window.close();

const page = new JSDOM(`<!DOCTYPE html><body><div id="out"></div><button onclick="window.clicks = (window.clicks || 0) + 1">b</button>
<script>
  var declared = "var on window";
  document.getElementById("out").textContent = [typeof window, window === globalThis, typeof document.createElement, location.host].join(",");
  window.later = new Promise((resolve) => setTimeout(() => resolve(document.querySelectorAll("*").length), 5));
  class Widget extends HTMLElement { connectedCallback() { this.textContent = "widget " + this.getAttribute("n"); } }
  customElements.define("x-widget", Widget);
  document.body.append(Object.assign(document.createElement("x-widget"), {}));
  document.querySelector("x-widget").setAttribute("n", "1");
  document.body.append(document.createElement("x-widget"));
  window.addEventListener("error", (e) => { window.caught = e.message; });
</script>
<script>throw new Error("page error");</script>
<script>window.afterError = JSON.stringify({ declared, proto: Object.getPrototypeOf(window) === Window.prototype, event: typeof Event });</script>
</body>`, { runScripts: "dangerously", url: "https://page.example/", virtualConsole });
const pw = page.window as any;
pw.document.querySelector("button").click();
pw.document.querySelector("button").click();
console.log("jsdom scripts:", pw.document.getElementById("out").textContent, pw.declared, pw.clicks, pw.afterError, await pw.later);
console.log("jsdom elements:", [...pw.document.querySelectorAll("x-widget")].map((w: Element) => w.textContent).join("|"), pw.caught, messages.map((m) => m.split(":")[0]).join(","));
const outside = new JSDOM("<p>x</p>", { runScripts: "outside-only" });
console.log("jsdom eval:", outside.window.eval("document.querySelector('p').textContent + [1, 2].map((n) => n * 2)"), outside.getInternalVMContext() !== undefined);
page.window.close();
