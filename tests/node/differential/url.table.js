// node:url: the legacy parse, format and resolve, the WHATWG URL and URLSearchParams that node:url
// exports, and the file-URL and domain helpers.
const url = require("url");
const rows = {};
const legacy = [
  "http://user:pw@Host.COM:8080/p/a/t/h?query=string&a=1#hash", "https://x.com", "//host/p", "/just/path?x=1", "mailto:a@b.c",
  "javascript:alert(1)", "http://a.com/with space", "http://[::1]:3000/x", "file:///etc/passwd", "HTTP://EXAMPLE.com/%7Efoo",
  "http://a@b@c/", "http://x.com\\y\\z", "?q", "#h", "", "http://ex.com:/", "http://xn--nxasmq6b.com", "http://ñ.com/ü",
  "git+ssh://git@github.com:u/r.git", "http://a.com/?a[]=1&a[]=2",
];
for (const input of legacy) {
  rows[`parse ${JSON.stringify(input)}`] = () => url.parse(input);
  rows[`parse query ${JSON.stringify(input)}`] = () => url.parse(input, true).query;
}
rows["parse slashesDenoteHost"] = () => [url.parse("//host/p", false, true).host, url.parse("//host/p", false, false).host];
rows["parse bad"] = () => url.parse(5);
rows["parse bad port"] = () => url.parse("http://a.com:99999999/");
const formats = [
  { protocol: "http", host: "a.com", pathname: "/x", search: "?y=1", hash: "z" }, { protocol: "https:", hostname: "b.com", port: 81, query: { a: [1, 2], b: "c d" } },
  { protocol: "mailto", auth: "u", host: "x" }, { pathname: "p?x#y" }, { protocol: "file", pathname: "/a" }, { host: "h", slashes: true }, {},
];
for (const input of formats) rows[`format ${JSON.stringify(input)}`] = () => url.format(input);
rows["format a string"] = () => url.format("http://A.com/x?y#z");
rows["format bad"] = () => url.format(5);
const whatwgForFormat = () => new URL("http://u:p@ñ.com:81/p?q=1#f");
rows["format{auth}"] = () => url.format(whatwgForFormat(), { auth: false });
rows["format{fragment}"] = () => url.format(whatwgForFormat(), { fragment: false });
rows["format{search}"] = () => url.format(whatwgForFormat(), { search: false });
rows["format{unicode}"] = () => [url.format(whatwgForFormat(), { unicode: true }), url.format(whatwgForFormat())];
rows["format bad options"] = () => url.format(whatwgForFormat(), 1);
const resolves = [["/one/two/three", "four"], ["http://example.com/", "/one"], ["http://example.com/one", "/two"], ["http://a/b/c/d;p?q", "../../g"],
  ["http://a/b/c/d;p?q", "//g"], ["http://a/b/", "?y"], ["mailto:a@b", "c"], ["http://a.com", "https://b.com/x"], ["a/b", "../../c"]];
for (const [from, to] of resolves) rows[`resolve ${JSON.stringify([from, to])}`] = () => url.resolve(from, to);
rows["resolveObject"] = () => url.resolveObject("http://a.com/b/c", "../d");
// The references of RFC 3986 section 5.4 against its base, and the legacy reading of schemes
// without slashes, whose host travels in the path while the paths are merged.
const references = ["g:h", "g", "./g", "g/", "/g", "//g", "?y", "g?y", "#s", "g#s", ";x", "", ".", "./", "..", "../", "../g", "../..", "../../",
  "../../g", "../../../g", "/./g", "/../g", "g.", ".g", "g..", "..g", "./../g", "./g/.", "g/./h", "g/../h", "g;x=1/./y", "http:g", "http:/g", "https:g"];
rows["resolve{RFC 3986}"] = () => references.map((ref) => url.resolve("http://a/b/c/d;p?q", ref));
const opaque = [["mailto:a@b.c", "d@e.f"], ["mailto:a@b.c", "?subject=x"], ["git+ssh://git@h.com:u/r.git", "../s.git"], ["javascript:alert(1)", "x"],
  ["news:comp.lang", "x/y"], ["file:///a/b", "../../../c"], ["http://u:p@a.com/x", "//b.com/y"], ["http://u:p@a.com/x", "/y?z"], ["x/y/z", "../../../w"], ["a", "../b"]];
rows["resolveObject{opaque}"] = () => opaque.map(([from, to]) => url.resolveObject(from, to));
rows["resolve{opaque}"] = () => opaque.map(([from, to]) => url.resolve(from, to));
const whatwg = ["https://user:pass@sub.example.com:8080/p/a/t/h?query=string#hash", "http://EXAMPLE.com:80/./a/../b/%7e", "file:///C:/x/../y",
  "blob:https://a.com/uuid", "http://[::FFFF:1.2.3.4]/", "http://0x7f.1/", "https://xn--mnchen-3ya.de/", "https://münchen.de/ä?ö#ü", "data:text/plain,hi",
  "non-special://host/p?q", "http://a.com/a b?c d#e f", "ws://x:443", "wss://x:443"];
for (const input of whatwg) rows[`URL ${JSON.stringify(input)}`] = () => { const u = new URL(input); return ["href", "origin", "protocol", "username", "password", "host", "hostname", "port", "pathname", "search", "hash"].map((k) => u[k]); };
rows["URL with base"] = () => [new URL("../x?y", "http://a.com/b/c/d").href, new URL("//h/p", "https://z").href, new URL("?q", "file:///a/b").href];
rows["URL invalid"] = () => new URL("nope");
rows["URL invalid base"] = () => new URL("/x", "also nope");
rows["URL no argument"] = () => new URL();
rows["URL.canParse"] = () => [URL.canParse("http://x"), URL.canParse("x"), URL.canParse("x", "http://a/"), url.URL.canParse === URL.canParse];
rows["URL.parse"] = () => typeof URL.parse === "function" ? [URL.parse("http://x/").href, URL.parse("x")] : "none";
rows["URL#href"] = () => { const u = new URL("http://a.com/"); u.href = "https://b.com/x"; return u.href; };
rows["URL#href bad"] = () => { new URL("http://a.com/").href = "nope"; };
rows["URL#protocol"] = () => { const u = new URL("http://a.com/"); u.protocol = "https"; const v = new URL("http://a.com/"); v.protocol = "foo"; return [u.href, v.href]; };
rows["URL#username"] = () => { const u = new URL("http://a.com/"); u.username = "us er@"; return u.href; };
rows["URL#password"] = () => { const u = new URL("http://a.com/"); u.password = "p:w"; return u.href; };
rows["URL#host"] = () => { const u = new URL("http://a.com/"); u.host = "b.com:81"; return u.href; };
rows["URL#hostname"] = () => { const u = new URL("http://a.com/"); u.hostname = "B.COM"; return u.href; };
rows["URL#port"] = () => { const u = new URL("http://a.com/"); const seen = []; for (const p of ["8080", "80", "99999", "12abc", ""]) { u.port = p; seen.push(u.port); } return seen; };
rows["URL#pathname"] = () => { const u = new URL("http://a.com/"); u.pathname = "/a b/%zz/../c"; return u.href; };
rows["URL#search"] = () => { const u = new URL("http://a.com/"); u.search = "a=1 2"; const s1 = u.href; u.search = ""; return [s1, u.href]; };
rows["URL#hash"] = () => { const u = new URL("http://a.com/"); u.hash = "x y"; return u.href; };
rows["URL#origin"] = () => [new URL("blob:https://a.com:443/x").origin, new URL("file:///x").origin, new URL("foo://b").origin];
rows["URL#searchParams"] = () => { const u = new URL("http://a.com/?a=1&b=2"); u.searchParams.append("c", "3 4"); u.searchParams.delete("a"); return [u.href, u.searchParams === u.searchParams]; };
rows["URL#toString"] = () => new URL("http://a.com/x").toString();
rows["URL#toJSON"] = () => JSON.stringify({ u: new URL("http://a.com/x") });
rows["URL keys and inspect"] = () => [Object.keys(new URL("http://a.com/")), require("util").inspect(new URL("http://u:p@a.com:1/p?q#h"))];
rows["URL.createObjectURL"] = () => { const id = URL.createObjectURL(new Blob(["x"])); const shape = id.replace(/[0-9a-f-]{36}$/, "<id>"); URL.revokeObjectURL(id); return shape; };
rows["URL.createObjectURL bad"] = () => URL.createObjectURL("x");
rows["URL.revokeObjectURL"] = () => URL.revokeObjectURL("blob:nodedata:nope");
rows["URL.revokeObjectURL nothing"] = () => URL.revokeObjectURL();
rows["URL is the global"] = () => [url.URL === URL, url.URLSearchParams === URLSearchParams];
const params = () => new URLSearchParams("a=1&b=2&a=3&c=%20x+y&d");
rows["URLSearchParams from record"] = () => String(new URLSearchParams({ x: "1", y: ["2", "3"] }));
rows["URLSearchParams from pairs"] = () => String(new URLSearchParams([["x", "1"], ["y", "2"]]));
rows["URLSearchParams bad pairs"] = () => new URLSearchParams([["x"]]);
rows["URLSearchParams leading ?"] = () => String(new URLSearchParams("?a=b"));
rows["URLSearchParams#append"] = () => { const p = params(); p.append("e", "f g"); return String(p); };
rows["URLSearchParams#append missing"] = () => params().append("x");
rows["URLSearchParams#delete"] = () => { const p = params(); p.delete("a"); const q = params(); q.delete("a", "3"); return [String(p), String(q)]; };
rows["URLSearchParams#entries"] = () => [...params().entries()];
rows["URLSearchParams#forEach"] = (record) => params().forEach((v, k, self) => record("each", k, v, self instanceof URLSearchParams));
rows["URLSearchParams#forEach bad"] = () => params().forEach(1);
rows["URLSearchParams#get"] = () => [params().get("a"), params().get("c"), params().get("d"), params().get("z")];
rows["URLSearchParams#getAll"] = () => [params().getAll("a"), params().getAll("z")];
rows["URLSearchParams#has"] = () => [params().has("a"), params().has("a", "3"), params().has("a", "9"), params().has("z")];
rows["URLSearchParams#keys"] = () => [...params().keys()];
rows["URLSearchParams#values"] = () => [...params().values()];
rows["URLSearchParams#set"] = () => { const p = params(); p.set("a", "x"); p.set("new", ""); return String(p); };
rows["URLSearchParams#size"] = () => params().size;
rows["URLSearchParams#sort"] = () => { const p = new URLSearchParams("z=1&a=2&z=0&é=3&b=4"); p.sort(); return String(p); };
rows["URLSearchParams#toString"] = () => new URLSearchParams({ "a b": "c&d=e", "€": "~*'()!" }).toString();
rows["URLSearchParams inspect"] = () => require("util").inspect(params());
rows["URLSearchParams#get missing argument"] = () => params().get();
rows["URLSearchParams iterator"] = () => { const it = params()[Symbol.iterator](); return [it.next(), Object.prototype.toString.call(it)]; };
const filePaths = ["file:///a/b%20c", "file:///a/%2F", "file://host/x", "file:///C:/x", "http://x/", "file:///%E2%82%AC"];
for (const input of filePaths) rows[`fileURLToPath ${JSON.stringify(input)}`] = () => url.fileURLToPath(input);
rows["fileURLToPath URL object"] = () => url.fileURLToPath(new URL("file:///x/y"));
rows["fileURLToPath bad"] = () => url.fileURLToPath(5);
rows["fileURLToPath{windows}"] = () => [url.fileURLToPath("file:///C:/a/b", { windows: true }), url.fileURLToPath("file://srv/share/x", { windows: true })];
rows["fileURLToPath{windows} bad"] = () => url.fileURLToPath("file:///a", { windows: true });
const windowsURLs = ["file:///C:/a%5Cb", "file:///C:/a/%2F", "http://x/", "file://srv/share/%E2%82%AC", "file:///d:/x%20y/"];
for (const input of windowsURLs) rows[`fileURLToPath{windows} ${JSON.stringify(input)}`] = () => url.fileURLToPath(input, { windows: true });
rows["fileURLToPath{windows} false"] = () => url.fileURLToPath("file:///a/b", { windows: false });
rows["fileURLToPath{windows} URL object"] = () => url.fileURLToPath(new URL("file:///C:/q"), { windows: true });
rows["fileURLToPath length"] = () => [url.fileURLToPath.length, url.pathToFileURL.length];
const paths = ["/a/b c/%/#?", "/x/€", "/", "/trailing/", "rel/x", "/[x]|~^`{}\"<>"];
for (const input of paths) rows[`pathToFileURL ${JSON.stringify(input)}`] = () => input.startsWith("/") ? url.pathToFileURL(input).href : url.pathToFileURL(input).href.startsWith("file:///");
rows["pathToFileURL{windows}"] = () => [url.pathToFileURL("C:\\a\\b c", { windows: true }).href, url.pathToFileURL("\\\\srv\\share\\x", { windows: true }).href];
const windowsPaths = ["C:\\a\\b c\\", "C:\\%#?\t", "C:\\[x]|~", "\\\\srv\\s\\[y]", "c:/mixed/sep", "\\\\?\\UNC\\srv\\s\\x", "\\\\srv\\share\\€"];
for (const input of windowsPaths) rows[`pathToFileURL{windows} ${JSON.stringify(input)}`] = () => url.pathToFileURL(input, { windows: true }).href;
rows["pathToFileURL{windows} no share"] = () => url.pathToFileURL("\\\\srv", { windows: true });
rows["pathToFileURL{windows} bad"] = () => url.pathToFileURL(1, { windows: true });
rows["pathToFileURL bad"] = () => url.pathToFileURL(5);
rows["domainToASCII"] = () => ["español.com", "xn--iñvalid.com", "EXAMPLE.com", "ß.de", "", "a..b", "💩.la"].map((d) => url.domainToASCII(d));
rows["domainToUnicode"] = () => ["xn--espaol-zwa.com", "xn--iñvalid.com", "EXAMPLE.com", "", "xn--ls8h.la"].map((d) => url.domainToUnicode(d));
rows["domainToASCII nothing"] = () => url.domainToASCII();
rows["urlToHttpOptions"] = () => url.urlToHttpOptions(new URL("https://u:p@[::1]:8443/p?q=1#h"));
rows["urlToHttpOptions plain"] = () => url.urlToHttpOptions(new URL("http://a.com/"));
rows["Url class"] = () => { const u = new url.Url(); return [u instanceof url.Url, Object.keys(u)]; };
rows["module keys"] = () => Object.keys(url).sort();
// File URLs and paths on odd input, and legacy parse/format/resolve edge cases.
const attemptUrl = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
rows["fileURLToPath odd input"] = () => ["file:///a%20b/c%3F", "file:///a%2Fb", "file:///a%2fb", "file://localhost/x", "file://host/x", "http://x/y", "file:///", "file:///a/../b", "file:///%00", "file:///a?q#h", "not a url", "", "FILE:///caps"]
  .map((input) => attemptUrl(() => url.fileURLToPath(input)));
rows["fileURLToPath odd objects"] = () => [new URL("file:///a%2F"), { href: "file:///x", protocol: "file:", pathname: "/x", hostname: "" }, null, undefined, [], Buffer.from("file:///x")].map((input) => attemptUrl(() => url.fileURLToPath(input)));
rows["pathToFileURL odd input"] = () => ["/a b/c?d#e", "/%25/x", "/a\\b", "relative/path", "./x/", "/trailing/", "/ü/€", "/tab\there", "/new\nline", "", "/a%2Fb", "/x/../y"]
  .map((input) => attemptUrl(() => { const u = url.pathToFileURL(input).href; return u.startsWith("file://" + process.cwd()) ? "cwd" + u.slice(7 + process.cwd().length) : u; }));
rows["pathToFileURL bad kinds"] = () => [null, undefined, {}, Buffer.from("/x"), new URL("file:///x")].map((input) => attemptUrl(() => url.pathToFileURL(input).href));
rows["parse odd input"] = () => ["http://a.com:65536/", "http://[::1/", "http://a b.com/", "http://-a.com/", "http://a..b/", "HTTP://A.COM/P?Q#F", " http://trim.com/ ", "http://a.com/\u0000x", "http://a.com?x", "http://a.com#x", "ws://a.com:80", "a.com/b", "//a.com", "///x", "http:/a.com", "http:a.com"]
  .map((input) => attemptUrl(() => { const u = url.parse(input); return [u.protocol, u.host, u.hostname, u.port, u.pathname, u.search, u.hash, u.href]; }));
rows["parse{parseQueryString}{slashesDenoteHost} odd"] = () => [url.parse("//a/b?x=1&x=2&y", true, true).query, url.parse("?a=%zz&b=%41", true).query, url.parse("/p", true).query, url.parse("http://x/?", true).search];
rows["format legacy objects"] = () => [{ protocol: "http", host: "a.com", pathname: "x" }, { protocol: "mailto", pathname: "a@b" }, { hostname: "a.com", port: 81, query: { a: [1, 2], b: "c d" } }, { protocol: "https:", slashes: true, auth: "u:p", host: "h", hash: "x", search: "q=1" }, { protocol: "file", pathname: "/x" }, { pathname: "a?b#c" }, {}]
  .map((input) => attemptUrl(() => url.format(input)));
rows["resolve odd"] = () => [["http://a/b/c", "//d/e"], ["http://a/b/c", "?x"], ["http://a/b/c", "#y"], ["http://a/b/c", ""], ["/a/b", "c"], ["a/b", "../../../c"], ["mailto:a@b", "c"], ["http://a/b", "https:c"], ["http://a/b/", "."], ["file:///a/b", "c"]].map(([from, to]) => attemptUrl(() => url.resolve(from, to)));
rows["URL odd input"] = () => ["http://a.com:0080/", "http://0x7f.1/", "http://[0:0::1]/", "HTTP://ExAmPlE.CoM/a/./b/../c", "http://a.com/%7e?%7e#%7e", "https://a.com:443/", "foo://bar/baz", "http://xn--ls8h.la/", "http://a b/", "http://a.com\\x\\y", "blob:http://a/x", "data:text/plain,hi", "javascript:1", "http://1.2.3.4.5/", "http://256.0.0.1/"]
  .map((input) => attemptUrl(() => { const u = new URL(input); return [u.href, u.host, u.pathname, u.origin]; }));
rows["URLSearchParams odd input"] = () => ["a=1&&b=2&", "=x", "a", "a=b=c", "+a+=+b+", "%zz=%", "a=%F0%9F%98%80", "?"].map((input) => [...new URLSearchParams(input)]);
rows["URLSearchParams#toString reserved"] = () => new URLSearchParams({ q: "a b+c&d=e/f?g#h~*'()!@$,;:" }).toString();

// More legacy inputs, each parsed plainly, with its query and slashes denoting a host, and formatted
// back; relative references resolved against bases (RFC 3986's examples among them); objects formatted.
const moreLegacy = ["http://x.com/a/b/../c/./d", "HTTP://www.Example.com/", "http://www.ExAmPlE.com/", "http://user@www.example.com/", "http://user%3A@www.example.com/", "http://user%3Apw@www.example.com/", "http://x:y@www.example.com/", "http://x.com/path?search=foo#bar", "http://x.com/?#", "http://x.com?foo", "http://x.com#h?x", "http://example.com:8000/a?b#c", "http://www.example.com/%ZZ", "http://x\ty.com/", "http://x y.com/", "http://x\ny.com/", " http://x.com/ ", "\u00a0http://x.com/", "http://x.com/\u00e9", "http://x.com/ä?ö#ü", "http://[fe80::1]/", "http://[fe80::1%25eth0]/", "http://1.2.3.4:80/", "http://a.b.c/d?e=f&g=h", "HtTp://x.COM/A", "http://-lead.com/", "http://x_y.com/", "http://@x.com/", "http://:@x.com/", "http://x.com:/", "http://x.com:0/", "http://x.com:65536/", "http://x.com:abc/", "http://x.com./", "http://.x.com/", "http://x..com/", "http://" + "a".repeat(64) + ".com/", "http://a.com/" + "%20", "http://a.com/'\"<>`{}|\\^", "http://a.com/?'\"<>`{}|\\^", "http://a.com/#'\"<>`{}|\\^", "https://a.com/\\foo", "https:\\\\a.com\\foo", "http:/a.com/x", "http:a.com/x", "xmpp:isaacschlueter@jabber.org", "news:comp.lang.js", "urn:isbn:0451450523", "coap://[::1]/", "ws://x.com/a", "wss://x.com", "ftp://x.com/", "gopher://x.com/", "file://localhost/etc", "file:/etc/x", "file:c:/x", "file:///C:/x", "data:text/plain,hello", "about:blank", "chrome://settings", "blob:http://x.com/uuid", "svn+ssh://foo/bar", "dash-test://foo/bar", "dash-test:foo/bar", "dot.test://foo/bar", "dot.test:foo/bar", "//some_path", "//a/b/c", "/foo/bar?baz=quux#frag", "foo/bar", "./foo", "../foo", "local1@domain1", "www.example.com", "[::1]", "http://a.com?x=1&x=2&y", "http://a.com/?q=a%20b+c", "http://a.com/?%zz=1", "http://%E4%BD%A0.com/", "http://你好.com/", "http://XN--NXASMQ6B.com/", "http://xn--/", "http://a.com:8080", "http://atpass:foo%40bar@127.0.0.1:8080/path?search=foo#bar", "http://user:pass@host.com:8080/p/a/t/h?query=string#hash", "http://x.y.com+a/b/c", "http://x.com/a?b#c#d", "javascript:alert('hello');", "mailto:foo@bar.com?subject=x", "http://a%20b.com/", "http://a.com\\@b.com/", "http://a.com/\u0000", "http://a.com/\u{1F600}", "http://a.com/%00"];
for (const input of moreLegacy) rows[`parse more ${JSON.stringify(input)}`] = () => [attemptUrl(() => url.parse(input)), attemptUrl(() => url.parse(input, true, true)), attemptUrl(() => url.format(url.parse(input)))];
const moreReferences = [["http://a/b/c/d;p?q", "g:h"], ["http://a/b/c/d;p?q", "g"], ["http://a/b/c/d;p?q", "./g"], ["http://a/b/c/d;p?q", "g/"], ["http://a/b/c/d;p?q", "/g"], ["http://a/b/c/d;p?q", "//g"], ["http://a/b/c/d;p?q", "?y"], ["http://a/b/c/d;p?q", "g?y"], ["http://a/b/c/d;p?q", "#s"], ["http://a/b/c/d;p?q", "g#s"], ["http://a/b/c/d;p?q", ";x"], ["http://a/b/c/d;p?q", ""], ["http://a/b/c/d;p?q", "."], ["http://a/b/c/d;p?q", "./"], ["http://a/b/c/d;p?q", ".."], ["http://a/b/c/d;p?q", "../"], ["http://a/b/c/d;p?q", "../g"], ["http://a/b/c/d;p?q", "../.."], ["http://a/b/c/d;p?q", "../../g"], ["http://a/b/c/d;p?q", "../../../g"], ["http://a/b/c/d;p?q", "/./g"], ["http://a/b/c/d;p?q", "/../g"], ["http://a/b/c/d;p?q", "g."], ["http://a/b/c/d;p?q", ".g"], ["http://a/b/c/d;p?q", "g.."], ["http://a/b/c/d;p?q", "..g"], ["http://a/b/c/d;p?q", "./../g"], ["http://a/b/c/d;p?q", "./g/."], ["http://a/b/c/d;p?q", "g/./h"], ["http://a/b/c/d;p?q", "g/../h"], ["http://a/b/c/d;p?q", "g;x=1/./y"], ["http://a/b/c/d;p?q", "http:g"], ["/foo/bar/baz", "quux"], ["/foo/bar/baz", "../../../../../../../../quux/baz"], ["/foo/bar/baz", "/bar"], ["foo/bar", "../../../baz"], ["foo/bar/", "../../../baz"], ["http://example.com/b//c//d;p?q#blarg", "https:#hash2"], ["http://example.com/b//c//d;p?q#blarg", "https:/p/a/t/h?s#hash2"], ["http://example.com/b//c//d;p?q#blarg", "mailto:another.host.com"], ["mailto:local1@domain1", "local2@domain2"], ["http://x.com/a", "//y.com/b"], ["http://localhost", "file:///Users/foo"], ["http://localhost", "file://foo/Users"], ["https://registry.npmjs.org", "@foo/bar"], ["file:///a/b", "c"], ["", "http://x.com"], ["http://a/b", "HTTP://A/B"], ["http://user:pass@a/b", "//c/d"]];
for (const [from, to] of moreReferences) rows[`resolve ${JSON.stringify([from, to])}`] = () => [attemptUrl(() => url.resolve(from, to)), attemptUrl(() => url.resolveObject(from, to))];
const moreFormats = [{ hostname: "a.com", port: 80 }, { host: "a.com:81", port: 82 }, { protocol: "http:", host: "a.com", pathname: "x" }, { protocol: "http", hostname: "::1" }, { protocol: "http:", hostname: "[::1]" }, { protocol: "http:", hostname: "a.com", search: "x=1" }, { protocol: "http:", hostname: "a.com", query: "x=1" }, { protocol: "http:", hostname: "a.com", query: { a: "b c", d: ["e", "f"] } }, { protocol: "http:", hostname: "a.com", hash: "#x y" }, { protocol: "http:", hostname: "a.com", pathname: "/a b?c#d" }, { protocol: "javascript:", pathname: "alert(1)" }, { protocol: "file:", pathname: "/x" }, { protocol: "file", host: "", pathname: "/x" }, { protocol: "mailto:", auth: "a", hostname: "b.com" }, { protocol: "http:", auth: "a:b@c", hostname: "d" }, { slashes: true, hostname: "x" }, { protocol: "HTTP:", hostname: "X" }, { protocol: "ftp:", host: "x", pathname: "/", search: "?" }, { href: "http://ignored" }, { protocol: "http:", hostname: "a", port: "" }, { protocol: "http:", hostname: "a", port: null }, { protocol: "xyz:", hostname: "a" }, { protocol: "xyz", slashes: true, hostname: "a" }];
for (const input of moreFormats) rows[`format more ${JSON.stringify(input)}`] = () => attemptUrl(() => url.format(input));
rows["format bad kinds"] = () => [null, undefined, 1, true, Symbol.for("s"), [], () => {}].map((v) => attemptUrl(() => url.format(v)));
rows["parse bad kinds"] = () => [null, undefined, 1, true, {}, []].map((v) => attemptUrl(() => url.parse(v)));
rows["resolve bad kinds"] = () => [[1, "a"], ["a", 1], [null, "a"], [{}, "a"]].map(([a, b]) => attemptUrl(() => url.resolve(a, b)));
rows["Url proto"] = () => { const u = url.parse("http://a.com/x?y#z"); return [Object.getPrototypeOf(u).constructor.name, Object.keys(u), typeof u.format, typeof u.resolve, typeof u.resolveObject, typeof u.parse, u.format(), u.resolve("q")]; };
rows["parse querystring empty"] = () => [url.parse("http://a.com/", true).query, url.parse("http://a.com/?", true).query, url.parse("http://a.com", true).search, url.parse("http://a.com/?", true).search, Object.getPrototypeOf(url.parse("http://a.com/?a=1", true).query)];

const differences = {
  "URL no argument": "a missing argument of the Web URL class is 'Not enough arguments'",
  "URL.createObjectURL": "a Blob's URL is blob:<uuid>, without node's nodedata: origin",
  "URLSearchParams#forEach bad": "the Web class's callback error does not describe the value received",
};
const knownDifferences = {
};
module.exports = { module: "url", rows, differences, knownDifferences };
