// Failures with their messages, and the script face: overloads, receivers, results.
const show = (f) => { try { return String(f()); } catch (e) { return `${e.name}: ${e.message}`; } };
const failures = [
  ["pathname", ":"], ["pathname", "/:1abc"], ["pathname", "a\\"], ["pathname", "(a(b))"], ["pathname", "(?x)"],
  ["pathname", "()"], ["pathname", "(abc"], ["pathname", "(\u00e9)"], ["pathname", "(a("], ["pathname", "/:a/:a"],
  ["pathname", "{/:a"], ["pathname", "a}"], ["pathname", "([)"], ["hostname", "[\\:\\:g]"], ["hostname", "[FE80\\:\\:1]"], ["port", "x"],
  ["protocol", ":"], ["hostname", "a b"],
];
for (const [member, text] of failures) console.log(member, JSON.stringify(text), show(() => new URLPattern({ [member]: text })[member]));
console.log(show(() => new URLPattern("/a")), "|", show(() => new URLPattern("data:text")), "|", show(() => new URLPattern("")));
console.log(show(() => new URLPattern({ pathname: "/a" }, "https://h")));
console.log(show(() => new URLPattern("/a", undefined, {})), "|", show(() => new URLPattern("/a", "https://h", 5)));
console.log(show(() => new URLPattern(Symbol())), "|", show(() => new URLPattern({}, 1)), "|", show(() => URLPattern()));
const p = new URLPattern("https://h/:id");
console.log(show(() => p.test({ pathname: "/42" }, "https://h")));
console.log(p.test("/42"), p.exec("::", "::"), p.exec({ baseURL: "not a url" }), p.test(42), new URLPattern({}).test(), new URLPattern({}).test(null));
console.log(show(() => URLPattern.prototype.exec.call({})), "|", show(() => Object.getOwnPropertyDescriptor(URLPattern.prototype, "pathname").get.call({})));
console.log(URLPattern.length, URLPattern.prototype.test.length, URLPattern.prototype.exec.length, Object.prototype.toString.call(p), show(() => URLPattern.prototype.hasRegExpGroups));
const optional = new URLPattern({ pathname: "/a/:x?" }).exec({ pathname: "/a" }).pathname.groups;
console.log("x" in optional, optional.x);
const r = new URLPattern({ pathname: "/:b/(\\d+)" }).exec({ pathname: "/q/7", search: "s" });
console.log(Object.keys(r).join(), Object.keys(r.inputs[0]).join(), Object.keys(r.pathname.groups).join());
class Sub extends URLPattern {}
const s = new Sub({ hostname: "*.example.com" });
console.log(Object.getPrototypeOf(s) === Sub.prototype, s.test("https://a.example.com/"), s.hostname);
console.log(new URLPattern({ pathname: "/FOO" }, { ignoreCase: true }).test({ pathname: "/foo" }), new URLPattern("/FOO", "https://h", { ignoreCase: true }).test("https://h/foo"), new URLPattern({ protocol: "HTTP" }, { ignoreCase: true }).test("http://a/"));
console.log([p.hasRegExpGroups, new URLPattern({ pathname: "/(\\d+)" }).hasRegExpGroups, new URLPattern({ pathname: "/*/:a" }).hasRegExpGroups].join());
