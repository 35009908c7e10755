// FrameworkFileSystemRouter over directories made here: the tree, matches with their parameters
// and the errors of bad route files, with paths shown relative to the scanned root.
const { frameworkRouterInternals } = require("kiv:internal-for-testing");
const { FrameworkRouter, parseRoutePattern } = frameworkRouterInternals;
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "kiv-framework-router-"));
let root;
const relative = text => (typeof text === "string" ? text.split(root).join("<root>") : text);
function layout(name, files) {
  root = path.join(scratch, name);
  for (const file of files) {
    fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    fs.writeFileSync(path.join(root, file), "export default 1;\n");
  }
  return root;
}
function show(value) {
  console.log(JSON.stringify(value, (key, item) => relative(item)));
}
function attempt(action) {
  try {
    return action();
  } catch (error) {
    console.log(`${error.name}: ${relative(error.message)}`);
    for (const inner of error.errors ?? [])
      console.log(`  ${inner.name}: ${relative(inner.message)}`);
  }
}

// A directory that does not exist: the root route alone.
root = path.join(scratch, "missing");
show(new FrameworkRouter({ root, style: "nextjs-pages" }).toJSON());

layout("pages", [
  "index.tsx", "about.tsx", "blog/index.tsx", "blog/[slug].tsx", "blog/[slug]/comments.tsx",
  "docs/[...path].tsx", "shop/[[...rest]].tsx", "[id].tsx", "posts/[id].tsx", "[...all].tsx",
  "_app.tsx", "nums/[0]/[1].tsx", "twice/[a]/[a].tsx", "node_modules/pkg/index.tsx", ".git/hooks/x.tsx", "styles.css", "app/_layout.tsx", "app/settings.jsx",
]);
const router = new FrameworkRouter({ root: root + "///", style: "nextjs-pages" });
console.log(Object.prototype.toString.call(router));
show(router.toJSON());
for (const url of ["/", "/about", "/about/", "/about?tab=1", "/blog", "/blog/hello", "/blog/hello/comments", "/blog/hello/more",
  "/docs/a/b", "/docs", "/shop", "/shop/x/y", "/x", "/x/y/z", "/posts/1", "/_app", "/app/settings", "/styles", "/nums/5/6", "/twice/1/2"]) {
  const found = router.match(url);
  if (found === null) {
    console.log(url, "-> null");
    continue;
  }
  const chain = [];
  for (let route = found.route; route !== null; route = route.parent)
    chain.push(route.part);
  console.log(url, "->", relative(found.route.page), JSON.stringify(found.params), chain.join(" < "), ...(0 in found.params ? [`[0]=${found.params[0]}`] : []));
}

// The app styles: groups are transparent to URLs; extra files are recognised and left alone.
layout("app", ["page.tsx", "(shop)/cart/page.tsx", "blog/[slug]/page.tsx", "blog/layout.tsx", "blog/loading.tsx", "util.ts"]);
const app = new FrameworkRouter({ root, style: "nextjs-app-ui" });
show(app.toJSON());
for (const url of ["/", "/cart", "/blog/x", "/blog"])
  console.log(url, "->", relative(app.match(url)?.route.page ?? null), JSON.stringify(app.match(url)?.params ?? null));

// Bad names, a collision and a group that claims URLs another route answers, all in one error.
layout("bad", ["[slug.tsx", "ok/[a:b].tsx", "a.tsx", "a/index.tsx", "[x]]/index.tsx"]);
attempt(() => new FrameworkRouter({ root, style: "nextjs-pages" }));
layout("groups", ["(a)/x/page.tsx", "x/page.tsx", "[p]/page.tsx", "[q]/page.tsx"]);
attempt(() => new FrameworkRouter({ root, style: "nextjs-app-ui" }));

// 64 parameters are allowed, 65 are not.
const params = count => Array.from({ length: count }, (_, i) => `[p${i}]`).join("/");
layout("many", [params(64) + ".tsx", "z/" + params(65) + ".tsx"]);
attempt(() => new FrameworkRouter({ root, style: "nextjs-pages" }));
layout("sixty-four", [params(64) + ".tsx"]);
const deep = new FrameworkRouter({ root, style: "nextjs-pages" });
console.log(Object.keys(deep.match("/" + Array.from({ length: 64 }, (_, i) => i).join("/")).params).length);

// A framework's file rules: its extensions, underscore names left out, layouts off.
layout("rules", ["index.tsx", "about.jsx", "notes.md", "_app.tsx", "_drafts/x.tsx", "blog/_layout.tsx", "blog/post.tsx", "dist/y.tsx"]);
show(new FrameworkRouter({ root, style: "nextjs-pages", extensions: [".tsx", ".md"], ignoreDirs: ["dist"], ignoreUnderscores: true, layouts: false }).toJSON());
show(new FrameworkRouter({ root, style: "nextjs-pages", ignoreUnderscores: true }).toJSON());
for (const rules of [{ extensions: ".tsx" }, { ignoreDirs: [1] }])
  attempt(() => new FrameworkRouter({ root, style: "nextjs-pages", ...rules }));

// The constructor's own checks.
for (const options of [undefined, "x", {}, { root: null }, { root, style: "nextjs-app" }, { root }, { root, style: 1 }, { root, style: () => {} }])
  attempt(() => new FrameworkRouter(options));

// The pattern hook.
for (const [style, pattern] of [["nextjs-pages", "/blog/[slug].tsx"], ["nextjs-app-ui", "/a/layout.tsx"], ["nextjs-app-ui", "/a/error.tsx"],
  ["nextjs-app-ui", "/a/x.tsx"], ["nextjs-pages", "/[a:b].tsx"], ["nextjs-app-routes", "/(g)/api/route.ts"]])
  show(attempt(() => parseRoutePattern(style, pattern)));
attempt(() => parseRoutePattern("nextjs-pages"));
console.log(parseRoutePattern.length);

fs.rmSync(scratch, { recursive: true, force: true });
