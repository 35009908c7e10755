# util.MIMEType and util.MIMEParams: parsing (whitespace, case, the first of repeated parameters,
# quoted values, malformed parameters skipped), the syntax errors with their indices, the setters,
# serialisation and its quoting, receiver checks and subclassing.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > mime.cjs <<'EOF2'
const { MIMEType, MIMEParams } = require("util");
const show = (f) => { try { const v = f(); console.log(typeof v === "string" ? v : JSON.stringify(v)); } catch (e) { console.log(e.name, e.code, e.message); } };
const m = new MIMEType("  Text/HTML ;Charset=UTF-8; a=\"x\\\"y\"; b=\"\"; c=1;c=2; é=1; bad  ;d=;e=f  ");
console.log(m.type, m.subtype, m.essence, String(m), JSON.stringify(m), Object.prototype.toString.call(m));
console.log([...m.params].join("|"), m.params.get("charset"), m.params.get("none"), m.params.has("c"));
for (const input of ["text/plain  ", "text", "text plain", "te xt/plain", "/plain", "text/", "text/ plain", "text/;a=b", "", undefined, "t\u00e9xt/plain", 'a/b;q="x', 'a/b;q="b"c=d;e=1'])
  show(() => String(new MIMEType(input)));
show(() => { m.type = "APPLICATION"; return m.essence; });
show(() => { m.type = "a/b"; });
show(() => { m.type = ""; });
show(() => { m.subtype = "x y"; });
const p = new MIMEParams(1, 2);
p.set("charset", "utf-8"); p.set("x", ""); p.set("y", "a b"); p.set("z", 'q"\\'); p.set("charset", "latin1"); p.set("w", "\u00e9");
console.log(p.toString(), JSON.stringify({ p }), [...p.keys()].join(), [...p.values()].length);
show(() => p.set("", "v")); show(() => p.set("a b", "v")); show(() => p.set("k", "\u0100"));
show(() => MIMEParams.prototype.get.call({}, "x")); show(() => MIMEType.prototype.toString.call({})); show(() => MIMEType("a/b")); show(() => MIMEParams());
class Sub extends MIMEParams {}
const s = new Sub(); s.set("a", "1"); console.log(s.get("a"), s instanceof MIMEParams);
console.log(Object.keys(MIMEParams.prototype).join(), MIMEParams.prototype[Symbol.iterator] === MIMEParams.prototype.entries, MIMEType.prototype.toJSON === MIMEType.prototype.toString);
EOF2
check_run mime 0 $'text html text/html text/html;charset=UTF-8;a="x\\"y";b="";c=1;e=f "text/html;charset=UTF-8;a=\\"x\\\\\\"y\\";b=\\"\\";c=1;e=f" [object MIMEType]\ncharset,UTF-8|a,x"y|b,|c,1|e,f UTF-8 null true\ntext/plain\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a type in text is invalid\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a type in text plain is invalid at 4\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a type in te xt/plain is invalid at 2\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a type in /plain is invalid at 0\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a subtype in text/ is invalid at 5\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a subtype in text/ plain is invalid at 5\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a subtype in text/;a=b is invalid at 5\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a type in  is invalid\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a type in undefined is invalid\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a type in téxt/plain is invalid at 1\na/b;q=x\na/b;q=b;e=1\napplication/html\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a type in a/b is invalid at 1\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a type in  is invalid\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a subtype in x y is invalid at 1\ncharset=latin1;x="";y="a b";z="q\\"\\\\";w="é" {"p":"charset=latin1;x=\\"\\";y=\\"a b\\";z=\\"q\\\\\\"\\\\\\\\\\";w=\\"é\\""} charset,x,y,z,w 5\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a parameter name in  is invalid\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a parameter name in a b is invalid at 1\nTypeError ERR_INVALID_MIME_SYNTAX The MIME syntax for a parameter value in Ā is invalid at 0\nTypeError ERR_INVALID_THIS Expected this to be instanceof MIMEParams\nTypeError ERR_INVALID_THIS Expected this to be instanceof MIMEType\nTypeError undefined Cannot call a class constructor without |new|\nTypeError undefined Cannot call a class constructor without |new|\n1 true\nget,has,set,delete,toString,entries,keys,values,toJSON true true' "" mime.cjs
exit $((failures > 0))
