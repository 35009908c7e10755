// URL matching over one routes tree, in-process: under kiv FrameworkFileSystemRouter.match, under
// node Next.js's own order (its sorted routes, each route's matcher tried in turn, as its page
// router finds a page). Prints {"rows": [[name, ns per URL]...]}, each the median of 7 batches.
const fs = require("node:fs"), path = require("node:path");
const root = process.env.ROUTES_DIR;
const routes = JSON.parse(fs.readFileSync(path.join(root, "routes.json"), "utf8"));
const urls = JSON.parse(fs.readFileSync(path.join(root, "urls.json"), "utf8"));
let match;
if (typeof Kiv !== "undefined") {
  const { FrameworkRouter } = require("kiv:internal-for-testing").frameworkRouterInternals;
  const router = new FrameworkRouter({ root: path.join(root, "pages"), style: "nextjs-pages" });
  match = url => router.match(url);
} else {
  const { getSortedRoutes } = require("next/dist/shared/lib/router/utils/sorted-routes");
  const { getRouteRegex } = require("next/dist/shared/lib/router/utils/route-regex");
  const { getRouteMatcher } = require("next/dist/shared/lib/router/utils/route-matcher");
  const matchers = getSortedRoutes(routes).map(route => [route, getRouteMatcher(getRouteRegex(route))]);
  match = url => {
    for (const [route, matcher] of matchers) {
      const params = matcher(url);
      if (params)
        return { route, params };
    }
    return null;
  };
}
function time(list) {
  const runs = [];
  for (let batch = 0; batch < 7; batch++) {
    let count = 0;
    const start = process.hrtime.bigint();
    let elapsed;
    do {
      for (const url of list)
        if (match(url) !== undefined) count++;
      elapsed = Number(process.hrtime.bigint() - start);
    } while (elapsed < 20e6);
    runs.push(elapsed / (count || 1));
  }
  runs.sort((a, b) => a - b);
  return runs[3];
}
// Both sides must agree on which URLs find a page, or the timings compare different work.
for (const [name, list] of Object.entries(urls)) {
  const found = list.filter(url => match(url) !== null).length;
  if (found !== (name === "no page" ? 0 : list.length))
    throw new Error(`${name}: ${found} of ${list.length} URLs found a page`);
}
const rows = [];
for (const [name, list] of Object.entries(urls))
  rows.push([name, time(list)]);
console.log(JSON.stringify({ rows }));
