// Kiv.CookieMap: the Cookie header form, the initializer forms, reading (changes first),
// set/delete and their Set-Cookie texts, size, iteration and toJSON. Prints one line per mismatch.
const { Cookie, CookieMap } = Kiv;
let checked = 0;
function same(label, got, want) {
  checked++;
  if (JSON.stringify(got) !== JSON.stringify(want))
    console.log(`${label}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}
function fails(label, run, message, code) {
  checked++;
  try {
    run();
    console.log(`${label}: did not throw`);
  } catch (error) {
    if (!(error instanceof TypeError) || !String(error.message).includes(message) || (code && error.code !== code))
      console.log(`${label}: threw ${error?.name} ${error?.code} ${error?.message}`);
  }
}
const deleted = name => `${name}=; Path=/; Expires=Thu, 1 Jan 1970 00:00:00 -0000; SameSite=Lax`;

// Initializers: the entries each gives.
const inits = [
  ["nothing", undefined, []],
  ["null", null, []],
  ["empty string", "", []],
  ["header pieces", "a=1; b; =2;  c = 3 ;; d=4=5", [["a", "1"], ["c", "3"], ["d", "4=5"]]],
  ["duplicates kept", "a=1; a=2", [["a", "1"], ["a", "2"]]],
  ["escapes", "a=%41%42; b=%C3%A9; c=100%; d=%zz1; e=é", [["a", "AB"], ["b", "é"], ["c", "100\uFFFD"], ["d", "\uFFFD1"], ["e", "é"]]],
  ["broken UTF-8", "a=%C3%28", [["a", "\uFFFD("]]],
  ["names never decoded", "%41=%41", [["%41", "A"]]],
  ["no % means no decoding", "a=+x\"y\"", [["a", "+x\"y\""]]],
  ["pairs", [["a", "1"], ["b", "2"]], [["a", "1"], ["b", "2"]]],
  ["pairs untouched", [[" a ", "%41"]], [[" a ", "%41"]]],
  ["empty array", [], []],
  ["record", { a: "1", b: 2, [Symbol()]: "s" }, [["a", "1"], ["b", "2"]]],
  ["record integer keys first", { b: "1", 2: "x", 1: "y" }, [["1", "y"], ["2", "x"], ["b", "1"]]],
];
for (const [label, init, want] of inits) {
  const map = init === undefined ? new CookieMap() : new CookieMap(init);
  same(label, [...map], want);
  same(label + " size", map.size, want.length);
}
const hidden = Object.defineProperty({ a: "1" }, "h", { value: "2", enumerable: false });
same("non-enumerable ignored", [...new CookieMap(hidden)], [["a", "1"]]);
let reads = 0;
same("getter runs once", [...new CookieMap({ get a() { reads++; return "1"; } })].length + reads, 2);

const failures = [
  ["number", () => new CookieMap(5), "Invalid initializer type"],
  ["boolean", () => new CookieMap(true), "Invalid initializer type"],
  ...[
    ["short pair", [["a"]]],
    ["long pair", [["a", "1", "2"]]],
    ["string element", ["a=1"]],
    ["number value", [["b", 2]]],
    ["number name", [[1, "a"]]],
    ["symbol value", [["a", Symbol()]]],
    ["string object", [["a", new String("1")]]],
    ["later pair refused", [["a", "1"], ["b", null]]],
  ].map(([label, init]) => [label, () => new CookieMap(init), "Invalid cookie string: expected name=value pair"]),
  ["without new", () => CookieMap(), "Use `new CookieMap(...)` instead of `CookieMap(...)`"],
  ["size receiver", () => Object.getOwnPropertyDescriptor(CookieMap.prototype, "size").get.call({}), "Type error"],
  ["get receiver", () => CookieMap.prototype.get.call({}, "a"), "", "ERR_INVALID_THIS"],
  ["get without name", () => new CookieMap().get(), "Not enough arguments", "ERR_MISSING_ARGS"],
  ["set without value", () => new CookieMap().set("a"), "Not enough arguments", "ERR_MISSING_ARGS"],
  ["set bad name", () => new CookieMap().set("a b", "1"), "Invalid cookie name: contains invalid characters"],
  ["set bad options", () => new CookieMap().set("a", "1", { sameSite: "x" }), "Invalid sameSite value"],
  ["forEach without callback", () => new CookieMap().forEach(), "callback", "ERR_INVALID_ARG_TYPE"],
];
for (const [label, run, message, code] of failures)
  fails(label, run, message, code);

// Reading: names are case-sensitive; the first incoming pair counts.
const header = new CookieMap("A=1; b=2; b=3; e=");
same("case-sensitive", [header.get("a"), header.has("a"), header.get("A")], [null, false, "1"]);
same("first duplicate", [header.get("b"), header.size, header.toJSON()], ["2", 4, { A: "1", b: "2", e: "" }]);
same("empty incoming value", [header.get("e"), header.has("e")], ["", true]);
same("no changes", header.toSetCookieHeaders(), []);

// Changes: set replaces, delete leaves a deletion that is still written out.
const map = new CookieMap("a=1; b=2; a=3");
map.set("a", "x", { httpOnly: true });
same("set hides incoming", [map.get("a"), map.size, [...map.keys()]], ["x", 2, ["a", "b"]]);
map.delete("a");
same("set then delete", [map.has("a"), map.get("a"), map.size, [...map]], [false, null, 1, [["b", "2"]]]);
same("deletion written", map.toSetCookieHeaders(), [deleted("a")]);
map.delete("never");
same("delete of an absent name", map.toSetCookieHeaders(), [deleted("a"), deleted("never")]);
map.set("a", "again");
same("set after delete", [map.get("a"), map.toSetCookieHeaders()], ["again", [deleted("never"), "a=again; Path=/; SameSite=Lax"]]);
map.delete({ name: "d", domain: "example.com", path: "/p" });
same("delete with options", map.toSetCookieHeaders().at(-1), "d=; Domain=example.com; Path=/p; Expires=Thu, 1 Jan 1970 00:00:00 -0000; SameSite=Lax");
fails("delete with a bad domain", () => map.delete({ name: "b", domain: "Example.com" }), "Invalid cookie domain: contains invalid characters");
same("bad delete still removed the name", [map.has("b"), map.toSetCookieHeaders().some(t => t.startsWith("b="))], [false, false]);
same("json shows changes first", map.toJSON(), { a: "again" });

// A Cookie object is shared; an initialiser object makes a new one.
const shared = new Cookie("s", "1");
const holder = new CookieMap();
holder.set(shared);
shared.value = "2";
shared.secure = true;
same("shared cookie", [holder.get("s"), holder.toSetCookieHeaders()], ["2", ["s=2; Path=/; Secure; SameSite=Lax"]]);
holder.set({ name: "o", value: "v", sameSite: "strict" });
same("object form", holder.toSetCookieHeaders()[1], "o=v; Path=/; SameSite=Strict");
shared.value = "";
same("emptied cookie reads as deleted", [holder.has("s"), holder.size], [false, 1]);

// Iteration is live and starts with the changes.
const live = new CookieMap("x=1");
live.set("y", "2");
const it = live.entries();
same("first entry", it.next().value, ["y", "2"]);
live.set("z", "3");
same("later changes show", [...it], [["z", "3"], ["x", "1"]]);
same("values", [...live.values()], ["2", "3", "1"]);
const seen = [];
live.forEach(function (value, name, self) { seen.push([value, name, self === live, this.t]); }, { t: 1 });
same("forEach", seen, [["2", "y", true, 1], ["3", "z", true, 1], ["1", "x", true, 1]]);

// The class's face.
same("iterator is entries", CookieMap.prototype[Symbol.iterator] === CookieMap.prototype.entries, true);
same("tags", [Object.prototype.toString.call(live), Object.prototype.toString.call(live.keys())], ["[object CookieMap]", "[object CookieMap Iterator]"]);
same("lengths", [CookieMap.length, live.get.length, live.set.length, live.forEach.length], [1, 1, 2, 1]);
same("size not deletable", Object.getOwnPropertyDescriptor(CookieMap.prototype, "size").configurable, false);
same("prototype keys", Object.keys(CookieMap.prototype), ["get", "toSetCookieHeaders", "has", "set", "delete", "entries", "keys", "values", "forEach", "toJSON", "size"]);

console.log(`checked ${checked}`);
