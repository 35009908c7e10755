// Client-side navigation of the development server as a browser sees it: a link changes the page
// without loading one (a value set on the window stays), the layout around the pages keeps its
// state, one React serves every page, the script of a page reached later brings only modules new
// to the page, a page reached by navigation takes hot updates, back and forward work, and a changed
// style sheet applies only while its page shows.
// Usage: node framework_navigation_page.mjs <puppeteer-core folder> <server URL> <app folder>
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { noteSubscription, pageProblems, subscribed, withChromium } from "../integration/webapp/chromium.mjs";

const [puppeteerDir, base, app] = process.argv.slice(2);
const check = (ok, what) => {
  if (!ok) throw new Error(what);
};

await withChromium(puppeteerDir, async (browser) => {
  const page = await browser.newPage();
  await noteSubscription(page);
  const problems = pageProblems(page, /hydrat|navigation failed/i);
  const scripts = [];
  page.on("response", async (response) => {
    const url = response.url();
    if (url.includes("/_kiv/client/route-")) scripts.push({ url, text: await response.text().catch(() => "") });
  });
  let loads = 0;
  page.on("load", () => loads++);
  const infos = [];
  page.on("console", (message) => infos.push(message.text()));
  const routeDataAsked = [];
  page.on("request", (request) => {
    if ((request.headers().accept ?? "").includes("application/vnd.kiv.route+json")) routeDataAsked.push(new URL(request.url()).pathname);
  });

  await page.goto(base + "/", { waitUntil: "load" });
  await subscribed(page);
  const text = (id) => page.evaluate((id) => document.getElementById(id)?.textContent, id);
  const shows = (id, want) => page.waitForFunction((id, want) => document.getElementById(id)?.textContent === want, { timeout: 30000 }, id, want);
  for (let attempt = 0; ; attempt++) {
    await page.click("#clicks");
    if (await shows("clicks", "clicks 1").then(() => true, () => false)) break;
    check(attempt < 3, "the layout's counter never answered a click: the page did not hydrate");
  }
  await page.waitForFunction(() => history.state?.kivRoute !== undefined, { timeout: 30000 });
  const marker = await page.evaluate(() => (window.__kept = Math.random()));
  const loadsBefore = loads;

  // To /about by its link: the new page inside the same layout, its counter at 1.
  await page.click("#to-about");
  await shows("title", "About");
  check(await text("motto") === "one registry", "the about page's own module did not run");
  const kept = await page.evaluate(() => ({
    marker: window.__kept, path: location.pathname, clicks: document.getElementById("clicks").textContent,
    renderers: window.__REACT_DEVTOOLS_GLOBAL_HOOK__?.renderers?.size,
  }));
  check(kept.marker === marker && loads === loadsBefore && kept.path === "/about", `the link loaded a page: ${JSON.stringify(kept)}`);
  check(kept.clicks === "clicks 1", `the layout lost its state: ${kept.clicks}`);
  check(kept.renderers === 1, `the pages have ${kept.renderers} React renderers`);
  // The home page's sheet is switched off once the about page is shown.
  await page.waitForFunction(() => getComputedStyle(document.getElementById("title")).color !== "rgb(0, 128, 0)", { timeout: 30000 });
  const second = scripts.find((entry) => entry.url.includes("?have="));
  check(second !== undefined, `the navigation loaded no route script of its own: ${scripts.map((entry) => entry.url).join(" ")}`);
  // The modules a script defines are its table's keys, one a line.
  const defined = [...second.text.matchAll(/^"([^"]+)": \[/gm)].map((match) => match[1]);
  check(defined.includes("pages/about.tsx") && defined.includes("pages/motto.ts"), `the about script lacks the about page's modules: ${defined.join(" ")}`);
  check(!defined.some((id) => id.includes("node_modules/") || id === "pages/_layout.tsx"), `the about script brings modules the page already has: ${defined.join(" ")}`);
  console.log(`navigated: / -> /about without a load, layout state kept (clicks 1), one React, the route script brings only its ${defined.length} new modules`);

  // The about page, reached by navigation, takes a hot update and keeps its state.
  await page.click("#likes");
  await shows("likes", "likes 1");
  const source = join(app, "pages/about.tsx");
  writeFileSync(source, readFileSync(source, "utf8").replace(">About<", ">About, updated<"));
  await shows("title", "About, updated");
  const updated = await page.evaluate(() => ({ marker: window.__kept, likes: document.getElementById("likes").textContent, clicks: document.getElementById("clicks").textContent }));
  check(updated.marker === marker && updated.likes === "likes 1" && updated.clicks === "clicks 1", `the hot update after a navigation: ${JSON.stringify(updated)}`);
  // A module of its own, replaced: the page shows its new value.
  writeFileSync(join(app, "pages/motto.ts"), 'export const motto = "still one registry";\n');
  await shows("motto", "still one registry");
  check(await page.evaluate(() => window.__kept) === marker, "the module's update reloaded the page");
  console.log("hot update after navigation: About -> About, updated and the motto module replaced, likes 1 and clicks 1 kept");

  // A dynamic route with props, then back twice and forward: all without a load.
  await page.click("#to-team");
  await shows("title", "Member ada (hello ada)");
  await page.goBack();
  await shows("title", "About, updated");
  await page.goBack();
  await shows("title", "Home");
  await page.waitForFunction(() => getComputedStyle(document.getElementById("title")).color === "rgb(0, 128, 0)", { timeout: 30000 });
  await page.goForward();
  await shows("title", "About, updated");
  const end = await page.evaluate(() => ({ marker: window.__kept, clicks: document.getElementById("clicks").textContent, path: location.pathname }));
  check(end.marker === marker && loads === loadsBefore && end.clicks === "clicks 1" && end.path === "/about", `back and forward: ${JSON.stringify(end)}`);
  console.log("history: /team/ada, back to /about and /, forward to /about, without a load");

  // The page reached by history still takes updates: its style sheet list is the server's.
  writeFileSync(source, readFileSync(source, "utf8").replace(">About, updated<", ">About, again<"));
  await shows("title", "About, again");
  check(await page.evaluate(() => window.__kept) === marker, "the update after going forward reloaded the page");
  console.log("hot update after history navigation: About, again");

  // The home page's sheet changes while /about shows: its new text applies to home only.
  const color = () => page.evaluate(() => getComputedStyle(document.getElementById("title")).color);
  const sheet = join(app, "pages/home.css");
  writeFileSync(sheet, readFileSync(sheet, "utf8").replace("rgb(0, 128, 0)", "rgb(0, 0, 255)"));
  await page.waitForFunction(() => document.adoptedStyleSheets.length > 0, { timeout: 30000 });
  const elsewhere = await color();
  check(elsewhere !== "rgb(0, 0, 255)", `the home page's changed sheet applies to /about: ${elsewhere}`);
  await page.click("#to-home");
  await shows("title", "Home");
  await page.waitForFunction(() => getComputedStyle(document.getElementById("title")).color === "rgb(0, 0, 255)", { timeout: 30000 });
  await page.click("#to-about");
  await shows("title", "About, again");
  await page.waitForFunction(() => getComputedStyle(document.getElementById("title")).color !== "rgb(0, 0, 255)", { timeout: 30000 });
  check(await page.evaluate(() => window.__kept) === marker && loads === loadsBefore, "a style update and navigation loaded the page");
  console.log(`style update of a page not shown: ${elsewhere} on /about, rgb(0, 0, 255) on / after navigating back, off again on /about`);
  // A link to a page that redirects shows the target under the target's address.
  await page.click("#to-home");
  await shows("title", "Home");
  await page.click("#to-moved");
  await shows("title", "About, again");
  const moved = await page.evaluate(() => ({ marker: window.__kept, path: location.pathname }));
  check(moved.marker === marker && loads === loadsBefore && moved.path === "/about", `the link to a redirect: ${JSON.stringify(moved)}`);
  console.log("redirect: /moved shown as /about without a load");

  // A page that exports its data loader is no component-only module: its change makes the server
  // render it again, and the page is navigated to anew, its state and the layout's kept.
  await page.click("#to-team");
  await shows("title", "Member ada (hello ada)");
  await page.click("#waves");
  await shows("waves", "waves 1");
  const member = join(app, "pages/team/[name].tsx");
  const asked = routeDataAsked.length;
  writeFileSync(member, readFileSync(member, "utf8").replace("Member {params.name}", "Team member {params.name}").replace('"hello "', '"hi "'));
  await shows("title", "Team member ada (hi ada)");
  const reloaded = await page.evaluate(() => ({
    marker: window.__kept, path: location.pathname, waves: document.getElementById("waves").textContent,
    clicks: document.getElementById("clicks").textContent, renderers: window.__REACT_DEVTOOLS_GLOBAL_HOOK__?.renderers?.size,
  }));
  check(reloaded.marker === marker && loads === loadsBefore && reloaded.path === "/team/ada", `the server-side reload loaded the page: ${JSON.stringify(reloaded)}`);
  check(reloaded.waves === "waves 1" && reloaded.clicks === "clicks 1", `the server-side reload lost state: ${JSON.stringify(reloaded)}`);
  check(reloaded.renderers === 1, `after the server-side reload the page has ${reloaded.renderers} React renderers`);
  check(routeDataAsked.slice(asked).includes("/team/ada"), `the server-side reload asked for no route data: ${routeDataAsked.slice(asked).join(" ")}`);
  check(infos.includes("[Kiv] Server-side code changed, reloading!"), "the runtime did not report the server-side reload");
  // Only the loader's data changes: the new value shows as well.
  writeFileSync(member, readFileSync(member, "utf8").replace('"hi "', '"hey "'));
  await shows("title", "Team member ada (hey ada)");
  check(await page.evaluate(() => window.__kept) === marker && loads === loadsBefore && await text("waves") === "waves 1", "the second server-side reload loaded the page or lost state");
  console.log("server-side reload: a change to a page with getStaticProps shows the new text and data (hi ada, hey ada), waves 1 and clicks 1 kept, no load");

  // The same change while another page shows: nothing reloads, and going back shows the new data.
  await page.click("#to-about");
  await shows("title", "About, again");
  await page.evaluate(() => {
    window.__updates = 0;
    new MutationObserver((records) => {
      for (const record of records) for (const node of record.removedNodes) if (node.className === "kiv-hmr-script") window.__updates++;
    }).observe(document.head, { childList: true });
  });
  writeFileSync(member, readFileSync(member, "utf8").replace('"hey "', '"hallo "'));
  await page.waitForFunction(() => window.__updates > 0, { timeout: 30000 });
  await new Promise((resolve) => setTimeout(resolve, 200));
  check(await page.evaluate(() => window.__kept) === marker && loads === loadsBefore, "a change to a page not shown loaded the page");
  await page.click("#to-team");
  await shows("title", "Team member ada (hallo ada)");
  check(await page.evaluate(() => window.__kept) === marker && loads === loadsBefore, "going back to the changed page loaded it");
  console.log("a page not shown, changed: no load, its new data (hallo ada) shown on the way back");
  check(problems.length === 0, "the pages reported errors:\n" + problems.join("\n"));
  console.log("no errors in the pages");
});
