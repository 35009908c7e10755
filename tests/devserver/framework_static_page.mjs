// A static build of a framework app in the browser: each page's HTML as written, its style sheet,
// its hydration (the counter answers clicks) and a dynamic route's page written per parameter.
// Usage: node framework_static_page.mjs <puppeteer-core folder> <server URL>
import { pageProblems, withChromium } from "../integration/webapp/chromium.mjs";

const [puppeteerDir, base] = process.argv.slice(2);
const check = (ok, what) => {
  if (!ok) throw new Error(what);
};

await withChromium(puppeteerDir, async (browser) => {
  const page = await browser.newPage();
  const problems = pageProblems(page, /hydrat/i);
  await page.goto(base + "/", { waitUntil: "load" });
  const shown = await page.evaluate(() => ({
    title: document.getElementById("title")?.textContent,
    color: getComputedStyle(document.getElementById("title")).color,
  }));
  check(shown.title === "Static home" && shown.color === "rgb(0, 0, 255)", `the home page: ${JSON.stringify(shown)}`);
  const counted = (want) => page.waitForFunction((text) => document.getElementById("counter")?.textContent === text, { timeout: 30000 }, want);
  for (let attempt = 0; ; attempt++) {
    await page.click("#counter");
    if (await counted("count 1").then(() => true, () => false)) break;
    check(attempt < 3, "the counter never answered a click: the static page did not hydrate");
  }
  console.log(`static home: ${shown.title} | ${shown.color} | hydrated, count 1 after a click`);
  for (const slug of ["first", "second"]) {
    await page.goto(`${base}/blog/${slug}/`, { waitUntil: "load" });
    await page.waitForFunction(() => typeof self.__kiv_route === "object", { timeout: 30000 });
    const post = await page.evaluate(() => document.getElementById("blog")?.textContent);
    check(post === `BlogPost ${slug} (${slug.toUpperCase()})`, `the post page for ${slug}: ${post}`);
  }
  console.log("static posts: /blog/first/ and /blog/second/ rendered with their layout and props");
  // Client-side navigation: a link click shows the post without loading a page (a value set on
  // the window stays), the back button shows home again, a second click on the link reuses its
  // script.
  await page.goto(base + "/", { waitUntil: "load" });
  await page.waitForFunction(() => history.state?.kivRoute !== undefined, { timeout: 30000 });
  await page.evaluate(() => { window.kivMarker = "kept"; });
  await page.click("#to-post");
  await page.waitForFunction(() => document.getElementById("post")?.textContent === "Post first (FIRST)", { timeout: 30000 });
  // The home page's sheet is switched off once the post is shown.
  await page.waitForFunction(() => Array.from(document.querySelectorAll("link[rel=stylesheet]")).every(link => link.sheet?.disabled === true), { timeout: 30000 });
  const after = await page.evaluate(() => ({ path: location.pathname, marker: window.kivMarker, nav: document.getElementById("blog-nav")?.textContent }));
  check(after.path === "/blog/first/" && after.marker === "kept" && after.nav === "Blog", `after the link click: ${JSON.stringify(after)}`);
  await page.goBack();
  await page.waitForFunction(() => document.getElementById("title")?.textContent === "Static home", { timeout: 30000 });
  const back = await page.evaluate(() => ({ path: location.pathname, marker: window.kivMarker, color: getComputedStyle(document.getElementById("title")).color }));
  check(back.path === "/" && back.marker === "kept" && back.color === "rgb(0, 0, 255)", `after going back: ${JSON.stringify(back)}`);
  await page.click("#counter");
  await counted("count 1");
  await page.click("#to-post");
  await page.waitForFunction(() => document.getElementById("post")?.textContent === "Post first (FIRST)", { timeout: 30000 });
  check(await page.evaluate(() => window.kivMarker) === "kept", "the second navigation loaded the page");
  console.log("client-side navigation: link to /blog/first/, back to /, link again, without a page load");
  check(problems.length === 0, `problems in the pages: ${problems.join(" | ")}`);
  console.log("no errors in the pages");
});
