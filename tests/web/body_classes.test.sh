# The Web body classes: Headers, Request, Response, FormData and the body reads. Outputs are node's
# where node follows the same rules.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# Headers: joining (Cookie with "; "), Set-Cookie values kept apart, count/getAll/getSetCookie, sorted
# iteration with Set-Cookie last and changes made while iterating, toJSON, trimming and name and value
# checks, the HeadersInit conversions and their errors, receivers, subclasses.
cat > headers.mjs <<'EOF2'
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const err = (e) => `${e.name}${e.code ? " " + e.code : ""}: ${e.message}`;
const attempt = (label, f) => { try { log(label, f()); } catch (e) { log(label, err(e)); } };
// Joining: ", " for repeats, "; " for Cookie, Set-Cookie values kept apart.
const h = new Headers([["a", "1"], ["A", "2"], ["Cookie", "x"], ["cookie", "y"]]);
log("joined", h.get("a"), h.get("cookie"));
const c = new Headers();
c.append("Set-Cookie", "s1"); c.append("set-cookie", "s2"); c.append("X-Other", "o");
log("cookies", c.count, c.getSetCookie(), c.getAll("SET-COOKIE"), c.get("set-cookie"));
attempt("getAll other", () => c.getAll("x"));
attempt("getAll none", () => c.getAll());
log("non-Headers receivers", Headers.prototype.getAll.call({}, "set-cookie"), Headers.prototype.getSetCookie.call({}), Object.getOwnPropertyDescriptor(Headers.prototype, "count").get.call({}));
// Iteration: lower-case sorted names, Set-Cookie values last.
const order = new Headers();
for (const [n, v] of [["X-B", "1"], ["a", "2"], ["Set-Cookie", "s1"], ["set-cookie", "s2"], ["z", "3"]]) order.append(n, v);
log("entries", [...order]);
log("keys values", [...order.keys()], [...order.values()]);
const seen = []; order.forEach(function (v, k, self) { seen.push(k + "=" + v + (self === order) + (this === 7)); }, 7);
log("forEach", seen);
log("iterator", Headers.prototype[Symbol.iterator] === Headers.prototype.entries, Object.prototype.toString.call(order.entries()), Object.prototype.toString.call(order));
// Changes during iteration.
const live = new Headers({ a: "1", b: "2", c: "3", d: "4" });
const walked = [];
for (const [k] of live) { walked.push(k); if (k === "a") live.delete("c"); if (k === "b") live.append("e", "5"); }
log("live", walked);
const shifted = new Headers({ a: "1", b: "2", c: "3" });
const walked2 = [];
for (const [k] of shifted) { walked2.push(k); if (k === "a") shifted.delete("a"); }
log("shifted", walked2);
// toJSON: common names first, then set-cookie as an array, then the others.
log("toJSON", new Headers([["X-Custom", "1"], ["Content-Type", "t"], ["set-cookie", "v"]]).toJSON(), new Headers().toJSON(), JSON.stringify(new Headers({ Accept: "*/*" })));
// Values are trimmed of HTTP whitespace; names and values are checked.
const t = new Headers({ a: " \t v \n" });
log("trimmed", JSON.stringify(t.get("a")));
attempt("bad name", () => new Headers({ "a b": "1" }));
attempt("bad value", () => new Headers({ a: "x\ny" }));
attempt("empty name has", () => new Headers().has(""));
attempt("space name has", () => new Headers().has("a b"));
log("absent", new Headers().has("x-absent"), new Headers().get("x-absent"));
attempt("get bad", () => new Headers().get("a:b"));
attempt("delete bad", () => new Headers().delete("\u00e9"));
// HeadersInit conversions.
attempt("number", () => new Headers(42));
attempt("null", () => new Headers(null));
attempt("element not object", () => new Headers([1]));
attempt("element not iterable", () => new Headers([{}]));
attempt("short pair", () => new Headers([["a"]]));
attempt("symbol key", () => new Headers({ [Symbol("s")]: "v" }));
attempt("iterator not callable", () => new Headers({ [Symbol.iterator]: 1 }));
const hidden = {}; Object.defineProperty(hidden, Symbol("s"), { value: "v", enumerable: false }); hidden.k = "v";
log("hidden symbol", [...new Headers(hidden)]);
log("from Map", [...new Headers(new Map([["m", "1"]]))]);
log("copy", [...new Headers(order)].length, new Headers(order) !== order);
attempt("missing args", () => new Headers().append("a"));
attempt("wrong receiver", () => Headers.prototype.get.call({}, "a"));
attempt("symbol name", () => new Headers().get(Symbol()));
class H extends Headers {}
const sub = new H({ q: "1" });
log("subclass", sub instanceof H, sub.get("q"));
log("proto name", Object.keys(new Headers([["__proto__", "v"]]).toJSON()));
EOF2
check_run headers 0 "joined 1, 2 x; y
cookies 3 [\"s1\",\"s2\"] [\"s1\",\"s2\"] s1, s2
getAll other TypeError: Only \"set-cookie\" is supported.
getAll none TypeError: Missing argument
non-Headers receivers   
entries [[\"a\",\"2\"],[\"x-b\",\"1\"],[\"z\",\"3\"],[\"set-cookie\",\"s1\"],[\"set-cookie\",\"s2\"]]
keys values [\"a\",\"x-b\",\"z\",\"set-cookie\",\"set-cookie\"] [\"2\",\"1\",\"3\",\"s1\",\"s2\"]
forEach [\"a=2truetrue\",\"x-b=1truetrue\",\"z=3truetrue\",\"set-cookie=s1truetrue\",\"set-cookie=s2truetrue\"]
iterator true [object Headers Iterator] [object Headers]
live [\"a\",\"b\",\"d\",\"e\"]
shifted [\"a\",\"c\"]
toJSON {\"content-type\":\"t\",\"set-cookie\":[\"v\"],\"x-custom\":\"1\"} {} {\"accept\":\"*/*\"}
trimmed \"v\"
bad name TypeError: Invalid header name: 'a b'
bad value TypeError: Header 'a' has invalid value: 'x
y'
empty name has TypeError: Invalid header name: ''
space name has TypeError: Invalid header name: 'a b'
absent false null
get bad TypeError: Invalid header name: 'a:b'
delete bad TypeError: Invalid header name: 'é'
number TypeError: Type error
null TypeError: Type error
element not object TypeError ERR_INVALID_ARG_TYPE: Value is not a sequence
element not iterable TypeError: Type error
short pair TypeError: Header sub-sequence must contain exactly two items
symbol key TypeError: Cannot convert a symbol to a string
iterator not callable TypeError: Symbol.iterator property should be callable
hidden symbol [[\"k\",\"v\"]]
from Map [[\"m\",\"1\"]]
copy 5 true
missing args TypeError ERR_MISSING_ARGS: Not enough arguments
wrong receiver TypeError ERR_INVALID_THIS: Can only call Headers.get on instances of Headers
symbol name TypeError: Cannot convert a symbol to a string
subclass true 1
proto name [\"__proto__\"]" "" headers.mjs

# Response bodies of every kind read every way, absent and empty bodies, reads that consume once,
# body streams, clones, the Response statics and init errors, and form bodies written as multipart
# and read back (multipart faults, URL-encoded bodies, sniffed file types).
cat > bodies.mjs <<'EOF2'
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const err = (e) => `${e.name}${e.code ? " " + e.code : ""}: ${e.message}`;
const attempt = (label, f) => { try { log(label, f()); } catch (e) { log(label, err(e)); } };
const settle = async (label, p) => { try { const v = await p; log(label, v instanceof ArrayBuffer ? ["ArrayBuffer", v.byteLength] : v instanceof Uint8Array ? ["Uint8Array", ...v] : v); } catch (e) { log(label, err(e)); } };
const stream = (...chunks) => new ReadableStream({ start(c) { for (const x of chunks) c.enqueue(typeof x === "string" ? new TextEncoder().encode(x) : x); c.close(); } });
// Each kind of body read each way.
const bodies = {
  string: () => "h\u00e9",
  bytes: () => new Uint8Array([0xef, 0xbb, 0xbf, 0x7b, 0x7d]),
  buffer: () => new Uint8Array([104, 105]).buffer,
  view: () => new DataView(new Uint8Array([0, 104, 105]).buffer, 1),
  blob: () => new Blob(["[1]"], { type: "Text/Json" }),
  params: () => new URLSearchParams("a=1&b=%20"),
  stream: () => stream("12", "3"),
  array: () => ["x", new Uint8Array([121])],
};
for (const [name, make] of Object.entries(bodies)) {
  for (const read of ["text", "arrayBuffer", "bytes"])
    await settle(`${name} ${read}`, new Response(make())[read]());
  const b = await new Response(make()).blob();
  log(`${name} blob`, b.size, b.type);
}
await settle("json bom", new Response(new Uint8Array([0xef, 0xbb, 0xbf, 0x7b, 0x7d])).json());
await settle("json stream", new Response(stream('{"a":', "1}")).json());
await settle("json bad", new Response("{").json());
await settle("json empty", new Response("").json());
await settle("text bom only", new Response(new Uint8Array([0xef, 0xbb, 0xbf])).text());
// Absent and empty bodies.
const absent = new Response();
await settle("absent arrayBuffer", absent.arrayBuffer());
log("absent used", absent.bodyUsed, absent.body);
const empty = new Response("");
await settle("empty arrayBuffer", empty.arrayBuffer());
log("empty used", empty.bodyUsed);
// Reads consume the body once.
const once = new Response("x");
await settle("first", once.text());
await settle("second", once.text());
log("used", once.bodyUsed);
const streamed = new Response("via stream");
const body = streamed.body;
log("same body", body === streamed.body, body instanceof ReadableStream, streamed.bodyUsed);
await settle("read after body", streamed.text());
const pulled = new Response("pulled");
await pulled.body.getReader().read();
await settle("read after pull", pulled.text());
log("pulled used", pulled.bodyUsed);
attempt("disturbed stream", () => new Response(pulled.body));
attempt("number body", () => new Response(5));
// Clones read the same content.
const original = new Response(stream("a", "b"), { status: 201, statusText: "Made", headers: { "x-a": "1" } });
const copy = original.clone();
log("clone fields", copy.status, copy.statusText, copy.headers.get("x-a"), copy.headers !== original.headers);
await settle("clone text", copy.text());
await settle("original text", original.text());
const bytesBody = new Response(new Uint8Array([65]));
const bytesCopy = bytesBody.clone();
const ab = await bytesBody.arrayBuffer();
new Uint8Array(ab)[0] = 66;
await settle("clone keeps bytes", bytesCopy.text());
// Response fields, statics and errors.
log("defaults", new Response().status, new Response().ok, new Response().statusText, new Response().type, new Response().url, new Response().redirected, new Response(null, { status: 204 }).status);
attempt("init not object", () => new Response("x", 5));
attempt("status range", () => new Response("x", { status: 600 }));
attempt("status 100", () => new Response("x", { status: 100 }));
attempt("null body status", () => new Response("x", { status: 204 }));
log("blob type header", new Response(new Blob([], { type: "text/html" })).headers.get("content-type"), new Response("s").headers.get("content-type"));
const j = Response.json({ a: 1 });
log("json static", j.status, j.headers.get("content-type"), await j.text());
log("json utf8", [...await Response.json("\u00e9").bytes()]);
attempt("json bigint", () => Response.json(1n));
attempt("json undefined", () => Response.json(undefined));
log("json status", Response.json({}, 299).status, Response.json({}, { status: 202, headers: { "content-type": "x/y" } }).headers.get("content-type"));
const r = Response.redirect("http://a/b");
log("redirect", r.status, r.headers.get("location"), Response.redirect("/x", 307).status);
attempt("redirect 200", () => Response.redirect("/x", 200));
attempt("redirect 304", () => Response.redirect("/x", 304));
const e = Response.error();
log("error", e.status, e.type, e.ok, await e.text());
attempt("error headers", () => e.headers.append("a", "b"));
// Form bodies both ways.
const form = new FormData();
form.append("name", "va\r\nl\u00e9");
form.append("quote\"d", "v");
form.append("file", new Blob(["b\u00ffn"], { type: "application/x-thing" }), "f\"1.bin");
form.append("plain", new Blob(["p"]));
const sent = new Request("http://h/", { method: "POST", body: form });
const type = sent.headers.get("content-type");
log("multipart type", /^multipart\/form-data; boundary=----WebKitFormBoundary[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$/.test(type));
const boundary = type.split("boundary=")[1];
const wire = await sent.clone().text();
log("wire", wire.split(boundary).join("B").replaceAll("\r\n", "|"));
const back = await sent.formData();
const entries = [];
for (const [k, v] of back) entries.push([k, typeof v === "string" ? v : [v.name, v.type, v.size]]);
log("parsed", entries);
log("parsed file", await back.get("file").text() === "b\u00ffn");
const urlForm = await new Response("a=1&b=%C3%A9&a=2", { headers: { "content-type": "application/x-www-form-urlencoded" } }).formData();
log("urlencoded", [...urlForm]);
// The urlencoded parser keeps a byte order mark, written or percent-encoded, as part of the text.
const bomForm = await new Response("\uFEFFa=\uFEFF&%EF%BB%BFb=1", { headers: { "content-type": "application/x-www-form-urlencoded" } }).formData();
log("urlencoded bom", [...bomForm].flat().map((t) => t.charCodeAt(0).toString(16)).join());
await settle("wrong type", new Response("a=1", { headers: { "content-type": "text/plain" } }).formData());
await settle("no final boundary", new Response("--x\r\n", { headers: { "content-type": "multipart/form-data; boundary=x" } }).formData());
await settle("no header end", new Response("--x\r\nContent-Disposition: form-data; name=a\r\n--x--", { headers: { "content-type": "multipart/form-data; boundary=x" } }).formData());
await settle("no colon", new Response("--x\r\nbad\r\n\r\nv\r\n--x--", { headers: { "content-type": "multipart/form-data; boundary=x" } }).formData());
await settle("boundary too long", new Response("--" + "b".repeat(73) + "--", { headers: { "content-type": "multipart/form-data; boundary=" + "b".repeat(73) } }).formData());
const png = new Blob(["--x\r\nContent-Disposition: form-data; name=\"img\"; filename=\"pic\"\r\n\r\n", new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), "\r\n--x\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nskipped\r\n--x--\r\nepilogue"]);
const sniff = await new Response(png, { headers: { "content-type": "multipart/form-data; boundary=\"x\"" } }).formData();
log("sniffed", [...sniff.keys()], sniff.get("img").type);
log("blob formData", [...await new Response(new Blob(["q=1"], { type: "application/x-www-form-urlencoded" })).formData()]);
EOF2
check_run bodies 0 "string text hé
string arrayBuffer [\"ArrayBuffer\",3]
string bytes [\"Uint8Array\",104,195,169]
string blob 3 text/plain;charset=utf-8
bytes text {}
bytes arrayBuffer [\"ArrayBuffer\",5]
bytes bytes [\"Uint8Array\",239,187,191,123,125]
bytes blob 5 text/plain;charset=utf-8
buffer text hi
buffer arrayBuffer [\"ArrayBuffer\",2]
buffer bytes [\"Uint8Array\",104,105]
buffer blob 2 text/plain;charset=utf-8
view text hi
view arrayBuffer [\"ArrayBuffer\",2]
view bytes [\"Uint8Array\",104,105]
view blob 2 text/plain;charset=utf-8
blob text [1]
blob arrayBuffer [\"ArrayBuffer\",3]
blob bytes [\"Uint8Array\",91,49,93]
blob blob 3 text/json
params text a=1&b=+
params arrayBuffer [\"ArrayBuffer\",7]
params bytes [\"Uint8Array\",97,61,49,38,98,61,43]
params blob 7 application/x-www-form-urlencoded;charset=utf-8
stream text 123
stream arrayBuffer [\"ArrayBuffer\",3]
stream bytes [\"Uint8Array\",49,50,51]
stream blob 3 text/plain;charset=utf-8
array text xy
array arrayBuffer [\"ArrayBuffer\",2]
array bytes [\"Uint8Array\",120,121]
array blob 2 text/plain;charset=utf-8
json bom {}
json stream {\"a\":1}
json bad SyntaxError: JSON Parse error: Expected '}'
json empty null
text bom only 
absent arrayBuffer [\"ArrayBuffer\",0]
absent used false null
empty arrayBuffer [\"ArrayBuffer\",0]
empty used true
first x
second TypeError ERR_BODY_ALREADY_USED: Body already used
used true
same body true true false
read after body via stream
read after pull TypeError ERR_BODY_ALREADY_USED: Body already used
pulled used true
disturbed stream TypeError ERR_INVALID_ARG_TYPE: ReadableStream has already been used
number body TypeError ERR_INVALID_ARG_TYPE: new Blob() expects an Array
clone fields 201 Made 1 true
clone text ab
original text ab
clone keeps bytes A
defaults 200 true  default  false 204
init not object TypeError ERR_INVALID_ARG_TYPE: Failed to construct 'Response': The provided body value is not of type 'ResponseInit'
status range RangeError: The status provided (600) must be 101 or in the range of [200, 599]
status 100 RangeError: The status provided (100) must be 101 or in the range of [200, 599]
null body status TypeError: Response constructor: Invalid response status code 204
blob type header text/html text/plain;charset=UTF-8
json static 200 application/json;charset=utf-8 {\"a\":1}
json utf8 [34,195,169,34]
json bigint TypeError: Do not know how to serialize a BigInt
json undefined TypeError: Value is not JSON serializable
json status 299 x/y
redirect 302 http://a/b 307
redirect 200 RangeError: Failed to execute 'redirect' on 'Response': Invalid status code
redirect 304 RangeError: Failed to execute 'redirect' on 'Response': Invalid status code
error 0 error false 
error headers TypeError: Headers object's guard is 'immutable'
multipart type true
wire --B|Content-Disposition: form-data; name=\"name\"||va|lé|--B|Content-Disposition: form-data; name=\"quote%22d\"||v|--B|Content-Disposition: form-data; name=\"file\"; filename=\"f%221.bin\"|Content-Type: application/x-thing||bÿn|--B|Content-Disposition: form-data; name=\"plain\"; filename=\"blob\"|Content-Type: application/octet-stream||p|--B--|
parsed [[\"name\",\"va\\r\\nlé\"],[\"quote%22d\",\"v\"],[\"file\",[\"f%221.bin\",\"application/x-thing\",4]],[\"plain\",[\"blob\",\"application/octet-stream\",1]]]
parsed file true
urlencoded [[\"a\",\"1\"],[\"b\",\"é\"],[\"a\",\"2\"]]
urlencoded bom feff,feff,feff,31
wrong type TypeError ERR_FORMDATA_PARSE_ERROR: Can't decode form data from body because of incorrect MIME type/boundary
no final boundary TypeError ERR_FORMDATA_PARSE_ERROR: FormData parse error missing final boundary
no header end TypeError ERR_FORMDATA_PARSE_ERROR: FormData parse error is missing header end
no colon TypeError ERR_FORMDATA_PARSE_ERROR: FormData parse error is missing header colon separator
boundary too long TypeError ERR_FORMDATA_PARSE_ERROR: FormData parse error boundary is too long
sniffed [\"img\"] image/png
blob formData [[\"q\",\"1\"]]" "" bodies.mjs

# Async iterables (a node:stream Readable, an async generator) and async generator functions are
# read as stream bodies, text chunks as UTF-8; a sync iterable that is no array is still refused.
cat > iterable_bodies.mjs <<'EOF2'
import { Readable } from "node:stream";
const cases = [
  ["readable", () => Readable.from([Buffer.from("ab"), "cé"])],
  ["async generator", () => (async function* () { yield new Uint8Array([104, 105]); yield new ArrayBuffer(1); })()],
  ["generator function", () => async function* () { yield "x"; yield "y"; }],
];
for (const [label, make] of cases) {
  const response = new Response(make());
  const request = new Request("http://a.test/", { method: "POST", body: make(), duplex: "half" });
  console.log(label, JSON.stringify(await response.text()), [...await request.bytes()].join(","), response.headers.get("content-type"));
}
try { new Response(new Set(["a"])); } catch (error) { console.log("set", error.code); }
EOF2
check_run iterable_bodies 0 'readable "abcé" 97,98,99,195,169 null
async generator "hi\u0000" 104,105,0 null
generator function "xy" 120,121 null
set ERR_INVALID_ARG_TYPE' "" iterable_bodies.mjs

# The Content-Type a string body gives the headers, as node's fetch does (servers read text
# bodies by it); a type of the script's own wins, empty bytes give none.
cat > text_type.mjs <<'EOF2'
const type = (x) => x.headers.get("content-type");
const r = new Response("s");
const cases = [
  ["string", () => new Response("s")],
  ["empty string", () => new Response("")],
  ["String object", () => new Response(new String("s"))],
  ["with other headers", () => new Response("s", { headers: { a: "1" } })],
  ["own type kept", () => new Response("s", { headers: { "Content-Type": "x/y" } })],
  ["response as init", () => new Response(r.body, r)],
  ["clone", () => new Response("s").clone()],
  ["bytes", () => new Response(new Uint8Array(2))],
  ["request string", () => new Request("http://a.test/", { method: "POST", body: "s" })],
  ["request empty string", () => new Request("http://a.test/", { method: "POST", body: "" })],
  ["request own type", () => new Request("http://a.test/", { method: "POST", body: "s", headers: { "content-type": "a/b" } })],
  ["request from request", () => new Request(new Request("http://a.test/", { method: "POST", body: "s" }))],
];
for (const [label, make] of cases) console.log(label, type(make()));
const later = new Response("s", { headers: { a: "1" } });
later.headers.delete("content-type");
console.log("deleted stays deleted", type(later), [...later.headers].length);
EOF2
check_run text_type 0 "string text/plain;charset=UTF-8
empty string text/plain;charset=UTF-8
String object text/plain;charset=UTF-8
with other headers text/plain;charset=UTF-8
own type kept x/y
response as init text/plain;charset=UTF-8
clone text/plain;charset=UTF-8
bytes null
request string text/plain;charset=UTF-8
request empty string text/plain;charset=UTF-8
request own type a/b
request from request text/plain;charset=UTF-8
deleted stays deleted null 1" "" text_type.mjs

# Request: defaults and init fields, a Request or Response as input or init, method names, GET and
# HEAD without a body, argument errors, signals, used bodies and content types.
cat > requests.mjs <<'EOF2'
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const err = (e) => `${e.name}${e.code ? " " + e.code : ""}: ${e.message}`;
const attempt = (label, f) => { try { log(label, f()); } catch (e) { log(label, err(e)); } };
const fields = (r) => [r.method, r.url, r.mode, r.cache, r.redirect, r.credentials, [...r.headers]];
log("defaults", fields(new Request("http://a.test/p?q#f")), new Request("http://a.test").referrer, new Request("http://a.test").signal.aborted);
const post = new Request("http://a.test/", { method: "post", body: "b", headers: { "X-A": "1" }, mode: "no-cors", cache: "no-store", redirect: "manual" });
log("init", fields(post), await post.clone().text());
// A Request as input: fields copied, a streamed body split.
const streamed = new Request("http://a.test/s", { method: "PUT", body: new ReadableStream({ start(c) { c.enqueue(new TextEncoder().encode("chunk")); c.close(); } }), headers: { h: "1" } });
const fromRequest = new Request(streamed);
log("from request", fields(fromRequest), await fromRequest.text(), await streamed.text());
const headersOnly = new Request(post, { headers: { "x-b": "2" } });
log("headers only", headersOnly.method, [...headersOnly.headers]);
const emptyInit = new Request(post, {});
log("empty init", emptyInit.method, [...emptyInit.headers]);
const newURL = new Request("http://b.test/", post);
log("url and request", newURL.url, newURL.method, [...newURL.headers]);
// Methods: the table's names in either case, other tokens kept, forbidden ones refused.
for (const m of ["get", "Get", "patch", "PATCH", "m-search", "custom", "delete"])
  log("method", m, new Request("http://a.test", { method: m }).method);
for (const m of ["CONNECT", "trace", "track", "bad method", ""])
  attempt("method " + m, () => new Request("http://a.test", { method: m }));
attempt("get with body", () => new Request("http://a.test", { body: "x" }));
attempt("head with body", () => new Request("http://a.test", { method: "HEAD", body: "" }));
log("get with null body", new Request("http://a.test", { body: null }).method);
// Argument errors.
attempt("no argument", () => new Request());
attempt("number", () => new Request(1));
attempt("symbol", () => new Request(Symbol()));
attempt("empty", () => new Request(""));
attempt("relative", () => new Request("/relative"));
attempt("redirect case", () => new Request("http://a.test", { redirect: "Follow" }));
attempt("redirect number", () => new Request("http://a.test", { redirect: 1 }));
attempt("mode", () => new Request("http://a.test", { mode: "x" }));
attempt("cache", () => new Request("http://a.test", { cache: "x" }));
log("redirect null", new Request("http://a.test", { redirect: null }).redirect);
attempt("signal", () => new Request("http://a.test", { signal: {} }));
const controller = new AbortController();
const signalled = new Request("http://a.test", { signal: controller.signal });
log("signal kept", signalled.signal === controller.signal, new Request(signalled).signal === controller.signal);
log("URL input", new Request(new URL("http://u.test/x")).url);
const read = new Request("http://a.test", { method: "POST", body: "once" });
await read.text();
attempt("used body with init", () => new Request(read, {}));
// A copy of a used request is refused (the fetch standard and node), not made with an empty body.
attempt("used body clone", () => new Request(read).bodyUsed);
log("blob content type", new Request("http://a.test", { method: "POST", body: new Blob(["x"], { type: "image/png" }) }).headers.get("content-type"));
const typed = new Request("http://a.test", { method: "POST", body: "x", headers: { "content-type": "image/png" } });
log("blob from header", (await typed.blob()).type);
log("referrer header", new Request("http://a.test", { headers: { referrer: "http://r.test/" } }).referrer);
log("tag", Object.prototype.toString.call(new Request("http://a.test")), Object.prototype.toString.call(new Response()));
for (const C of [Headers, Request, Response, FormData])
  attempt(`${C.name} without new`, () => C());
log("constructors", [Headers, Request, Response, FormData].map((C) => `${C.name}/${C.length}/${C.prototype.constructor === C}`));
class MyRequest extends Request { extra() { return this.url; } }
log("subclass", new MyRequest("http://s.test/").extra(), new MyRequest("http://s.test/") instanceof Request);
// keepalive: init's, else the input request's; the navigation flags are always false.
const keeping = new Request("http://a.test", { keepalive: 1 });
log("keepalive", new Request("http://a.test").keepalive, keeping.keepalive, new Request(keeping).keepalive, keeping.clone().keepalive, new Request(keeping, { keepalive: 0 }).keepalive, new Request(keeping, {}).keepalive, keeping.isReloadNavigation, keeping.isHistoryNavigation);
attempt("keepalive stream", () => new Request("http://a.test", { method: "POST", body: new ReadableStream(), keepalive: true, duplex: "half" }));
attempt("keepalive receiver", () => Object.getOwnPropertyDescriptor(Request.prototype, "keepalive").get.call({}));
EOF2
check_run requests 0 "defaults [\"GET\",\"http://a.test/p?q#f\",\"cors\",\"default\",\"follow\",\"include\",[]]  false
init [\"POST\",\"http://a.test/\",\"no-cors\",\"no-store\",\"manual\",\"include\",[[\"content-type\",\"text/plain;charset=UTF-8\"],[\"x-a\",\"1\"]]] b
from request [\"PUT\",\"http://a.test/s\",\"cors\",\"default\",\"follow\",\"include\",[[\"h\",\"1\"]]] chunk chunk
headers only POST [[\"content-type\",\"text/plain;charset=UTF-8\"],[\"x-b\",\"2\"]]
empty init POST [[\"content-type\",\"text/plain;charset=UTF-8\"],[\"x-a\",\"1\"]]
url and request http://b.test/ POST [[\"content-type\",\"text/plain;charset=UTF-8\"],[\"x-a\",\"1\"]]
method get GET
method Get GET
method patch PATCH
method PATCH PATCH
method m-search M-SEARCH
method custom custom
method delete DELETE
method CONNECT TypeError: 'CONNECT' HTTP method is unsupported.
method trace TypeError: 'trace' HTTP method is unsupported.
method track TypeError: 'track' HTTP method is unsupported.
method bad method TypeError: 'bad method' is not a valid HTTP method.
method  TypeError: '' is not a valid HTTP method.
get with body TypeError: Request with GET/HEAD method cannot have body.
head with body TypeError: Request with GET/HEAD method cannot have body.
get with null body GET
no argument Error: Failed to construct 'Request': 1 argument required, but only 0 present.
number Error: Failed to construct 'Request': expected non-empty string or object, got undefined
symbol Error: Failed to construct 'Request': expected non-empty string or object
empty Error: Failed to construct 'Request': url is required.
relative TypeError ERR_INVALID_URL: Failed to construct 'Request': Invalid URL \"/relative\"
redirect case Error: redirect must be one of 'follow', 'manual' or 'error'
redirect number Error: redirect must be a string
mode Error: mode must be one of 'same-origin', 'no-cors', 'cors' or 'navigate'
cache Error: cache must be one of 'default', 'no-store', 'reload', 'no-cache', 'force-cache' or 'only-if-cached'
redirect null follow
signal Error: Failed to construct 'Request': signal is not of type AbortSignal.
signal kept true true
URL input http://u.test/x
used body with init TypeError ERR_INVALID_ARG_TYPE: ReadableStream has already been used
used body clone TypeError: Cannot construct a Request with a Request object that has already been used.
blob content type image/png
blob from header image/png
referrer header http://r.test/
tag [object Request] [object Response]
Headers without new TypeError ERR_ILLEGAL_CONSTRUCTOR: Use \`new Headers(...)\` instead of \`Headers(...)\`
Request without new TypeError ERR_ILLEGAL_CONSTRUCTOR: Use \`new Request(...)\` instead of \`Request(...)\`
Response without new TypeError ERR_ILLEGAL_CONSTRUCTOR: Use \`new Response(...)\` instead of \`Response(...)\`
FormData without new TypeError ERR_ILLEGAL_CONSTRUCTOR: Use \`new FormData(...)\` instead of \`FormData(...)\`
constructors [\"Headers/0/true\",\"Request/1/true\",\"Response/0/true\",\"FormData/0/true\"]
subclass http://s.test/ true
keepalive false true true true false true false false
keepalive stream TypeError: Failed to construct 'Request': a keepalive request cannot have a stream body.
keepalive receiver TypeError ERR_INVALID_THIS: Can only call Request.keepalive on instances of Request" "" requests.mjs

# FormData: entries of strings, Blobs and Files (read as new Files of the entry's name), set and
# delete, iteration that follows appends, toJSON, argument and receiver errors, FormData.from.
cat > formdata.mjs <<'EOF2'
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const err = (e) => `${e.name}${e.code ? " " + e.code : ""}: ${e.message}`;
const attempt = (label, f) => { try { log(label, f()); } catch (e) { log(label, err(e)); } };
const show = (v) => typeof v === "string" ? v : v === null ? null : [v.constructor.name, v.name, v.type, v.size];
const f = new FormData();
f.append("a", "1"); f.append("a", "2"); f.append("b", "3"); f.append("o", {});
f.append("blob", new Blob(["xy"], { type: "t/x" }));
f.append("named", new Blob(["z"]), "z.txt");
f.append("file", new File(["w"], "orig.txt", { type: "a/b", lastModified: 7 }));
f.append("renamed", new File(["w"], "orig.txt"), "new.txt");
log("get", show(f.get("a")), show(f.get("missing")), show(f.get("o")), show(f.get("blob")), show(f.get("named")), show(f.get("file")), show(f.get("renamed")));
log("getAll", f.getAll("a"), f.getAll("missing"), f.length, f.has("b"), f.has("c"));
log("file fields", f.get("file") instanceof File, f.get("file").lastModified, await f.get("named").text());
log("toJSON", JSON.stringify(f), Object.prototype.toString.call(new FormData().toJSON()), Object.prototype.toString.call(f.toJSON()));
f.set("a", "only"); f.delete("b");
log("set delete", [...f.keys()], f.getAll("a"));
log("iterator", FormData.prototype[Symbol.iterator] === FormData.prototype.entries, Object.prototype.toString.call(f.entries()), [...f.values()].length);
const it = f.keys(); it.next(); f.append("late", "1");
const rest = []; for (let s = it.next(); !s.done; s = it.next()) rest.push(s.value);
log("live iterator", rest);
const order = new FormData(); order.append("1", "x"); order.append("0", "y"); order.append("k", "z"); order.append("k", "w"); order.append("k", "v");
log("index names", JSON.stringify(order.toJSON()));
const seen = []; order.forEach(function (v, k, self) { seen.push(k + v + (self === order) + (this === 3)); }, 3);
log("forEach", seen);
attempt("append one", () => f.append("a"));
attempt("blob form", () => f.append("a", "x", "name.txt"));
attempt("get none", () => f.get());
attempt("receiver", () => FormData.prototype.get.call({}, "a"));
attempt("forEach callback", () => f.forEach(1));
attempt("length receiver", () => Object.getOwnPropertyDescriptor(FormData.prototype, "length").get.call({}));
const surrogate = new FormData(); surrogate.append("\ud800", "v");
log("surrogate", surrogate.has("\ud800"), surrogate.get("\ud800"), surrogate.get("\ufffd"));
log("ignores arguments", [...new FormData(f)].length);
class F extends FormData {}
log("subclass", new F() instanceof F, new F().length);
// FormData.from: URL-encoded without a boundary, multipart with one.
log("from", [...FormData.from("a=1&b=2")], [...FormData.from("\ufeffa=1")], [...FormData.from(new TextEncoder().encode("c=3"))], [...FormData.from("a=1", new Uint8Array(0))]);
log("from multipart", [...FormData.from("--q\r\nContent-Disposition: form-data; name=\"m\"\r\n\r\nv\r\n--q--", "q")]);
attempt("from empty", () => FormData.from());
attempt("from null", () => FormData.from(null));
attempt("from number", () => FormData.from(5));
attempt("from bad boundary", () => FormData.from("x", 5));
attempt("from bad body", () => FormData.from("x", "q"));
log("from blob", [...FormData.from(new Blob(["--q\r\nContent-Disposition: form-data; name=\"m\"\r\n\r\nv\r\n--q--"]), "q")], [...FormData.from(new Blob(["xa=1&b=2"]).slice(1))], [...FormData.from(new Blob([]))]);
EOF2
check_run formdata 0 "get 1 null [object Object] [\"File\",\"blob\",\"t/x\",2] [\"File\",\"z.txt\",\"\",1] [\"File\",\"orig.txt\",\"a/b\",1] [\"File\",\"new.txt\",\"\",1]
getAll [\"1\",\"2\"] [] 8 true false
file fields true 7 z
toJSON {\"a\":[\"1\",\"2\"],\"b\":\"3\",\"o\":\"[object Object]\",\"blob\":{},\"named\":{},\"file\":{},\"renamed\":{}} [object Object] [object FormData]
set delete [\"a\",\"o\",\"blob\",\"named\",\"file\",\"renamed\"] [\"only\"]
iterator true [object FormData Iterator] 6
live iterator [\"o\",\"blob\",\"named\",\"file\",\"renamed\",\"late\"]
index names {\"0\":\"y\",\"1\":\"x\",\"k\":[\"z\",\"w\",\"v\"]}
forEach [\"1xtruetrue\",\"0ytruetrue\",\"kztruetrue\",\"kwtruetrue\",\"kvtruetrue\"]
append one TypeError ERR_MISSING_ARGS: Not enough arguments
blob form TypeError: Expected argument to be a Blob.
get none TypeError ERR_MISSING_ARGS: Not enough arguments
receiver TypeError ERR_INVALID_THIS: Can only call FormData.get on instances of FormData
forEach callback TypeError ERR_INVALID_ARG_TYPE: Cannot call callback on a non-function
length receiver TypeError: Type error
surrogate true null v
ignores arguments 0
subclass true 0
from [[\"a\",\"1\"],[\"b\",\"2\"]] [[\"a\",\"1\"]] [[\"c\",\"3\"]] [[\"a\",\"1\"]]
from multipart [[\"m\",\"v\"]]
from empty TypeError ERR_INVALID_ARG_TYPE: input must not be empty
from null TypeError ERR_INVALID_ARG_TYPE: input must not be empty
from number TypeError ERR_INVALID_ARG_TYPE: input must be a string or ArrayBufferView
from bad boundary TypeError ERR_INVALID_ARG_TYPE: boundary must be a string or ArrayBufferView
from bad body Error: missing final boundary while parsing FormData
from blob [[\"m\",\"v\"]] [[\"a\",\"1\"],[\"b\",\"2\"]] []" "" formdata.mjs

# How console.log shows them (Kiv's layout); showing a Response leaves its body unread.
cat > inspect.mjs <<'EOF2'
const form = new FormData();
form.append("a", "1"); form.append("a", "2"); form.append("b", "3");
console.log(new Headers({ "X-A": "1", "set-cookie": "c" }));
console.log(form);
console.log(new Response(null, { status: 204, statusText: "None" }));
console.log(new Request("http://a.test/x", { method: "PUT", body: "b" }));
const shown = new Response("kept");
console.log(shown);
console.log(await shown.text());
EOF2
check_run inspect 0 "Headers {
  \"set-cookie\": [ \"c\" ],
  \"x-a\": \"1\",
}
FormData {
  a: [ \"1\", \"2\" ],
  b: \"3\",
}
Response {
  status: 204,
  statusText: \"None\",
  headers: Headers {},
  body: null,
  bodyUsed: false,
  ok: true,
  redirected: false,
  type: \"default\",
  url: \"\",
}
Request {
  method: \"PUT\",
  url: \"http://a.test/x\",
  headers: Headers {
    \"content-type\": \"text/plain;charset=UTF-8\",
  },
  destination: \"\",
  referrer: \"\",
  referrerPolicy: \"\",
  mode: \"cors\",
  credentials: \"include\",
  cache: \"default\",
  redirect: \"follow\",
  integrity: \"\",
  keepalive: false,
  isReloadNavigation: false,
  isHistoryNavigation: false,
  signal: AbortSignal {
    aborted: false,
  },
}
Response {
  status: 200,
  statusText: \"\",
  headers: Headers {
    \"content-type\": \"text/plain;charset=UTF-8\",
  },
  body: ReadableStream {
    locked: false,
    state: \"readable\",
    supportsBYOB: true,
  },
  bodyUsed: false,
  ok: true,
  redirected: false,
  type: \"default\",
  url: \"\",
}
kept" "" inspect.mjs

# Streams of bytes and text bodies: one chunk each, as in node, from any view; BYOB reads, tee, cancel.
cat > data_streams.mjs <<'EOF2'
// The stream of a body given as bytes or text: its content whatever view it came from, read by
// default and BYOB readers, taken when the body is made, and the caller's buffer left alone.
const log = (...a) => console.log(a.map((v) => typeof v === "string" ? v : JSON.stringify(v)).join(" "));
const big = new Uint8Array(200000).map((_, i) => i % 251);
const sources = {
  "view in a larger buffer": () => new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4),
  "ArrayBuffer": () => new Uint8Array([4, 5]).buffer,
  "DataView": () => new DataView(new Uint8Array([6, 7, 8]).buffer, 1),
  "Int16Array": () => new Int16Array([0x0102]),
  "text": () => "h\u00e9\u20ac",
  "lone surrogate": () => "a\ud800",
  "200000 bytes": () => big,
};
for (const [name, make] of Object.entries(sources)) {
  const given = make();
  const response = new Response(given);
  let chunks = 0, total = 0, sum = 0, kinds = new Set();
  for await (const chunk of response.body) {
    chunks++;
    kinds.add(chunk.constructor.name);
    total += chunk.length;
    for (const byte of chunk) sum += byte;
  }
  const buffer = given.buffer ?? given;
  log(name, chunks, total, sum, [...kinds], typeof given === "string" ? "" : buffer.byteLength, response.bodyUsed);
}
// Changes to the source after the body was made do not reach it.
const changing = new Uint8Array([1, 2, 3]);
const taken = new Response(changing);
changing[0] = 99;
log("taken", [...(await taken.body.getReader().read()).value]);
// BYOB reads in small views, then the end.
const byob = new Response(new Uint8Array([1, 2, 3, 4, 5, 6, 7])).body.getReader({ mode: "byob" });
const reads = [];
for (;;) {
  const { value, done } = await byob.read(new Uint8Array(3));
  if (done) break;
  reads.push([...value]);
}
log("byob", reads);
// An empty text body and a cancelled one; a branch each for a tee; a Request's body.
const empty = [];
for await (const chunk of new Response("").body) empty.push(chunk.length);
log("empty", empty);
const cancelled = new Response("abc");
await cancelled.body.cancel();
log("cancelled", cancelled.bodyUsed, await cancelled.text().catch((e) => e.name));
const [left, right] = new Response("tee").body.tee();
log("tee", new TextDecoder().decode((await left.getReader().read()).value), new TextDecoder().decode((await right.getReader().read()).value));
const request = new Request("http://a.test/", { method: "POST", body: new Uint8Array([5, 6]) });
const reader = request.body.getReader();
log("request", [...(await reader.read()).value], (await reader.read()).done);
EOF2
check_run data_streams 0 "view in a larger buffer 1 3 6 [\"Uint8Array\"] 5 true
ArrayBuffer 1 2 9 [\"Uint8Array\"] 2 true
DataView 1 2 15 [\"Uint8Array\"] 3 true
Int16Array 1 2 3 [\"Uint8Array\"] 2 true
text 1 6 996 [\"Uint8Array\"]  true
lone surrogate 1 4 716 [\"Uint8Array\"]  true
200000 bytes 1 200000 24995206 [\"Uint8Array\"] 200000 true
taken [1,2,3]
byob [[1,2,3],[4,5,6],[7]]
empty []
cancelled true TypeError
tee tee tee
request [5,6] true" "" data_streams.mjs

# Large bodies made of bytes (64 MiB and more: a collection may run first so dead copies free their
# memory): each keeps the bytes its source held when it was made, whether read at once or held
# alive, unread, through the copies made after it; a view inside a larger buffer copies its window.
cat > large_bodies.mjs <<'EOF2'
const size = 64 * 1048576;
const source = new Uint8Array(size + 2);
const inner = source.subarray(1, size + 1);
const held = [];
const check = async (response, mark) => {
  const bytes = new Uint8Array(await response.arrayBuffer());
  return bytes.length === size && bytes[0] === mark && bytes[size - 1] === mark && bytes[size >> 1] === mark;
};
const results = [];
for (let round = 1; round <= 6; round++) {
  inner.fill(round);
  const response = new Response(round % 2 ? inner : inner.slice().buffer);
  if (round <= 3) held.push([response, round]);
  else results.push(await check(response, round));
  inner.fill(0);
}
for (const [response, mark] of held) results.push(await check(response, mark));
console.log(results.join(" "), source[0], source[size + 1]);
EOF2
check_run large_bodies 0 "true true true true true true 0 0" "" large_bodies.mjs

# `body` is one stream per object for every kind of body, clones and requests included, and stays
# the same object once read.
cat > body_identity.mjs <<'EOF2'
const stream = () => new ReadableStream({ start(c) { c.enqueue(new Uint8Array([1])); c.close(); } });
const request = new Request("http://a.test/", { method: "POST", body: "r" });
const cases = [
  ["empty text", new Response("")], ["text", new Response("abc")], ["bytes", new Response(new Uint8Array(3))],
  ["blob", new Response(new Blob(["x"]))], ["stream", new Response(stream())], ["form", new Response(new FormData())],
  ["clone", new Response("c").clone()], ["request", request], ["request clone", request.clone()],
];
for (const [label, made] of cases) {
  const body = made.body;
  await made.text();
  console.log(label, body === made.body, made.bodyUsed);
}
EOF2
check_run body_identity 0 "empty text true true
text true true
bytes true true
blob true true
stream true true
form true true
clone true true
request true true
request clone true true" "" body_identity.mjs

# After a read, a body's stream (taken before or after) is locked and closed, or errored, as node
# leaves it; no reader can be taken on it. Node's output.
cat > read_body_state.mjs <<'EOF2'
import { inspect } from "node:util";
const stream = (fail) => new ReadableStream({ start(c) { c.enqueue(new Uint8Array([104])); fail ? c.error(new Error("source")) : c.close(); } });
const cases = [
  ["text", () => new Response("hi"), "text"], ["bytes", () => new Response(new Uint8Array(2)), "arrayBuffer"],
  ["blob", () => new Response(new Blob(["x"])), "blob"], ["empty", () => new Response(""), "text"],
  ["stream", () => new Response(stream()), "text"], ["stream bytes", () => new Response(stream()), "bytes"],
  ["failing stream", () => new Response(stream(true)), "text"], ["request", () => new Request("http://a.test/", { method: "POST", body: "r" }), "json"],
  ["form", () => new Response(new URLSearchParams("a=1")), "formData"],
];
for (const [label, make, read] of cases) {
  for (const early of [false, true]) {
    const made = make();
    const before = early ? made.body : undefined;
    const outcome = await made[read]().then(() => "read", (e) => e.name);
    const body = made.body;
    let reader;
    try { body.getReader(); reader = "reader"; } catch (e) { reader = e.name; }
    console.log(label, early ? "early" : "late", outcome, !early || before === body, made.bodyUsed, inspect(body, { breakLength: Infinity }), reader);
  }
}
EOF2
check_run read_body_state 0 "text late read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: true } TypeError
text early read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: true } TypeError
bytes late read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: true } TypeError
bytes early read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: true } TypeError
blob late read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: true } TypeError
blob early read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: true } TypeError
empty late read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: true } TypeError
empty early read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: true } TypeError
stream late read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: false } TypeError
stream early read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: false } TypeError
stream bytes late read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: false } TypeError
stream bytes early read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: false } TypeError
failing stream late Error true true ReadableStream { locked: true, state: 'errored', supportsBYOB: false } TypeError
failing stream early Error true true ReadableStream { locked: true, state: 'errored', supportsBYOB: false } TypeError
request late SyntaxError true true ReadableStream { locked: true, state: 'closed', supportsBYOB: true } TypeError
request early SyntaxError true true ReadableStream { locked: true, state: 'closed', supportsBYOB: true } TypeError
form late read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: true } TypeError
form early read true true ReadableStream { locked: true, state: 'closed', supportsBYOB: true } TypeError" "" read_body_state.mjs

# A program that replaced Blob, URL, TextEncoder, AbortController or crypto before the classes load.
cat > globals.mjs <<'EOF2'
// Globals a program replaced before the classes first load change nothing in them.
globalThis.crypto = null;
delete globalThis.Blob;
globalThis.URL = 5;
globalThis.TextEncoder = undefined;
globalThis.AbortController = function () {};
const form = new FormData();
form.append("a", "1");
const response = new Response(form);
console.log(response.headers.get("content-type").startsWith("multipart/form-data; boundary="), [...await response.formData()]);
console.log(new Request("http://a.test/p").url, new Request("http://a.test").signal.aborted, await new Response("t\u00e9").arrayBuffer().then((b) => b.byteLength));
EOF2
check_run globals 0 "true [
  [ \"a\", \"1\" ]
]
http://a.test/p false 3" "" globals.mjs
exit $((failures > 0))
