# Kiv.FileSystemRouter: a "nextjs" folder of pages (index files, [param], [...rest], [[...optional]],
# other extensions and dot folders left out) matched from paths, URLs and Requests, with the
# parameters, query, kind and script URL of each match, the cached values, and the option errors.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1

project router
mkdir -p pages/blog pages/docs pages/shop pages/.hidden
for f in index.tsx about.ts blog/index.js "blog/[slug].tsx" blog/new.jsx "docs/[...path].tsx" "shop/[[...all]].tsx" "[user].tsx" readme.md .hidden/x.js; do
  : > "pages/$f"
done
cat > router.cjs <<'EOF2'
const show = (name, f) => { try { console.log(name, JSON.stringify(f())); } catch (e) { console.log(name, e.name, e.message); } };
const here = (text) => text.replace(process.cwd(), ".");
const router = new Kiv.FileSystemRouter({ dir: "./pages", style: "nextjs", origin: "https://x.io", assetPrefix: "_s/" });
show("routes", () => Object.entries(router.routes).map(([name, file]) => `${name}=${here(file)}`));
const match = (input) => {
  const m = router.match(input);
  return m && [m.name, m.kind, m.params, m.query, m.pathname, m.src, m.src === m.scriptSrc, here(m.filePath)];
};
const paths = ["/", "/about/", "/blog", "/blog/new", "/blog/hello%20world?x=1&slug=q", "/docs/a/b/c", "/docs", "/shop", "/shop/a/b",
  "/joe/more", "https://h.com/about?z=2", new Request("http://h/blog/x")];
for (const input of paths) show(typeof input === "string" ? input : "request", () => match(input));
const m = router.match("/blog/x");
const routes = router.routes;
show("cached", () => [m.params === m.params, m.query === m.query, router.routes === routes, router.reload() === router, router.routes === routes, router.style]);
const options = { dir: "./pages", style: "nextjs" };
const rows = [
  ["no new", () => Kiv.FileSystemRouter(options)],
  ["no options", () => new Kiv.FileSystemRouter()],
  ["no style", () => new Kiv.FileSystemRouter({ dir: "." })],
  ["other style", () => new Kiv.FileSystemRouter({ dir: ".", style: "other" })],
  ["no dir", () => new Kiv.FileSystemRouter({ style: "nextjs" })],
  ["extensions", () => new Kiv.FileSystemRouter({ ...options, fileExtensions: ".js" })],
  ["asset prefix", () => new Kiv.FileSystemRouter({ ...options, assetPrefix: 1 })],
  ["origin", () => new Kiv.FileSystemRouter({ ...options, origin: 1 })],
  ["missing dir", () => { try { new Kiv.FileSystemRouter({ dir: "./none", style: "nextjs" }); } catch (e) { return `${e.name} ${here(e.message)}`; } }],
  ["match type", () => router.match(42)],
  ["no origin", () => [new Kiv.FileSystemRouter(options).origin, new Kiv.FileSystemRouter(options).match("/about").src]],
  ["md pages", () => Object.keys(new Kiv.FileSystemRouter({ ...options, fileExtensions: ["md"] }).routes)],
];
for (const [name, run] of rows) show(name, run);
// A name seen again gathers its values in order (the route's first); the pairs stop at 2,048 in all.
const many = Array.from({ length: 3000 }, (_, i) => `k${i}=${i}`).join("&");
const queries = [
  ["repeated", "/about?a=1&b=2&a=3", (q) => [q, Object.keys(q)]],
  ["route and query", "/blog/p?slug=q&slug=r", (q, m) => [q, m.params]],
  ["own names", "/about?__proto__=1&constructor=2", (q) => [Object.getOwnPropertyNames(q), q.__proto__, Object.getPrototypeOf(q) === Object.prototype]],
  ["encodings", "/about?n=%C3%A9&a=%41&s=a+b&bad=%E9%ZZ", (q) => q],
  ["capped", `/about?${many}`, (q) => [Object.keys(q).length, q.k2047, q.k2048]],
  ["capped with route", `/blog/p?${many}`, (q) => [Object.keys(q).length, q.slug, q.k2046, q.k2047]],
  ["empty query", "/blog/p?&", (q, m) => [q, q === m.params]],
];
for (const [name, input, view] of queries)
  show(name, () => { const m = router.match(input); return view(m.query, m); });
EOF2
check_run router 0 'routes ["/=./pages/index.tsx","/[user]=./pages/[user].tsx","/about=./pages/about.ts","/blog=./pages/blog/index.js","/blog/[slug]=./pages/blog/[slug].tsx","/blog/new=./pages/blog/new.jsx","/docs/[...path]=./pages/docs/[...path].tsx","/shop/[[...all]]=./pages/shop/[[...all]].tsx"]
/ ["/","exact",{},{},"/","https://x.io/_s/index.tsx",true,"./pages/index.tsx"]
/about/ ["/about","exact",{},{},"/about/","https://x.io/_s/about.ts",true,"./pages/about.ts"]
/blog ["/blog","exact",{},{},"/blog","https://x.io/_s/blog/index.js",true,"./pages/blog/index.js"]
/blog/new ["/blog/new","exact",{},{},"/blog/new","https://x.io/_s/blog/new.jsx",true,"./pages/blog/new.jsx"]
/blog/hello%20world?x=1&slug=q ["/blog/[slug]","dynamic",{"slug":"hello world"},{"slug":["hello world","q"],"x":"1"},"/blog/hello%20world","https://x.io/_s/blog/[slug].tsx",true,"./pages/blog/[slug].tsx"]
/docs/a/b/c ["/docs/[...path]","catch-all",{"path":"a/b/c"},{"path":"a/b/c"},"/docs/a/b/c","https://x.io/_s/docs/[...path].tsx",true,"./pages/docs/[...path].tsx"]
/docs ["/[user]","dynamic",{"user":"docs"},{"user":"docs"},"/docs","https://x.io/_s/[user].tsx",true,"./pages/[user].tsx"]
/shop ["/shop/[[...all]]","optional-catch-all",{},{},"/shop","https://x.io/_s/shop/[[...all]].tsx",true,"./pages/shop/[[...all]].tsx"]
/shop/a/b ["/shop/[[...all]]","optional-catch-all",{"all":"a/b"},{"all":"a/b"},"/shop/a/b","https://x.io/_s/shop/[[...all]].tsx",true,"./pages/shop/[[...all]].tsx"]
/joe/more null
https://h.com/about?z=2 ["/about","exact",{},{"z":"2"},"/about","https://x.io/_s/about.ts",true,"./pages/about.ts"]
request ["/blog/[slug]","dynamic",{"slug":"x"},{"slug":"x"},"/blog/x","https://x.io/_s/blog/[slug].tsx",true,"./pages/blog/[slug].tsx"]
cached [true,true,true,true,false,"nextjs"]
no new TypeError FileSystemRouter constructor cannot be invoked without '"'new'"'
no options TypeError Expected object
no style TypeError Expected '"'style'"' option (ex: "style": "nextjs")
other style TypeError Only '"'nextjs'"' style is currently implemented
no dir TypeError Expected dir to be a string
extensions TypeError Expected fileExtensions to be an Array
asset prefix TypeError Expected assetPrefix to be a string
origin TypeError Expected origin to be a string
missing dir "Error ENOENT reading root directory \"./none\""
match type TypeError Expected string, Request or Response
no origin [null,"/about.ts"]
md pages ["/readme"]
repeated [{"a":["1","3"],"b":"2"},["a","b"]]
route and query [{"slug":["p","q","r"]},{"slug":"p"}]
own names [["__proto__","constructor"],"1",true]
encodings {"n":"é","a":"A","s":"a b","bad":"�%ZZ"}
capped [2048,"2047",null]
capped with route [2048,"p","2046",null]
empty query [{"slug":"p"},false]' "" router.cjs

exit $((failures > 0))
