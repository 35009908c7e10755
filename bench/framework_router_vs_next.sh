#!/usr/bin/env bash
# The framework router's URL match against Next.js's page matching under node, in-process, over one
# tree of 300 page routes (static pages, dynamic segments two deep, catch-alls, optional
# catch-alls): URLs that hit a static page, a dynamic one, a catch-all, and none. The two runtimes
# take turns ROUNDS times (default 3); each row prints the best of the rounds' medians, in ns per URL.
# Usage: bench/framework_router_vs_next.sh [path to kiv]   (default: build/kiv; Next.js from scripts/setup)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node
bench_kiv "${1:-}"
bench_work
next_modules=${KIV_NPM_NEXT_DIR:-${KIV_CACHE_DIR:-$HOME/.cache/kiv}/npm-next/next@15}/node_modules
[ -d "$next_modules/next" ] || { echo "Next.js is missing (scripts/setup installs it)"; exit 1; }
node - "$work" <<'JS'
const fs = require("fs"), path = require("path");
const work = process.argv[2];
const routes = [];
for (let i = 0; i < 100; i++) routes.push(`/section${i}/page${i}`);
for (let i = 0; i < 60; i++) routes.push(`/items${i}/[id]/details`, `/users${i}/[user]`);
for (let i = 0; i < 50; i++) routes.push(`/docs${i}/[...path]`);
for (let i = 0; i < 30; i++) routes.push(`/shop${i}/[[...rest]]`);
const unique = [...new Set(routes)];
for (const route of unique) {
  const file = path.join(work, "pages", route.slice(1) + ".tsx");
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, "");
}
const pick = (n, make) => Array.from({ length: n }, (_, i) => make(i));
const urls = {
  "static page": pick(200, i => `/section${(i * 7) % 100}/page${(i * 7) % 100}`),
  "dynamic page": pick(200, i => `/items${(i * 3) % 60}/${i}/details`),
  "catch-all": pick(200, i => `/docs${i % 50}/a/b/${i}`),
  "no page": pick(200, i => `/missing${i}/x`),
};
fs.writeFileSync(path.join(work, "routes.json"), JSON.stringify(unique));
fs.writeFileSync(path.join(work, "urls.json"), JSON.stringify(urls));
JS
export ROUTES_DIR=$work KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 NODE_PATH=$next_modules
bench_rows_vs_node "$bench_root/bench/framework_router/route_match.js" "Framework route match (300 routes)" ns 1
