// Patterns and inputs with the results the URL Pattern standard gives (corpus.out).
const cases = [
  [["https://example.com/foo?bar#baz"], ["https://example.com/foo?bar#baz"], ["https://example.com/foo"]],
  [[{ pathname: "/foo/:bar" }], [{ pathname: "/foo/bar" }], [{ pathname: "/foo/bar/baz" }]],
  [[{ pathname: "/foo/:bar?" }], [{ pathname: "/foo" }], [{ pathname: "/foo/" }], [{ pathname: "/foo/x" }]],
  [[{ pathname: "/foo/:bar+" }], [{ pathname: "/foo/a/b" }], [{ pathname: "/foo" }]],
  [[{ pathname: "/foo/:bar*" }], [{ pathname: "/foo" }], [{ pathname: "/foo/a/b" }]],
  [[{ pathname: "/foo/(.*)" }], [{ pathname: "/foo/a/b" }]],
  [[{ pathname: "/foo/*" }], [{ pathname: "/foo/a/b" }], [{ pathname: "/foo" }]],
  [[{ pathname: "/foo{/bar}?" }], [{ pathname: "/foo" }], [{ pathname: "/foo/bar" }]],
  [[{ pathname: "/:a/(\\d+)/:b/(.*)" }], [{ pathname: "/x/12/y/z/w" }]],
  [[{ pathname: "/(\\d+)" }], [{ pathname: "/123" }], [{ pathname: "/abc" }]],
  [[{ pathname: "{:id}x" }], [{ pathname: "7x" }]],
  [[{ pathname: "/:id\\1" }]],
  [[{ pathname: "/foo/{:bar}baz" }], [{ pathname: "/foo/qbaz" }]],
  [[{ hostname: "{*.}?example.com" }], [{ hostname: "example.com" }], [{ hostname: "a.example.com" }], [{ hostname: "a.b.example.com" }]],
  [[{ hostname: "*.example.com" }], ["https://a.example.com/x"]],
  [[{ protocol: "http{s}?" }], ["http://a/"], ["https://a/"], ["ftp://a/"]],
  [[{ port: "(80|443)" }], [{ port: "80" }], [{ port: "8080" }]],
  [["https://h:443/"], ["https://h/"]],
  [["https://h:8443/"], ["https://h:8443/"]],
  [["http://h:80/a"]],
  [["file:///tmp/:name"], ["file:///tmp/x"]],
  [["data:,x"], ["data:,x"]],
  [["/a/:b", "https://h/"], ["https://h/a/c"], ["/a/c", "https://h/"]],
  [["https://u:p@h/"], ["https://u:p@h/"]],
  [["https://h/a b"], ["https://h/a%20b"]],
  [[{ pathname: "/a b" }], [{ pathname: "/a b" }], [{ pathname: "/a%20b" }]],
  [[{ search: "q=:v" }], [{ search: "q=1" }], [{ search: "?q=1" }]],
  [[{ hash: "#sec" }], [{ hash: "sec" }]],
  [["https://h/*?*#*"], ["https://h/x?y#z"]],
  [[{ pathname: "/FOO" }, { ignoreCase: true }], [{ pathname: "/foo" }]],
  [[{ pathname: "/products/:id(\\d+)" }], [{ pathname: "/products/5" }], [{ pathname: "/products/x" }]],
  [[{ pathname: "/:a-:b" }], [{ pathname: "/x-y" }]],
  [[{ pathname: "/:café" }], [{ pathname: "/v" }]],
  [[{ pathname: "\\/:id" }], [{ pathname: "/v" }]],
  [[{ pathname: "(a)*" }], [{ pathname: "aaa" }]],
  [[{ pathname: "/books/:id", baseURL: "https://h/base/" }]],
  [[{ pathname: "b", baseURL: "https://h/a/c" }]],
  [[{ baseURL: "https://h/a*" }]],
  [[{ protocol: "HTTPS:" }]],
  [["http://a]:8080/"]],
  [["https://[\\:\\:1]/"], ["https://[::1]/"]],
  [[{ pathname: "*" }], [{ pathname: "" }]],
  [[{}], [{}], ["https://anything/at?all#x"]],
  [["https://h/:id"], ["https://h/42"], ["/42", "https://h"], ["::", "::"]],
  [[{ username: "u%40" }], ["https://u%40@h/"]],
  [[{ hostname: "xn--caf-dma.com" }], ["https://café.com/"]],
  [[{ hostname: "café.com" }]],
  [["https://h/{a}?"], ["https://h/a"], ["https://h/"]],
  [["https://h/foo(.*)?"]],
  [[{ pathname: "/:name([a-z]+)" }], [{ pathname: "/abc" }]],
];
const clean = (v) => JSON.stringify(v, (k, x) => x === undefined ? "<undef>" : x);
for (const [pargs, ...inputs] of cases) {
  let p;
  try { p = new URLPattern(...pargs); } catch (e) { console.log(clean(pargs), "ERR"); continue; }
  console.log(clean(pargs), [p.protocol, p.username, p.password, p.hostname, p.port, p.pathname, p.search, p.hash, p.hasRegExpGroups].join(" | "));
  for (const i of inputs) {
    let r; try { r = p.exec(...i); } catch (e) { r = "ERR"; }
    if (r && r !== "ERR") r = Object.fromEntries(["protocol","username","password","hostname","port","pathname","search","hash"].map(k => [k, r[k]]).concat([["inputs", r.inputs]]));
    console.log("  ", clean(i), clean(r));
  }
}
