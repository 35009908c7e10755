# node:url and node:querystring: the legacy parser (trimming, backslashes, credentials, IPv6 and
# internationalised hosts, auto-escaping, the simple-path branch, query objects), format of legacy
# objects and WHATWG URLs with options, resolve across the RFC examples and protocols,
# urlToHttpOptions, the domain and file-URL helpers, and querystring parse/stringify/escape. The
# expected output is node's (its one different text: node says "must be one of type").
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > url.js <<'EOF2'
const url = require("url");
const qs = require("querystring");
const show = (v) => JSON.stringify(v, (k, x) => (x && typeof x === "object" && !Array.isArray(x) && Object.getPrototypeOf(x) === null ? { "(null proto)": { ...x } } : x));
const attempt = (f) => { try { return show(f()); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
const pick = (u) => ({ protocol: u.protocol, slashes: u.slashes, auth: u.auth, host: u.host, port: u.port, hostname: u.hostname, hash: u.hash, search: u.search, query: u.query, pathname: u.pathname, path: u.path, href: u.href });
// parse: [input, parseQueryString, slashesDenoteHost]
for (const args of [
  [" \thttp://user:p%40ss@Example.COM:8080\\p\\a?q=1\\x#h "], ["/a/b?c=d"], ["/a/b", true], ["/a/b?x=1&x=2&y", true], ["http://a/b", true],
  ["//host/p"], ["//host/p", false, true], ["mailto:someone@example.com"], ["javascript:alert('x')"], ["http://[::1]:80/x"],
  ["http://xn--mnchen-3ya.de/"], ["http://m\u00fcnchen.de/"], ["HTTP://X.COM"], ["http://a\tb\r\n.com/x\ty"], ["http://x.com/a b<c>'d\"e`f{g}h|i^j"],
  ["http://x.com?a#b"], ["file:///etc/passwd"], ["ws://h"], ["http://a:b@c:d@e/f"], ["git+ssh://git@github.com:npm/npm"], ["http://" + "a".repeat(300) + "/x"],
]) console.log(show(args), show(pick(url.parse(...args))));
console.log(url.parse("http://x") instanceof url.Url, url.parse(url.parse("/a")).pathname, attempt(() => url.parse(5)), attempt(() => url.parse("http://%zz@x/")));
// format
for (const o of [
  { protocol: "http", hostname: "::1", port: 8, pathname: "a?b#c", search: "q#1", hash: "h" }, { protocol: "https:", host: "h.com", auth: "u:p:q", query: { a: [1, 2], b: "x y" } },
  { protocol: "mailto", pathname: "x@y" }, { hostname: "h", pathname: "p" }, "http://A.com/b?c#d", new URL("http://u:p@h.com/p?q#f"),
]) console.log(attempt(() => url.format(o)));
console.log(attempt(() => url.format(new URL("http://u:p@xn--mnchen-3ya.de/p?q#f"), { auth: false, search: false, fragment: false, unicode: true })), attempt(() => url.format(5)));
// resolve
for (const [a, b] of [["/one/two/three", "four"], ["http://example.com/", "/one"], ["http://example.com/one", "/two"], ["/a/b", "../c"], ["/a/b", "../../../../c"], ["http://a/b/c/d;p?q", "g;x?y#s"],
  ["http://a/b/c/d;p?q", "../../../g"], ["http://a/b/c/d;p?q", "?y"], ["http://a/b/c/d;p?q", "//g"], ["mailto:a@b.com", "c@d.com"], ["http://a/b", "https:c"], ["http://a/b", "https:/c/d"], ["http://x/", "ftp://y/z"]])
  console.log(a, "+", b, "=", url.resolve(a, b));
console.log(url.resolveObject("http://a/b", "c").href, url.resolveObject("", "c"));
console.log(show(url.urlToHttpOptions(new URL("https://a:b%20c@[::1]:8080/p?q#h"))), show(url.urlToHttpOptions(new URL("http://h/"))));
console.log(url.domainToASCII("espa\u00f1ol.com"), url.domainToASCII("xn--iñvalid.com") === "", url.domainToUnicode("xn--espaol-zwa.com"), url.domainToUnicode("a/b") === "", url.URL === URL, url.URLSearchParams === URLSearchParams);
console.log(url.fileURLToPath("file:///a%20b"), url.pathToFileURL("/a b#").href);
// querystring
for (const args of [["a=1&b=2&a=3&c&=e&&f=g=h"], ["a+b=c+d&%zz=%41"], ["a:1;b:2", ";", ":"], ["a=1&b=2&c=3", null, null, { maxKeys: 2 }], ["a=%41", null, null, { decodeURIComponent: (s) => s.toLowerCase() }], [""], [5]])
  console.log(show(qs.parse(...args)));
for (const args of [[{ a: [1, 2], b: "x y", c: "", d: true, e: NaN, f: {}, g: 10n, h: [] }], [{ a: 1, b: 2 }, ";", ":"], [{ "\u00e9": "\ud83d\ude00" }], [{ a: "b" }, null, null, { encodeURIComponent: (s) => s.toUpperCase() }], ["str"]])
  console.log(qs.stringify(...args));
console.log(qs.escape("a b&\u00e9"), qs.unescape("a%20b%zz+"), qs.unescapeBuffer("%41%zz+", true).toString(), qs.decode === qs.parse, qs.encode === qs.stringify, attempt(() => qs.escape("\ud800")));
EOF2
cat > want.txt <<'EOF2'
[" \thttp://user:p%40ss@Example.COM:8080\\p\\a?q=1\\x#h "] {"protocol":"http:","slashes":true,"auth":"user:p@ss","host":"example.com:8080","port":"8080","hostname":"example.com","hash":"#h","search":"?q=1%5Cx","query":"q=1%5Cx","pathname":"/p/a","path":"/p/a?q=1%5Cx","href":"http://user:p%40ss@example.com:8080/p/a?q=1%5Cx#h"}
["/a/b?c=d"] {"protocol":null,"slashes":null,"auth":null,"host":null,"port":null,"hostname":null,"hash":null,"search":"?c=d","query":"c=d","pathname":"/a/b","path":"/a/b?c=d","href":"/a/b?c=d"}
["/a/b",true] {"protocol":null,"slashes":null,"auth":null,"host":null,"port":null,"hostname":null,"hash":null,"search":null,"query":{"(null proto)":{}},"pathname":"/a/b","path":"/a/b","href":"/a/b"}
["/a/b?x=1&x=2&y",true] {"protocol":null,"slashes":null,"auth":null,"host":null,"port":null,"hostname":null,"hash":null,"search":"?x=1&x=2&y","query":{"(null proto)":{"x":["1","2"],"y":""}},"pathname":"/a/b","path":"/a/b?x=1&x=2&y","href":"/a/b?x=1&x=2&y"}
["http://a/b",true] {"protocol":"http:","slashes":true,"auth":null,"host":"a","port":null,"hostname":"a","hash":null,"search":null,"query":{"(null proto)":{}},"pathname":"/b","path":"/b","href":"http://a/b"}
["//host/p"] {"protocol":null,"slashes":null,"auth":null,"host":null,"port":null,"hostname":null,"hash":null,"search":null,"query":null,"pathname":"//host/p","path":"//host/p","href":"//host/p"}
["//host/p",false,true] {"protocol":null,"slashes":true,"auth":null,"host":"host","port":null,"hostname":"host","hash":null,"search":null,"query":null,"pathname":"/p","path":"/p","href":"//host/p"}
["mailto:someone@example.com"] {"protocol":"mailto:","slashes":null,"auth":"someone","host":"example.com","port":null,"hostname":"example.com","hash":null,"search":null,"query":null,"pathname":null,"path":null,"href":"mailto:someone@example.com"}
["javascript:alert('x')"] {"protocol":"javascript:","slashes":null,"auth":null,"host":null,"port":null,"hostname":null,"hash":null,"search":null,"query":null,"pathname":"alert('x')","path":"alert('x')","href":"javascript:alert('x')"}
["http://[::1]:80/x"] {"protocol":"http:","slashes":true,"auth":null,"host":"[::1]:80","port":"80","hostname":"::1","hash":null,"search":null,"query":null,"pathname":"/x","path":"/x","href":"http://[::1]:80/x"}
["http://xn--mnchen-3ya.de/"] {"protocol":"http:","slashes":true,"auth":null,"host":"xn--mnchen-3ya.de","port":null,"hostname":"xn--mnchen-3ya.de","hash":null,"search":null,"query":null,"pathname":"/","path":"/","href":"http://xn--mnchen-3ya.de/"}
["http://münchen.de/"] {"protocol":"http:","slashes":true,"auth":null,"host":"xn--mnchen-3ya.de","port":null,"hostname":"xn--mnchen-3ya.de","hash":null,"search":null,"query":null,"pathname":"/","path":"/","href":"http://xn--mnchen-3ya.de/"}
["HTTP://X.COM"] {"protocol":"http:","slashes":true,"auth":null,"host":"x.com","port":null,"hostname":"x.com","hash":null,"search":null,"query":null,"pathname":"/","path":"/","href":"http://x.com/"}
["http://a\tb\r\n.com/x\ty"] {"protocol":"http:","slashes":true,"auth":null,"host":"ab.com","port":null,"hostname":"ab.com","hash":null,"search":null,"query":null,"pathname":"/x%09y","path":"/x%09y","href":"http://ab.com/x%09y"}
["http://x.com/a b<c>'d\"e`f{g}h|i^j"] {"protocol":"http:","slashes":true,"auth":null,"host":"x.com","port":null,"hostname":"x.com","hash":null,"search":null,"query":null,"pathname":"/a%20b%3Cc%3E%27d%22e%60f%7Bg%7Dh%7Ci%5Ej","path":"/a%20b%3Cc%3E%27d%22e%60f%7Bg%7Dh%7Ci%5Ej","href":"http://x.com/a%20b%3Cc%3E%27d%22e%60f%7Bg%7Dh%7Ci%5Ej"}
["http://x.com?a#b"] {"protocol":"http:","slashes":true,"auth":null,"host":"x.com","port":null,"hostname":"x.com","hash":"#b","search":"?a","query":"a","pathname":"/","path":"/?a","href":"http://x.com/?a#b"}
["file:///etc/passwd"] {"protocol":"file:","slashes":true,"auth":null,"host":"","port":null,"hostname":"","hash":null,"search":null,"query":null,"pathname":"/etc/passwd","path":"/etc/passwd","href":"file:///etc/passwd"}
["ws://h"] {"protocol":"ws:","slashes":true,"auth":null,"host":"h","port":null,"hostname":"h","hash":null,"search":null,"query":null,"pathname":"/","path":"/","href":"ws://h/"}
["http://a:b@c:d@e/f"] {"protocol":"http:","slashes":true,"auth":"a:b@c:d","host":"e","port":null,"hostname":"e","hash":null,"search":null,"query":null,"pathname":"/f","path":"/f","href":"http://a:b%40c:d@e/f"}
["git+ssh://git@github.com:npm/npm"] {"protocol":"git+ssh:","slashes":true,"auth":"git","host":"github.com","port":null,"hostname":"github.com","hash":null,"search":null,"query":null,"pathname":"/:npm/npm","path":"/:npm/npm","href":"git+ssh://git@github.com/:npm/npm"}
["http://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/x"] {"protocol":"http:","slashes":true,"auth":null,"host":"","port":null,"hostname":"","hash":null,"search":null,"query":null,"pathname":"/x","path":"/x","href":"http:///x"}
true /a TypeError ERR_INVALID_ARG_TYPE: The "url" argument must be of type string. Received type number (5) URIError undefined: URI malformed
"http://[::1]:8/a%3Fb%23c?q%231#h"
"https://u:p:q@h.com?a=1&a=2&b=x%20y"
"mailto:x@y"
"hp"
"http://a.com/b?c#d"
"http://u:p@h.com/p?q#f"
"http://münchen.de/p" TypeError ERR_INVALID_ARG_TYPE: The "urlObject" argument must be one of type object or string. Received type number (5)
/one/two/three + four = /one/two/four
http://example.com/ + /one = http://example.com/one
http://example.com/one + /two = http://example.com/two
/a/b + ../c = /c
/a/b + ../../../../c = /c
http://a/b/c/d;p?q + g;x?y#s = http://a/b/c/g;x?y#s
http://a/b/c/d;p?q + ../../../g = http://a/g
http://a/b/c/d;p?q + ?y = http://a/b/c/d;p?y
http://a/b/c/d;p?q + //g = http://g/
mailto:a@b.com + c@d.com = mailto:c@d.com
http://a/b + https:c = https://c/
http://a/b + https:/c/d = https://c/d
http://x/ + ftp://y/z = ftp://y/z
http://a/c c
{"(null proto)":{"protocol":"https:","hostname":"::1","hash":"#h","search":"?q","pathname":"/p","path":"/p?q","href":"https://a:b%20c@[::1]:8080/p?q#h","port":8080,"auth":"a:b c"}} {"(null proto)":{"protocol":"http:","hostname":"h","hash":"","search":"","pathname":"/","path":"/","href":"http://h/"}}
xn--espaol-zwa.com true español.com false true true
/a b file:///a%20b%23
{"(null proto)":{"a":["1","3"],"b":"2","c":"","":"e","f":"g=h"}}
{"(null proto)":{"a b":"c d","%zz":"A"}}
{"(null proto)":{"a":"1","b":"2"}}
{"(null proto)":{"a":"1","b":"2"}}
{"(null proto)":{"a":"%41"}}
{"(null proto)":{}}
{"(null proto)":{}}
a=1&a=2&b=x%20y&c=&d=true&e=&f=&g=10
a:1;b:2
%C3%A9=%F0%9F%98%80
A=B

a%20b%26%C3%A9 a b%zz+ A%zz  true true URIError ERR_INVALID_URI: URI malformed
EOF2
check_kiv url 0 "$(cat want.txt)" "DEP0170" run url.js

exit $((failures > 0))
