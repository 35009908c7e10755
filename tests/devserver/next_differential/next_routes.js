// Next.js's own route sorting and matching over generated route sets (run under node with Next.js
// on the module path): the first sorted route whose matcher accepts a URL answers it. Writes the
// sets with Next.js's answers to the file named by the first argument; the seed and the number of
// sets are the second and third. Sets that Next.js refuses as ambiguous are left out.
const { getSortedRoutes } = require("next/dist/shared/lib/router/utils/sorted-routes");
const { getRouteRegex } = require("next/dist/shared/lib/router/utils/route-regex");
const { getRouteMatcher } = require("next/dist/shared/lib/router/utils/route-matcher");
let seed = Number(process.argv[3] || 12345);
function next32() {
  seed = (seed + 0x6D2B79F5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0);
}
const random = n => next32() % n;
const words = ["a", "b", "blog"];
function segment(depth, last) {
  const r = random(last ? 10 : 7);
  if (r < 4) return words[random(words.length)];
  if (r < 7) return `[p${depth}]`;
  if (r < 9) return `[...c${depth}]`;
  return `[[...o${depth}]]`;
}
function route() {
  const length = random(4);
  const parts = [];
  for (let i = 0; i < length; i++) parts.push(segment(i, i === length - 1));
  return "/" + parts.join("/");
}
const sets = [];
let rejected = 0;
const wanted = Number(process.argv[4] || 3000);
while (sets.length < wanted) {
  const routes = [...new Set(Array.from({ length: 2 + random(6) }, route))];
  let sorted;
  try { sorted = getSortedRoutes(routes); } catch { rejected++; continue; }
  const matchers = sorted.map(r => [r, getRouteMatcher(getRouteRegex(r))]);
  const urls = new Set(["/"]);
  for (let i = 0; i < 12; i++) {
    const n = random(5);
    urls.add("/" + Array.from({ length: n }, () => ["a", "b", "blog", "x", "y"][random(5)]).join("/"));
  }
  const answers = [...urls].map(url => {
    for (const [r, match] of matchers) {
      const params = match(url);
      if (params) {
        const flat = {};
        for (const [k, v] of Object.entries(params)) if (v !== undefined) flat[k] = Array.isArray(v) ? v.join("/") : v;
        return { url, route: r, params: flat };
      }
    }
    return { url, route: null, params: null };
  });
  sets.push({ routes, answers });
}
require("fs").writeFileSync(process.argv[2], JSON.stringify({ rejected, sets }));
console.log(`${sets.length} route sets (${rejected} more refused by Next.js as ambiguous), ${sets.reduce((n, s) => n + s.answers.length, 0)} URLs`);
