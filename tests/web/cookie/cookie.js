// Kiv.Cookie: constructor forms, parse, from, the character rules, Set-Cookie text, toJSON,
// isExpired, getters and setters with their conversions. Prints one line per mismatch.
const { Cookie } = Kiv;
let checked = 0;
function same(label, got, want) {
  checked++;
  if (!Object.is(got, want) && JSON.stringify(got) !== JSON.stringify(want))
    console.log(`${label}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}
function fails(label, run, message, kind = TypeError, code) {
  checked++;
  try {
    run();
    console.log(`${label}: did not throw`);
  } catch (error) {
    if (!(error instanceof kind) || !String(error.message).includes(message) || (code && error.code !== code))
      console.log(`${label}: threw ${error?.name} ${error?.code} ${error?.message}`);
  }
}
const epoch = "Thu, 1 Jan 1970 00:00:00 -0000";

// Set-Cookie text of the record each maker builds.
const texts = [
  ["defaults", () => new Cookie("a", "x y;z"), "a=x%20y%3Bz; Path=/; SameSite=Lax"],
  ["unreserved kept", () => new Cookie("a", "AZaz09!'()*-._~"), "a=AZaz09!'()*-._~; Path=/; SameSite=Lax"],
  ["utf-8 escapes", () => new Cookie("a", "é€😀"), "a=%C3%A9%E2%82%AC%F0%9F%98%80; Path=/; SameSite=Lax"],
  ["lone surrogate as U+FFFD", () => new Cookie("a", "x\uD800y"), "a=x%EF%BF%BDy; Path=/; SameSite=Lax"],
  ["name with <", () => new Cookie("a<b", "1"), "a<b=1; Path=/; SameSite=Lax"],
  ["expires 1 ms", () => new Cookie("a", "b", { expires: new Date(1) }), `a=b; Path=/; Expires=${epoch}; SameSite=Lax`],
  ["expires seconds", () => new Cookie("a", "b", { expires: 1700000000 }), "a=b; Path=/; Expires=Tue, 14 Nov 2023 22:13:20 -0000; SameSite=Lax"],
  ["max-age 0", () => new Cookie("a", "b", { maxAge: 0 }), "a=b; Path=/; Max-Age=0; SameSite=Lax"],
  ["max-age fraction", () => new Cookie("a", "b", { maxAge: 1.5 }), "a=b; Path=/; Max-Age=1.5; SameSite=Lax"],
  ["max-age -0", () => new Cookie("a", "b", { maxAge: -0 }), "a=b; Path=/; Max-Age=0; SameSite=Lax"],
  ["max-age string ignored", () => new Cookie("a", "b", { maxAge: "60" }), "a=b; Path=/; SameSite=Lax"],
  ["all attributes in order", () => new Cookie("a", "b", { domain: ".example.org", path: "/p q=", expires: 1, maxAge: 60, secure: true, httpOnly: 1, partitioned: "yes", sameSite: "strict" }),
    `a=b; Domain=.example.org; Path=/p q=; Expires=${epoch.replace("00:00:00", "00:00:01")}; Max-Age=60; Secure; HttpOnly; Partitioned; SameSite=Strict`],
  ["empty path not written", () => new Cookie("a", "b", { path: "" }), "a=b; SameSite=Lax"],
  ["sameSite none", () => new Cookie("a", "b", { sameSite: "none" }), "a=b; Path=/; SameSite=None"],
  ["from ignores a non-object", () => Cookie.from("a", "b", 5), "a=b; Path=/; SameSite=Lax"],
  ["undefined value", () => new Cookie("a", undefined), "a=undefined; Path=/; SameSite=Lax"],
  ["object form", () => new Cookie({ name: "n", value: "v", path: "/x" }), "n=v; Path=/x; SameSite=Lax"],
  ["object form name undefined", () => new Cookie({ name: undefined }), "undefined=; Path=/; SameSite=Lax"],
  ["one string parsed", () => new Cookie("a=b; Path=/x"), "a=b; Path=/x; SameSite=Lax"],
];
for (const [label, make, want] of texts) {
  const cookie = make();
  same(label, cookie.toString(), want);
  same(label + " (serialize)", cookie.serialize(), want);
}

// Cookie.parse: what the parser keeps of each text.
const parsed = [
  ["a=", { name: "a", value: "" }],
  ["a = b", { name: "a", value: "b" }],
  ["a=b=c", { name: "a", value: "b=c" }],
  ["a=\"q\"", { name: "a", value: "\"q\"" }],
  ["a=%41", { name: "a", value: "%41" }],
  ["a=b; Path=abc", { path: "/" }],
  ["a=b; path=/x", { path: "/x" }],
  ["a=b; Domain=Example.COM", { domain: "example.com" }],
  ["a=b; Domain=", { domain: null }],
  ["a=b; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT", { maxAge: 60, expires: undefined }],
  ["a=b; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=60", { maxAge: 60, expires: 1445412480000 }],
  ["a=b; Expires=not a date", { expires: undefined }],
  ["a=b; max-age= 60abc", { maxAge: 60 }],
  ["a=b; max-age=-1", { maxAge: -1 }],
  ["a=b; max-age=abc", { maxAge: undefined }],
  ["a=b; max-age=99999999999999999999", { maxAge: undefined }],
  ["a=b; samesite=Bogus", { sameSite: "lax" }],
  ["a=b; SAMESITE=NONE", { sameSite: "none" }],
  ["a=b; samesite=Strict", { sameSite: "strict" }],
  ["a=b; Secure=no; HTTPONLY; Partitioned", { secure: true, httpOnly: true, partitioned: true }],
  ["a=b;  ;;; Unknown=1", { name: "a", value: "b", path: "/", secure: false }],
];
for (const [text, want] of parsed) {
  const cookie = Cookie.parse(text);
  for (const key of Object.keys(want))
    same(`parse ${text} ${key}`, key === "expires" ? cookie.expires?.getTime() : cookie[key], want[key]);
}

// Failures with their messages.
const name = "Invalid cookie name: contains invalid characters";
const path = "Invalid cookie path: contains invalid characters";
const domain = "Invalid cookie domain: contains invalid characters";
const failures = [
  ["no arguments", () => new Cookie(), "Not enough arguments", TypeError, "ERR_MISSING_ARGS"],
  ["one number", () => new Cookie(5), "Not enough arguments", TypeError, "ERR_MISSING_ARGS"],
  ["without new", () => Cookie("a", "b"), "Use `new Cookie(...)` instead of `Cookie(...)`"],
  ["empty name", () => new Cookie("", "b"), "name is required"],
  ["name =", () => new Cookie("=", "b"), name],
  ["name with space", () => new Cookie("a b", "c"), name],
  ["name with DEL", () => new Cookie("a\x7f", "c"), name],
  ["name non-ASCII", () => new Cookie("é", "c"), name],
  ["path with <", () => new Cookie("a", "b", { path: "/<" }), path],
  ["path with ;", () => new Cookie("a", "b", { path: "/;" }), path],
  ["domain upper case", () => new Cookie("a", "b", { domain: "Example.com" }), domain],
  ["domain underscore", () => new Cookie("a", "b", { domain: "a_b.com" }), domain],
  ["options a number", () => new Cookie("a", "b", 5), "Options must be an object"],
  ["sameSite case", () => new Cookie("a", "b", { sameSite: "Lax" }), "Invalid sameSite value. Must be 'strict', 'lax', or 'none'"],
  ["expires true", () => new Cookie("a", "b", { expires: true }), "Invalid expires value. Must be a Date or a number", TypeError, "ERR_INVALID_ARG_VALUE"],
  ["expires Infinity", () => new Cookie("a", "b", { expires: Infinity }), "expires must be a valid Number (or Date)", RangeError],
  ["expires invalid Date", () => new Cookie("a", "b", { expires: new Date(NaN) }), "expires must be a valid Date (or Number)", RangeError],
  ["expires epoch text", () => new Cookie("a", "b", { expires: "Thu, 01 Jan 1970 00:00:00 GMT" }), "Invalid cookie expiration date"],
  ["expires bad text", () => new Cookie("a", "b", { expires: "soon" }), "Invalid cookie expiration date"],
  ["object without name", () => new Cookie({ value: "x" }), "name is required"],
  ["object empty name", () => new Cookie({ name: "" }), "name is required"],
  ["symbol name", () => new Cookie(Symbol(), "b"), "Symbol"],
  ["leading space", () => new Cookie(" a=b"), "cookie string is not a valid HTTP header value"],
  ["trailing tab", () => new Cookie("a=b\t"), "cookie string is not a valid HTTP header value"],
  ["line feed", () => new Cookie("a=b\n"), "cookie string is not a valid HTTP header value"],
  ["NUL", () => Cookie.parse("a=\0b"), "cookie string is not a valid HTTP header value"],
  ["16-bit non-ASCII", () => Cookie.parse("a=€"), "cookie string is not a valid HTTP header value"],
  ["constructor empty string", () => new Cookie(""), "Invalid cookie string: empty"],
  ["parse empty string", () => Cookie.parse(""), name],
  ["parse one character", () => Cookie.parse("="), "Invalid cookie string: empty"],
  ["parse no =", () => Cookie.parse("ab; c=d"), "Invalid cookie string: no '=' found"],
  ["parse empty name", () => Cookie.parse("=b"), "Invalid cookie string: name cannot be empty"],
  ["parse domain underscore", () => Cookie.parse("a=b; Domain=a_b.com"), domain],
  ["parse without argument", () => Cookie.parse(), "Not enough arguments", TypeError, "ERR_MISSING_ARGS"],
  ["from one argument", () => Cookie.from("a"), "Not enough arguments", TypeError, "ERR_MISSING_ARGS"],
  ["from empty name", () => Cookie.from("", "b"), "name is required"],
  ["getter on the prototype", () => Cookie.prototype.name, "", TypeError, "ERR_INVALID_THIS"],
  ["options getter throws", () => new Cookie("a", "b", { get path() { throw new RangeError("from getter"); } }), "from getter", RangeError],
];
for (const [label, run, message, kind, code] of failures)
  fails(label, run, message, kind, code);

// Defaults, getters and the cached Date.
const plain = new Cookie("a", "b");
same("getters", [plain.name, plain.value, plain.path, plain.domain, plain.expires, plain.maxAge, plain.sameSite, plain.secure, plain.httpOnly, plain.partitioned],
  ["a", "b", "/", null, undefined, undefined, "lax", false, false, false]);
same("json keys", Object.keys(plain.toJSON()), ["name", "value", "path", "secure", "sameSite", "httpOnly", "partitioned"]);
const full = new Cookie("a", "b", { domain: "x.org", expires: 2, maxAge: 3 });
same("json keys with all", Object.keys(full.toJSON()), ["name", "value", "domain", "path", "expires", "maxAge", "secure", "sameSite", "httpOnly", "partitioned"]);
same("json expires is a Date", full.toJSON().expires instanceof Date && full.toJSON().expires.getTime(), 2000);
same("expires kept", full.expires === full.expires, true);
const first = full.expires;
full.expires = 5;
same("expires after set", [full.expires === first, full.expires.getTime()], [false, 5000]);
full.expires.setTime(1);
same("changed Date replaced", full.expires.getTime(), 5000);
same("expires 0 accepted", new Cookie("a", "b", { expires: 0 }).expires.getTime(), 0);
same("expires string", new Cookie("a", "b", { expires: "Wed, 21 Oct 2015 07:28:00 GMT" }).expires.getTime(), 1445412480000);

// Setters.
const c = new Cookie("a", "b");
c.sameSite = "Lax"; same("sameSite any case", c.sameSite, "lax");
c.sameSite = "NONE"; same("sameSite NONE", c.sameSite, "none");
fails("sameSite bad", () => { c.sameSite = "x"; }, "Invalid sameSite value");
same("sameSite unchanged", c.sameSite, "none");
c.maxAge = "60"; same("maxAge converts", c.maxAge, 60);
c.maxAge = true; same("maxAge boolean", c.maxAge, 1);
fails("maxAge non-finite", () => { c.maxAge = "x"; }, "The provided value is non-finite");
same("maxAge unchanged", c.maxAge, 1);
c.maxAge = null; same("maxAge cleared", c.maxAge, undefined);
fails("domain setter rule", () => { c.domain = "A.com"; }, domain);
fails("path setter rule", () => { c.path = "/<"; }, path);
c.domain = ""; same("empty domain", c.domain, "");
c.path = "/ ="; c.value = 5; c.secure = 1; c.httpOnly = "x"; c.partitioned = 0;
same("after setters", c.toString(), "a=5; Path=/ =; Secure; HttpOnly; SameSite=None");
fails("setter receiver", () => Object.getOwnPropertyDescriptor(Cookie.prototype, "value").set.call({}, "x"), "", TypeError, "ERR_INVALID_THIS");
same("name has no setter", Object.getOwnPropertyDescriptor(Cookie.prototype, "name").set, undefined);

// isExpired.
same("no expiry", new Cookie("a", "b").isExpired(), false);
same("only maxAge", new Cookie("a", "b", { maxAge: -1 }).isExpired(), false);
same("past", new Cookie("a", "b", { expires: 1 }).isExpired(), true);
same("future", new Cookie("a", "b", { expires: Date.now() / 1000 + 3600 }).isExpired(), false);

// The class's face.
same("lengths", [Cookie.length, Cookie.parse.length, Cookie.from.length], [2, 1, 3]);
same("tag", Object.prototype.toString.call(plain), "[object Cookie]");
same("statics not configurable", Object.getOwnPropertyDescriptor(Cookie, "parse").configurable, false);
same("prototype keys", Object.keys(Cookie.prototype), ["name", "value", "domain", "path", "expires", "maxAge", "secure", "httpOnly", "sameSite", "partitioned", "isExpired", "toString", "toJSON", "serialize"]);
same("Kiv.Cookie read-only", (() => { try { Kiv.Cookie = 1; } catch {} return Kiv.Cookie === Cookie; })(), true);
class Sub extends Cookie {}
same("subclass gets Cookie.prototype", Object.getPrototypeOf(new Sub("a", "b")) === Cookie.prototype, true);

console.log(`checked ${checked}`);
