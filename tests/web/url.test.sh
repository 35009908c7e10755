# URL and URLSearchParams: the shared URL test data (every parse case and every setter case), then
# the error texts, statics, origins, the setters' guards, linked search parameters and the
# parameters' own operations, toJSON among them.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > data.js <<'EOF2'
// Every case of the URL test data and the setters data.
const data = require(process.argv[2] + "/urltestdata.json");
const setters = require(process.argv[2] + "/setters_tests.json");
let pass = 0, fail = 0; const fails = [];
const keys = ["href", "origin", "protocol", "username", "password", "host", "hostname", "port", "pathname", "search", "hash"];
for (const t of data) {
  if (typeof t === "string") continue;
  let u = null, err = null;
  try { u = t.base === null ? new URL(t.input) : new URL(t.input, t.base); } catch (e) { err = e; }
  if (t.failure) { if (err) pass++; else { fail++; fails.push("should fail: " + t.input); } continue; }
  if (err) { fail++; fails.push("threw: " + t.input + " " + t.base); continue; }
  const bad = keys.filter((k) => k in t && u[k] !== t[k]);
  if (bad.length) { fail++; fails.push(t.input + " " + bad.map((k) => k + "=" + JSON.stringify(u[k]) + " want " + JSON.stringify(t[k])).join(" ")); } else pass++;
}
let spass = 0, sfail = 0;
for (const setter of Object.keys(setters)) {
  if (setter === "comment") continue;
  for (const t of setters[setter]) {
    const u = new URL(t.href); u[setter] = t.new_value;
    const bad = Object.keys(t.expected).filter((k) => u[k] !== t.expected[k]);
    if (bad.length) { sfail++; fails.push(setter + " " + t.href + " <- " + JSON.stringify(t.new_value) + ": " + bad.map((k) => k + "=" + JSON.stringify(u[k]) + " want " + JSON.stringify(t.expected[k])).join(" ")); } else spass++;
  }
}
console.log(fails.slice(0, 5).join("\n"));
console.log(`urltestdata ${pass} passed, ${fail} failed; setters ${spass} passed, ${sfail} failed`);
EOF2
check_kiv data 0 "
urltestdata 877 passed, 0 failed; setters 278 passed, 0 failed" "" run data.js "${KIV_FIXTURES_DIR:?}/wpt-url"

# The host test data (toascii.json), three subtests per case as WPT runs them: the constructor and
# the host and hostname setters. Seven inputs need a newer IDNA table than the ICU (72, Unicode
# 15.0) the engine's URL parser uses; each is listed with the result that table gives.
cat > toascii.js <<'EOF'
const tests = require(process.argv[2] + "/toascii.json");
// input -> the host ICU 72 gives (null: a failure); the data's host is the later table's.
const icu72 = new Map([
  ["look\u180eout.net", null], // U+180E is disallowed there, ignored in the later table
  ["look\u206bout.net", null], // U+206B likewise
  ["\u04c0.com", null], // U+04C0 is disallowed there, mapped to U+04CF later
  ["\u{2f868}.com", null], // U+2F868 is disallowed there, mapped to U+36FC later
  ["\u2183.com", null], // U+2183 is disallowed there, mapped to U+2184 later
  ["\u1e9e.com", "ss.com"], // U+1E9E maps to "ss" there; later a deviation kept as U+00DF
  ["\u1e9e.foo.com", "ss.foo.com"],
]);
let pass = 0, known = 0; const fails = [];
const parse = (host) => { try { const u = new URL("https://" + host + "/x"); return u.host === u.hostname && u.pathname === "/x" && u.href === "https://" + u.host + "/x" ? u.host : "inconsistent " + u.href; } catch (e) { return e instanceof TypeError ? null : "threw " + e; } };
const set = (name, host) => { const u = new URL("https://x/x"); u[name] = host; return u[name]; };
for (const t of tests) {
  if (typeof t === "string") continue;
  const runs = [["URL", parse(t.input), t.output], ["host", set("host", t.input), t.output ?? "x"], ["hostname", set("hostname", t.input), t.output ?? "x"]];
  for (const [how, got, want] of runs) {
    if (got === want) { pass++; continue; }
    const old = icu72.has(t.input) ? icu72.get(t.input) : undefined;
    if (old !== undefined && got === (how === "URL" ? old : old ?? "x")) { known++; continue; }
    fails.push(JSON.stringify(t.input) + " " + how + ": " + JSON.stringify(got) + " want " + JSON.stringify(want));
  }
}
console.log(fails.join("\n"));
console.log(`toascii ${pass} passed, ${known} known ICU 72 differences, ${fails.length} failed`);
EOF
check_kiv toascii 0 "
toascii 240 passed, 21 known ICU 72 differences, 0 failed" "" run toascii.js "${KIV_FIXTURES_DIR:?}/wpt-url"

cat > edge.js <<'EOF2'
const log = (...a) => console.log(a.map(String).join(" "));
for (const [a, b] of [["foo"], ["a", "not a url"], ["https://x.org", "nope"], ["http://u@", undefined], ["https://x.org", ""], ["https://x.org", null]]) {
  try { log(new URL(a, b).href); } catch (e) { log(e.name, e.code, e.message, e.input, e.base, String(e)); }
}
try { new URL(); } catch (e) { log(e.name, e.code); }
// A failure's input is the text as given: padding and a lone surrogate's replacement included.
log(["  http://[::1\t", "\u00e9:x \n", "\ud800x:y", "http://x:99999"].map((a) => { try { return new URL(a).href; } catch (e) { return JSON.stringify(e.input); } }).join(" "));
log(URL.canParse("x"), URL.parse("x"), URL.canParse("https://x.org", ""), URL.parse("https://x.org", ""), URL.parse("/p", "https://a.b").href);
log(new URL("blob:https://a.b:81/x").origin, new URL("blob:ftp://h/x").origin, new URL("file:///x").origin, new URL("data:,x").origin, new URL("https://u:p@h.org/").origin);
const u = new URL("https://user:pw@example.com:8080/a/b?x=1#frag");
const s = u.searchParams;
log(s === u.searchParams, s.get("x"));
s.append("z", "3 4"); log(u.search, u.href);
u.search = "?q=a+b"; log(s.get("q"), s.size);
s.delete("q"); log(u.href);
try { u.href = "nope"; } catch (e) { log(e.code, e.message, u.href); }
u.href = "http://h.org/?k=v"; log(s.get("k"));
u.host = ":1"; u.host = "a:b:c"; log(u.host);
u.host = "[::1]"; log(u.host); u.host = "h.org:80"; log(u.host); u.host = "h.org:8080x"; log(u.host); u.host = ""; log(u.host);
u.port = "81abc"; log(u.port); u.port = "99999"; log(u.port); u.port = "x"; log(u.port); u.port = "80"; log(JSON.stringify(u.port)); u.port = "82"; u.port = ""; log(u.host);
u.username = "me"; log(u.href); const f = new URL("file:///p"); f.username = "me"; f.port = "1"; f.host = ""; log(f.href);
u.hash = "#"; log(u.href, JSON.stringify(u.hash)); u.search = "a#b"; log(u.href); u.search = ""; log(u.href);
u.protocol = "https"; u.pathname = "/p q"; log(u.href);
log(new URL("javascript:alert(1)").protocol, new URL("http://münchen.de/").host, new URL("http://[::1]:80/").host);
const p = new URLSearchParams("??a=1&b=2&a=3"); log([...p.keys()].join());
const t = new URLSearchParams("a=1&b=2&a=3&a=4"); t.set("a", "x"); log(t.toString());
t.append("a", "y"); t.delete("a", "y"); log(t.toString(), t.has("a", "z"), t.has("b"));
log(new URLSearchParams({ k: "v", n: 1 }).toString(), new URLSearchParams([["a", "b"], ["c", "d"]]).toString(), new URLSearchParams(t).toString());
try { new URLSearchParams([["a"]]); } catch (e) { log(e.name); }
const q = new URLSearchParams("z=1&a=2&\uD83D\uDE00=3&\uFFFD=4"); q.sort(); log(q.toString());
const live = new URLSearchParams("a=1&b=2"); const it = live.keys(); log(it.next().value); live.append("c", "3"); log([...it].join(), Object.prototype.toString.call(it));
log(JSON.stringify({ u: new URL("http://a.b/") }), String(new URL("http://a.b/c")), new URLSearchParams("a=\uD800").get("a") === "\uFFFD");
class MyURL extends URL {} log(new MyURL("http://x.y/") instanceof URL, new MyURL("http://x.y/") instanceof MyURL);
try { URL.prototype.href; } catch (e) { log(e.name); }
EOF2
check_run edge 0 "TypeError ERR_INVALID_URL Invalid URL foo undefined TypeError: Invalid URL
TypeError ERR_INVALID_URL Invalid URL a not a url TypeError: Invalid URL
TypeError ERR_INVALID_URL Invalid URL https://x.org nope TypeError: Invalid URL
TypeError ERR_INVALID_URL Invalid URL http://u@ undefined TypeError: Invalid URL
TypeError ERR_INVALID_URL Invalid URL https://x.org  TypeError: Invalid URL
TypeError ERR_INVALID_URL Invalid URL https://x.org null TypeError: Invalid URL
TypeError ERR_MISSING_ARGS
\"  http://[::1\\t\" \"é:x \\n\" \"�x:y\" \"http://x:99999\"
false null false null https://a.b/p
https://a.b:81 null null null https://h.org
true 1
?x=1&z=3+4 https://user:pw@example.com:8080/a/b?x=1&z=3+4#frag
a b 1
https://user:pw@example.com:8080/a/b#frag
ERR_INVALID_URL Invalid URL https://user:pw@example.com:8080/a/b#frag
v
h.org
[::1]
h.org
h.org:8080
h.org:8080
81
81
81
\"\"
h.org
http://me@h.org/?k=v
file:///p
http://me@h.org/?k=v# \"\"
http://me@h.org/?a%23b#
http://me@h.org/#
https://me@h.org/p%20q#
javascript: xn--mnchen-3ya.de [::1]
?a,b,a
a=x&b=2
a=x&b=2 false true
k=v&n=1 a=b&c=d a=x&b=2
TypeError
a=2&z=1&%F0%9F%98%80=3&%EF%BF%BD=4
a
b,c [object URLSearchParams Iterator]
{\"u\":\"http://a.b/\"} http://a.b/c true
true true
TypeError" "" edge.js

# util.inspect shows a URL with every component and names the fetch classes' views as node does;
# console.log lays them out itself, and past the depth nothing throws.
cat > inspect.js <<'EOF2'
const { inspect } = require("util");
const one = { breakLength: Infinity };
const u = new URL("https://u:p@h.test:8/a?x=1&y=2#f");
const cases = [
  ["url", u, one],
  ["subclass", new (class MyURL extends URL {})("http://s/"), one],
  ["nested", { a: { b: new URL("http://n/?q=1") } }, one],
  ["past depth", { a: { b: { c: u } } }, one],
  ["depth 0", [u], { depth: 0 }],
  ["params", new URLSearchParams("a=1&b=2"), one],
  ["params deep", { a: { b: new URLSearchParams("k=v") } }, one],
  ["entries deep", { a: { b: new URLSearchParams("k=v").entries() } }, one],
  ["headers", new Headers({ a: "1" }), one],
  ["response", new Response(null, { status: 201 }), one],
  ["blob deep", { a: { b: new Blob(["xy"]) } }, one],
];
for (const [label, value, options] of cases) console.log(label, inspect(value, options));
console.log(String(u[Symbol.for("nodejs.util.inspect.custom")](-1, {}) === u));
try { new URLSearchParams("a=1")[Symbol.for("nodejs.util.inspect.custom")](-1, {}, inspect); } catch (e) { console.log(e.name); }
console.log({ a: { b: { u: new URL("http://c/?k=v"), p: new URLSearchParams("k=v"), i: new URLSearchParams("k=v").keys() } } });
EOF2
expected=$(cat <<'EOF2'
url URL { href: 'https://u:p@h.test:8/a?x=1&y=2#f', origin: 'https://h.test:8', protocol: 'https:', username: 'u', password: 'p', host: 'h.test:8', hostname: 'h.test', port: '8', pathname: '/a', search: '?x=1&y=2', searchParams: URLSearchParams { 'x' => '1', 'y' => '2' }, hash: '#f' }
subclass MyURL { href: 'http://s/', origin: 'http://s', protocol: 'http:', username: '', password: '', host: 's', hostname: 's', port: '', pathname: '/', search: '', searchParams: URLSearchParams {}, hash: '' }
nested { a: { b: URL { href: 'http://n/?q=1', origin: 'http://n', protocol: 'http:', username: '', password: '', host: 'n', hostname: 'n', port: '', pathname: '/', search: '?q=1', searchParams: URLSearchParams { 'q' => '1' }, hash: '' } } }
past depth { a: { b: { c: URL {} } } }
depth 0 [ URL {} ]
params URLSearchParams { 'a' => '1', 'b' => '2' }
params deep { a: { b: URLSearchParams { 'k' => 'v' } } }
entries deep { a: { b: URLSearchParams Iterator { [Array] } } }
headers Headers { a: '1' }
response Response { status: 201, statusText: '', headers: Headers {}, body: null, bodyUsed: false, ok: true, redirected: false, type: 'default', url: '' }
blob deep { a: { b: Blob { size: 2, type: '' } } }
true
TypeError
{
  a: {
    b: {
      u: [URL ...],
      p: URLSearchParams { "k" => "v" },
      i: URLSearchParams Iterator { "k" },
    },
  },
}
EOF2
)
check_run inspect 0 "$expected" "" inspect.js

# URLSearchParams.toJSON: a name seen once gives its value, one seen again the array of its values
# in order; index-like names first, as objects order them; the tag is URLSearchParams.
cat > params_json.js <<'EOF2'
const show = (q) => { const o = new URLSearchParams(q).toJSON(); return JSON.stringify(o) + " " + Object.prototype.toString.call(o) + " " + Object.keys(o).join(","); };
console.log(show("a=1&b=2&a=3"));
console.log(show("a=1&a=2&a=3"));
console.log(show("2=x&1=y&b=z"));
console.log(show(""), URLSearchParams.prototype.toJSON.length, JSON.stringify({ q: new URLSearchParams("x=1&x=2") }));
try { URLSearchParams.prototype.toJSON.call({}); } catch (e) { console.log(e.name, e.code); }
EOF2
check_run params_json 0 '{"a":["1","3"],"b":"2"} [object URLSearchParams] a,b
{"a":["1","2","3"]} [object URLSearchParams] a
{"1":"y","2":"x","b":"z"} [object URLSearchParams] 1,2,b
{} [object URLSearchParams]  0 {"q":{"x":["1","2"]}}
TypeError ERR_INVALID_THIS' "" params_json.js
# get, getAll and has keep the strings they hand out; every change to the pairs shows in the next
# read, and every form of name argument converts as before.
cat > params_reads.js <<'EOF2'
// Reads repeated across every kind of change: a value read again after a change is the new one.
const p = new URL("https://h/?name=first&other=xy&name=second&long=" + "v".repeat(40)).searchParams;
const read = () => [p.get("name"), p.getAll("name").join("|"), p.has("name"), p.has("name", "second"), p.get("long").length].join(",");
const steps = [
  ["parsed", () => {}],
  ["set", () => p.set("name", "third")],
  ["append", () => p.append("name", "fourth")],
  ["sort", () => { p.delete("name"); p.append("name", "zz"); p.append("name", "aa"); p.append("a", "b"); p.sort(); }],
  ["delete value", () => p.delete("name", "zz")],
  ["own search", () => { const u = new URL("https://h/?name=sixth&name=second&long=w"); const s = u.searchParams; s.get("name"); u.search = "?name=seventh&long=" + "w".repeat(9); console.log("linked", s.get("name"), s.get("long").length); }],
  ["garbage", () => { for (let i = 0; i < 200000; i++) ({ i, s: "x" + i }); }],
];
for (const [name, change] of steps) { change(); console.log(name, read(), read() === read()); }
// Name arguments in every form: ropes, numbers, objects, lone surrogates, nothing.
const q = new URLSearchParams("ab=1&12=2&%EF%BF%BD=3&\u00e9=4&ab=5&%E4%B8%AD=6");
const rope = ["a", "b"].join("");
const forms = [["rope", "a" + String.fromCharCode(98)], ["join", rope], ["number", 12], ["object", { toString: () => "ab" }],
  ["lone", "\uD800"], ["latin1", "\u00e9"], ["wide", "\u4e2d"], ["missing", "zz"], ["undefined", undefined]];
for (const [label, arg] of forms) console.log(label, q.get(arg), q.getAll(arg).join("|"), q.has(arg));
try { q.get(); } catch (e) { console.log(e.code); }
try { q.has(Symbol()); } catch (e) { console.log(e.name); }
EOF2
check_run params_reads 0 'parsed first,first|second,true,true,40 true
set third,third,true,false,40 true
append third,third|fourth,true,false,40 true
sort zz,zz|aa,true,false,40 true
delete value aa,aa,true,false,40 true
linked seventh 9
own search aa,aa,true,false,40 true
garbage aa,aa,true,false,40 true
rope 1 1|5 true
join 1 1|5 true
number 2 2 true
object 1 1|5 true
lone 3 3 true
latin1 4 4 true
wide 6 6 true
missing null  false
undefined null  false
ERR_MISSING_ARGS
TypeError' "" params_reads.js
# The query split into pairs: shared parts and decoded parts give what the full decoder gives.
cat > params_split.js <<'EOF2'
// Each query split into its pairs, read from a URL (a fragment after it) and from the constructor:
// plain parts, escapes, '+', empty parts, '=' in values, Latin-1 and wide text.
const queries = ["a=1&b=2", "a=b=c&=x&y=", "&&a&&b=&", "a+b=c+d&%41=%zz&%E4%B8%AD=%F0%9F", "q=item7&page=7&sort=desc",
  "\u00e9=\u00e8&k", "\u4e2d=\uD83D\uDE00&x=%2B", "=", "&", "%", "+=+"];
for (const text of queries) {
  const fromUrl = JSON.stringify([...new URL("https://h/p?" + text + "#f=1&g").searchParams]);
  const fromText = JSON.stringify([...new URLSearchParams(text)]);
  console.log(fromUrl === fromText ? fromUrl : fromUrl + " != " + fromText);
}
const u = new URL("https://h/?a=1&b=2#x"); const s = u.searchParams;
u.search = "c=3&d"; u.hash = "e=5"; console.log(JSON.stringify([...s]), s.get("c"), s.get("d"));
EOF2
check_run params_split 0 '[["a","1"],["b","2"]]
[["a","b=c"],["","x"],["y",""]]
[["a",""],["b",""]]
[["a b","c d"],["A","%zz"],["中","�"]]
[["q","item7"],["page","7"],["sort","desc"]]
[["é","è"],["k",""]]
[["中","😀"],["x","+"]]
[["",""]]
[]
[["%",""]]
[[" "," "]]
[["c","3"],["d",""]] 3 ' "" params_split.js
# get() and the searchParams getter once compiled by the optimising tiers.
cat > params_hot.js <<'EOF2'
// get() from loops the optimising tiers have compiled, which call it without a call frame once
// they have checked the receiver's class and the argument's type: every other receiver, argument
// and change between calls still reads as the plain call does.
const u = new URL("https://h/?q=one&page=2&kkk=long");
const p = u.searchParams;
const read = (params, name) => params.get(name);
const get = URLSearchParams.prototype.get;
const readWith = (self, name) => get.call(self, name);
for (let i = 0; i < 300000; i++) { read(p, i & 1 ? "q" : "page"); readWith(p, "kkk"); }
const fail = (body) => { try { return body(); } catch (e) { return e.code || e.name; } };
const cases = [
  ["string", () => read(p, "q")],
  ["missing", () => read(p, "zz")],
  ["rope", () => read(p, "kk" + String.fromCharCode(107))],
  ["wide", () => read(new URLSearchParams("\u4e2d=w"), "\u4e2d")],
  ["lone", () => read(new URLSearchParams("%EF%BF%BD=r"), "\uD800")],
  ["number", () => read(new URLSearchParams("12=n"), 12)],
  ["no name", () => fail(() => p.get())],
  ["two names", () => p.get("q", "page")],
  ["after set", () => { p.set("q", "two"); return read(p, "q"); }],
  ["after search", () => { u.search = "q=three"; return read(p, "q"); }],
  ["object", () => fail(() => readWith({}, "q"))],
  ["url", () => fail(() => readWith(u, "q"))],
  ["subclass", () => readWith(new (class extends URLSearchParams {})("q=sub"), "q")],
];
for (const [label, body] of cases) console.log(label, body(), body());
const counts = {};
for (let i = 0; i < 100000; i++) { const v = read(p, i % 1000 === 999 ? 12 : "q"); counts[v] = (counts[v] || 0) + 1; }
console.log("mixed", JSON.stringify(counts));
// The searchParams getter from a compiled loop: one object per URL, frozen URLs and subclasses
// included, and the receiver check for anything else.
const getter = Object.getOwnPropertyDescriptor(URL.prototype, "searchParams").get;
const urls = [u, Object.freeze(new URL("https://h/?f=1")), new (class extends URL {})("https://h/?s=1")];
const seen = urls.map((url) => url.searchParams);
let same = 0;
for (let i = 0; i < 300000; i++) if (urls[i % 3].searchParams === seen[i % 3]) same++;
console.log("getter", same, urls.map((url) => [...url.searchParams.keys()]).join(), fail(() => getter.call(new Proxy(u, {}))), fail(() => getter.call(p)));
EOF2
check_run params_hot 0 'string one one
missing null null
rope long long
wide w w
lone r r
number n n
no name ERR_MISSING_ARGS ERR_MISSING_ARGS
two names one one
after set two two
after search three three
object ERR_INVALID_THIS ERR_INVALID_THIS
url ERR_INVALID_THIS ERR_INVALID_THIS
subclass sub sub
mixed {"three":99900,"null":100}
getter 300000 q,f,s TypeError TypeError' "" params_hot.js
# get() over the names kept packed in the object and over the pairs after them, across changes.
cat > params_front.js <<'EOF2'
// get() over the first pairs, whose names the parameters keep packed in the object, and over the
// pairs after them: every name and change gives what a walk over the pairs gives.
const wide = (text) => ("\u4e2d" + text).slice(1);
const long = "n".repeat(300);
const query = ["abcdefg=7", "abcdefgh=8", "abcdefgi=8b", "=empty", "abcdefg=dup", "q=late", long + "=300", long + "x=301"].join("&");
const names = ["abcdefg", "abcdefgh", "abcdefgi", "abcdefgj", "abcdef", "", "q", "zz", long, long + "x", long + "y",
  wide("abcdefgh"), wide("q"), wide(""), "\u00e9", "\u4e2d"];
const walk = (p, name) => { for (const [k, v] of p) if (k === name) return v; return null; };
const read = (p, name) => p.get(name);
const check = (label, p) => {
  const bad = [];
  for (let round = 0; round < 3; round++)
    for (const name of names) if (read(p, name) !== walk(p, name)) bad.push(name.length + ":" + read(p, name));
  console.log(label, bad.length ? bad.join(",") : "same", names.slice(0, 8).map((n) => read(p, n)).join("|"));
};
const u = new URL("https://h/?" + query);
const p = u.searchParams;
for (let i = 0; i < 200000; i++) read(p, i & 1 ? "q" : "abcdefgh");
const steps = [
  ["parsed", () => {}],
  ["set front", () => p.set("abcdefgh", "set")],
  ["set later", () => p.set("q", "q2")],
  ["prepend by sort", () => p.sort()],
  ["delete front", () => p.delete("")],
  ["append", () => p.append("\u00e9", "e")],
  ["url search", () => { u.search = "?\u4e2d=w&abcdefg=s&%C3%A9=d"; }],
  ["constructor", () => {}],
];
for (const [label, change] of steps) { change(); check(label, label === "constructor" ? new URLSearchParams(query) : p); }
EOF2
check_run params_front 0 'parsed same 7|8|8b|||empty|late|
set front same 7|set|8b|||empty|late|
set later same 7|set|8b|||empty|q2|
prepend by sort same 7|set|8b|||empty|q2|
delete front same 7|set|8b||||q2|
append same 7|set|8b||||q2|
url search same s|||||||
constructor same 7|8|8b|||empty|late|' "" params_front.js
# A URL's parameters are read from its query only when first used, the first lookup in place.
cat > params_first.js <<'EOF2'
// The first get/has of a URL's parameters reads its query in place; every later read, and every
// change on either side, must give what the split pairs give.
const queries = ["a=1&b=2&a=3", "a+b=c+d&%61=x&a%20b=y", "=v&&b&c=", "n=%zz&n=%41", "k=\u00e9&\u00e8=1", "x=+&y=%2B&z=%", "#", ""];
const names = ["a", "a b", "b", "", "c", "n", "k", "\u00e8", "x", "y", "z", "zz"];
const rows = [];
for (const query of queries) {
  const expected = new URLSearchParams(query);
  for (const name of names) {
    const fresh = () => new URL("https://h/p?" + query + "#a=9").searchParams;
    const first = [fresh().get(name), fresh().has(name), fresh().has(name, expected.get(name) ?? "-")];
    const p = fresh(); p.get("unused");
    const later = [p.get(name), p.has(name), p.has(name, expected.get(name) ?? "-")];
    const want = [expected.get(name), expected.has(name), expected.has(name, expected.get(name) ?? "-")];
    if (JSON.stringify(first) !== JSON.stringify(want) || JSON.stringify(later) !== JSON.stringify(want))
      rows.push(JSON.stringify([query, name, first, later, want]));
  }
}
console.log("reads", rows.length ? rows.join("\n") : "same");
// The link both ways while the pairs are still unread, after a first in-place read, and after a
// change from the parameters' side.
const u = new URL("https://h/?a=1&b=2");
const s = u.searchParams;
const steps = [
  ["search before use", () => { u.search = "?c=3"; return s.get("c"); }],
  ["in-place then search", () => { s.get("c"); u.search = "d=4"; return s.get("d") + s.get("c"); }],
  ["href", () => { u.href = "https://h/x?e=5&e=6"; return s.getAll("e").join(); }],
  ["append shows in url", () => { s.append("f", "a b"); return u.search; }],
  ["pathname keeps pairs", () => { u.pathname = "/y"; return [...s].join(";"); }],
  ["hash keeps pairs", () => { u.hash = "g=1"; return s.get("g") + " " + s.size; }],
  ["delete all", () => { s.delete("e"); s.delete("f"); return u.href; }],
  ["search again", () => { u.search = "h=%41+"; return s.get("h") + "|" + s.toString(); }],
];
for (const [label, step] of steps) console.log(label, step());
EOF2
check_run params_first 0 'reads same
search before use 3
in-place then search 4null
href 5,6
append shows in url ?e=5&e=6&f=a+b
pathname keeps pairs e,5;e,6;f,a b
hash keeps pairs null 3
delete all https://h/y#g=1
search again A |h=A+' "" params_first.js
# Reads by index from a URL whose query is unread hand out parts of its href, live across changes.
cat > params_by_index.js <<'EOF2'
// Reading by index (size, iterators, forEach) from a URL whose query is still unread, then every
// other read and change; an iterator and forEach stay live across changes on either side.
const queries = ["a=1&b=2&a=3", "a+b=c+d&%61=x&a%20b=y", "=v&&b&c=", "n=%zz&n=%41", "k=\u00e9&\u00e8=1", "x=+&y=%2B&z=%", ""];
for (const query of queries) {
  const u = () => new URL("https://h/p?" + query + "#a=9");
  const forEach = []; u().searchParams.forEach((v, k) => forEach.push(k + ":" + v));
  const p = u().searchParams; const size = p.size; const keys = [...p.keys()].join(); p.append("z", "9");
  console.log(JSON.stringify([u().searchParams.size, [...u().searchParams], [...u().searchParams.values()], forEach, size, keys, p.toString()]));
}
const url = new URL("https://h/?a=1&b=2&c=3");
const it = url.searchParams.entries();
const seen = [JSON.stringify(it.next().value)];
url.search = "x=7&y=8&z=9";
seen.push(JSON.stringify(it.next().value));
url.searchParams.delete("z");
seen.push(JSON.stringify(it.next()));
console.log(seen.join(" "));
const v = new URL("https://h/?a=1&b=2&c=3");
const calls = [];
v.searchParams.forEach((value, name, params) => { calls.push(name + value); if (name === "a") v.search = "?d=4&e=5&f=6"; });
console.log(calls.join(), v.searchParams.size, v.href);
// A wide (16-bit) ASCII href is read through the split pairs.
const text = "\u4e2dhttps://h/?a=1&b=%41&c".slice(1);
const w = new URL(text);
console.log(w.searchParams.get("b"), w.searchParams.get("a"), [...new URL(text).searchParams].join(";"), new URL(text).searchParams.size, new URL(text).searchParams.has("c"));
EOF2
check_run params_by_index 0 '[3,[["a","1"],["b","2"],["a","3"]],["1","2","3"],["a:1","b:2","a:3"],3,"a,b,a","a=1&b=2&a=3&z=9"]
[3,[["a b","c d"],["a","x"],["a b","y"]],["c d","x","y"],["a b:c d","a:x","a b:y"],3,"a b,a,a b","a+b=c+d&a=x&a+b=y&z=9"]
[3,[["","v"],["b",""],["c",""]],["v","",""],[":v","b:","c:"],3,",b,c","=v&b=&c=&z=9"]
[2,[["n","%zz"],["n","A"]],["%zz","A"],["n:%zz","n:A"],2,"n,n","n=%25zz&n=A&z=9"]
[2,[["k","é"],["è","1"]],["é","1"],["k:é","è:1"],2,"k,è","k=%C3%A9&%C3%A8=1&z=9"]
[3,[["x"," "],["y","+"],["z","%"]],[" ","+","%"],["x: ","y:+","z:%"],3,"x,y,z","x=+&y=%2B&z=%25&z=9"]
[0,[],[],[],0,"","z=9"]
["a","1"] ["y","8"] {"done":true}
a1,e5,f6 3 https://h/?d=4&e=5&f=6
A 1 a,1;b,A;c, 3 true' "" params_by_index.js
cat > params_iterator_protocol.js <<'EOF2'
// The iterators' next() as a for-of and a caller by hand see it: the result's keys, done staying
// done after the list grows, next() of one iterator on another, a receiver that is no iterator.
const p = new URLSearchParams("a=1&b=2");
const it = p.keys();
const next = it.next;
const first = it.next();
console.log(next.name, next.length, Object.keys(first).join(), JSON.stringify(first), Object.getPrototypeOf(first) === Object.prototype);
const other = p.values();
console.log(JSON.stringify([next.call(other), it.next(), it.next()]));
p.append("c", "3");
console.log(JSON.stringify([it.next(), other.next(), other.next()]), require("util").inspect(p.entries()));
for (const receiver of [undefined, {}, p, new URL("https://h/?a=1")]) {
  try { next.call(receiver); console.log("no throw"); } catch (e) { console.log(e.name, e.code, e.message); }
}
const seen = [];
for (const [k, v] of new URL("https://h/?x=1&y=%41&x").searchParams) { seen.push(k + "=" + v); if (seen.length > 9) break; }
for (const k of new URL("https://h/?x=1&y=2").searchParams.keys()) seen.push(k);
for (const v of new URLSearchParams("q=+").values()) seen.push(JSON.stringify(v));
console.log(seen.join(" "));
EOF2
check_run params_iterator_protocol 0 'next 0 value,done {"value":"a","done":false} true
[{"value":"1","done":false},{"value":"b","done":false},{"done":true}]
[{"value":"c","done":false},{"value":"2","done":false},{"value":"3","done":false}] URLSearchParams Iterator { [ '\''a'\'', '\''1'\'' ], [ '\''b'\'', '\''2'\'' ], [ '\''c'\'', '\''3'\'' ] }
TypeError ERR_INVALID_THIS Value of "this" must be of type URLSearchParamsIterator
TypeError ERR_INVALID_THIS Value of "this" must be of type URLSearchParamsIterator
TypeError ERR_INVALID_THIS Value of "this" must be of type URLSearchParamsIterator
TypeError ERR_INVALID_THIS Value of "this" must be of type URLSearchParamsIterator
x=1 y=A x= x y " "' "" params_iterator_protocol.js
# Iterators keep stepping by index over the changed list after any change, linked or not; each step's
# pair is its own.
cat > params_iterator_changes.js <<'EOF'
// Each change to the parameters in the middle of an iteration, on a URL's parameters and on
// parameters of their own: the iterator goes on over the changed list by index.
const changes = {
  append: (p) => p.append("n", "9"),
  set: (p) => p.set("a", "7"),
  delete: (p) => p.delete("b"),
  sort: (p) => p.sort(),
  search: (p, u) => u ? (u.search = "?z=1&y=2&x=3") : p.append("s", "s"),
  href: (p, u) => u ? (u.href = "https://h/?q=5") : p.set("b", "h"),
};
for (const [name, change] of Object.entries(changes)) {
  for (const linked of [true, false]) {
    const u = linked ? new URL("https://h/?b=2&a=1&b=3") : null;
    const p = linked ? u.searchParams : new URLSearchParams("b=2&a=1&b=3");
    const seen = [];
    const entries = p.entries(), keys = p.keys(), values = p.values();
    seen.push(entries.next().value.join("="), keys.next().value, values.next().value);
    change(p, u);
    for (const pair of entries) seen.push(pair.join("="));
    for (const key of keys) seen.push(key);
    for (const value of values) seen.push(value);
    console.log(name, linked, seen.join(" "));
  }
}
// Each step hands out a pair of its own; an iterator made before the first step and one made after
// every step share nothing that a script can change.
const p = new URLSearchParams("a=1&b=2");
const first = [...p];
first[0][0] = "changed";
first[0].push("more");
const again = p.entries();
const pair = again.next().value;
pair[1] = "x";
console.log(JSON.stringify([first, [...p], pair, again.next().value, [...p.entries()].length]));
// Many iterators over many parameter objects, with collections on the way.
let total = 0;
for (let i = 0; i < 30000; i++) {
  const q = new URL("https://h/?k" + i + "=v" + (i % 13) + "&x=" + i).searchParams;
  for (const [k, v] of q) total += k.length + v.length;
  if (i % 5 === 0) q.append("y", "1");
  for (const v of q.values()) total += v.length;
}
console.log(total);
EOF
check_run params_iterator_changes 0 'append true b=2 b 2 a=1 b=3 n=9 a b n 1 3 9
append false b=2 b 2 a=1 b=3 n=9 a b n 1 3 9
set true b=2 b 2 a=7 b=3 a b 7 3
set false b=2 b 2 a=7 b=3 a b 7 3
delete true b=2 b 2
delete false b=2 b 2
sort true b=2 b 2 b=2 b=3 b b 2 3
sort false b=2 b 2 b=2 b=3 b b 2 3
search true b=2 b 2 y=2 x=3 y x 2 3
search false b=2 b 2 a=1 b=3 s=s a b s 1 3 s
href true b=2 b 2
href false b=2 b 2 a=1 a 1
[[["changed","1","more"],["b","2"]],[["a","1"],["b","2"]],["a","x"],["b","2"],2]
616512' "" params_iterator_changes.js

# A sequence whose items are not [name, value] pairs (an object without an iterator among them)
# fails with node's code, an own property, and the error reads with its code as node's does.
cat > params_tuples.js <<'EOF'
for (const init of [[["a"]], [1], [["a", "b", "c"]], ["ab"], [{}], [null]]) {
  try { new URLSearchParams(init); console.log("built"); } catch (e) { console.log(e.name, e.code, Object.keys(e).join(), e.message, "|", String(e)); }
}
EOF
check_run params_tuples 0 'TypeError ERR_INVALID_TUPLE code Each query pair must be an iterable [name, value] tuple | TypeError [ERR_INVALID_TUPLE]: Each query pair must be an iterable [name, value] tuple
TypeError ERR_INVALID_TUPLE code Each query pair must be an iterable [name, value] tuple | TypeError [ERR_INVALID_TUPLE]: Each query pair must be an iterable [name, value] tuple
TypeError ERR_INVALID_TUPLE code Each query pair must be an iterable [name, value] tuple | TypeError [ERR_INVALID_TUPLE]: Each query pair must be an iterable [name, value] tuple
TypeError ERR_INVALID_TUPLE code Each query pair must be an iterable [name, value] tuple | TypeError [ERR_INVALID_TUPLE]: Each query pair must be an iterable [name, value] tuple
TypeError ERR_INVALID_TUPLE code Each query pair must be an iterable [name, value] tuple | TypeError [ERR_INVALID_TUPLE]: Each query pair must be an iterable [name, value] tuple
TypeError ERR_INVALID_TUPLE code Each query pair must be an iterable [name, value] tuple | TypeError [ERR_INVALID_TUPLE]: Each query pair must be an iterable [name, value] tuple' "" params_tuples.js

# Deep equality reads a URL's href and a parameters object's pairs from the cell (no own keys
# hold them): Kiv.deepEquals, loose and strict.
cat > deep_equality.js <<'EOF'
const U = (t) => new URL(t), P = (t) => new URLSearchParams(t);
const cases = [
  [U("http://a"), U("http://b")], [U("http://a/"), U("http://a")], [{ u: U("http://a/x") }, { u: U("http://a/y") }],
  [U("http://a"), {}], [{}, U("http://a")], [U("http://a"), P("a=1")], [Object.create(URL.prototype), U("http://a")],
  [P("a=1"), P("a=2")], [P("a=1&b=2"), P("b=2&a=1")], [P("a=1"), P("a=1&a=2")], [P("a=1&a=2"), P("a=1&a=3")], [P("a=1&a=2"), P("a=1&a=2")], [P("a=1&b=1&a=2"), P("b=1&a=2&a=1")],
  [P(""), P("")], [P("a=1"), {}], [U("http://h/?q=1").searchParams, P("q=1")], [U("http://h/?q=1").searchParams, P("q=2")],
];
console.log(cases.map(([a, b]) => `${Kiv.deepEquals(a, b) ? 1 : 0}${Kiv.deepEquals(a, b, true) ? 1 : 0}`).join(" "));
EOF
check_run deep_equality 0 "00 11 00 00 00 00 00 00 11 00 00 11 00 11 00 11 00" "" deep_equality.js

# The test runner's toEqual and toStrictEqual take the same answer for URLs, nested or not, and
# still let an asymmetric matcher beside one match.
cat > url_equality.test.js <<'EOF'
import { test, expect } from "kiv:test";
test("URLs compare by href", () => {
  expect(new URL("http://a/x")).not.toEqual(new URL("http://a/y"));
  expect(new URL("http://a")).toEqual(new URL("http://a/"));
  expect({ u: new URL("http://a/x"), n: 1 }).not.toEqual({ u: new URL("http://a/y"), n: 1 });
  expect({ u: new URL("http://a/x"), n: 1 }).toEqual({ u: new URL("http://a/x"), n: expect.any(Number) });
  expect([new URL("file:///x")]).not.toStrictEqual([new URL("file:///y")]);
});
test("search parameters compare by their pairs", () => {
  expect(new URLSearchParams("a=1")).not.toEqual(new URLSearchParams("a=2"));
  expect(new URLSearchParams("a=1&b=2")).toStrictEqual(new URLSearchParams("b=2&a=1"));
});
EOF
out=$(timeout 60 "$KIV" test ./url_equality.test.js 2>&1)
case "$out" in *" 2 pass"*" 0 fail"*) ;; *) echo "url_equality.test.js:"; echo "$out"; failures=$((failures + 1)) ;; esac

exit $((failures > 0))
