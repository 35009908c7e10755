# The order in which decorated classes run their parts, as the language has it: decorators and
# computed keys in source order, then element decorators, class decorators, and the static fields
# and blocks in source order, on the class defined; class expressions keep their binding's name and
# `super` keeps working in static code. Rows whose output tsc shares are compared with node running
# the same file transpiled by the `typescript` package; the others have fixed expected output.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

cat > order.ts <<'EOF'
const log: string[] = [];
const key = (k: string) => (log.push("key " + k), k);
function cls(value: any, ctx: ClassDecoratorContext) {
  log.push("class decorator " + String(ctx.name));
  ctx.addInitializer(function () { log.push("class extra initializer"); });
  return class extends value { static replaced = true; };
}
function field(_v: unknown, ctx: ClassFieldDecoratorContext) {
  log.push("field decorator " + String(ctx.name));
  return (v: number) => (log.push("init " + String(ctx.name)), v);
}
function acc(_v: unknown, ctx: ClassAccessorDecoratorContext) {
  log.push("accessor decorator " + String(ctx.name));
  return { init: (v: number) => (log.push("init " + String(ctx.name)), v) };
}
function method(_v: unknown, ctx: ClassMethodDecoratorContext) {
  log.push("method decorator " + String(ctx.name));
  ctx.addInitializer(function () { log.push("static method extra initializer"); });
}
@cls
class C {
  static [key("a")] = (log.push("field a"), 1);
  @method [key("b")]() {}
  static [key("c")] = (log.push("field c"), 2);
  @method static m() {}
  @acc static accessor [key("d")] = 3;
  @field static f = 4;
  static g = (log.push("field g"), 5);
  static { log.push("static block"); }
  static #h = (log.push("private h"), 6);
  static h = (log.push("reads h " + this.#h), 7);
}
console.log(log.join("\n"));
console.log((C as any).replaced, Object.keys(C).join());
EOF
agree element_and_static_order 0 "key a
key b
key c
key d
method decorator m
accessor decorator d
method decorator b
field decorator f
class decorator C
static method extra initializer
field a
field c
init d
init f
field g
static block
private h
reads h 6
class extra initializer
true replaced" "" order.ts

# Undecorated computed keys run in order with the hoisted ones; static fields after a static
# accessor run after its storage was set up.
cat > keys.ts <<'EOF'
const order: string[] = [];
const k = (s: string) => (order.push("key " + s), s);
function dec(_v: unknown, _c: DecoratorContext) {}
class A {
  static accessor x = (order.push("x"), 1);
  static [k("y")] = (order.push("y"), 2);
  static z = (order.push("z"), 3);
  [k("i")] = (order.push("i"), 4);
}
class B {
  static [k("a")] = 1;
  @dec [k("b")]() {}
  static [k("c")] = 2;
  @dec static accessor [k("d")] = 3;
  [k("e")]() {}
  @dec static p = (order.push("p"), 1);
  static [k("q")] = (order.push("q"), 2);
}
new A();
console.log(order.join(","), Object.keys(B).join(), Object.getOwnPropertyNames(B.prototype).join());
EOF
agree computed_keys 0 "key y,key i,x,y,z,key a,key b,key c,key d,key e,key q,p,q,i a,c,p,q constructor,b,e" "" keys.ts

# A decorated class expression is named by its binding or member key, also when its static code
# reads `this` (it was named "_this").
cat > names.ts <<'EOF'
function dec(_v: unknown, _c: DecoratorContext) {}
const Expr = class { @dec static s = 1; static u = this.name; };
const Outer = class {
  @dec static s = 1;
  static inner = class { @dec static t = 2; static u = this.name; };
};
const Plain = class { accessor a = 1; static n = this.name; };
const Named = class Given { @dec m() {} static n = this.name; };
console.log(Expr.name, Expr.u, Outer.inner.name, Outer.inner.u, Plain.name, Plain.n, Named.name, Named.n);
EOF
agree class_expression_names 0 "Expr Expr inner inner Plain Plain Given Given" "" names.ts

# Static code moved behind the class still reaches `super`.
cat > super.ts <<'EOF'
function dec(_v: unknown, _c: DecoratorContext) {}
class A { static foo() { return "A.foo"; } static bar = "A.bar"; }
@dec class B extends A { static x = super.foo(); static y = super.bar; static { (this as any).z = super.foo() + "!"; } }
class C extends A { @dec static x = super.foo() + "?"; static w = (() => super.bar)(); }
const D = @dec class extends A { static x = super.foo() + "#"; };
console.log(B.x, B.y, (B as any).z, C.x, C.w, D.x, D.name);
EOF
agree super_in_static_code 0 "A.foo A.bar A.foo! A.foo? A.bar A.foo# D" "" super.ts

# Static fields and blocks of a class whose decorator returns another class run on the class
# defined: their `this` is that class and the fields are its own (tsc gives them the returned
# class as `this` while it defines the fields on the original, so node is no reference here).
cat > original.ts <<'EOF'
const seen: any[] = [];
function cls(value: any, _c: ClassDecoratorContext) { return class Replaced extends value {}; }
function dec(_v: unknown, _c: DecoratorContext) {}
@cls class C {
  static a = (seen.push(this), 1);
  @dec static b = 2;
  static { (this as any).c = 3; }
  static d = Object.hasOwn(this, "a") && Object.hasOwn(this, "b");
}
const E = @cls class { static a = (seen.push(this), 1); @dec static b = 2; static n = this.name; };
const own = (o: object) => Object.getOwnPropertyNames(o).filter(n => !["length", "name", "prototype"].includes(n)).sort().join() || "-";
console.log(Object.getPrototypeOf(C) === seen[0], own(seen[0]), own(C), (C as any).d, C.name, seen[0].name);
console.log(Object.getPrototypeOf(E) === seen[1], own(seen[1]), own(E), E.name, seen[1].name);
EOF
check_run static_code_on_the_class_defined 0 "true a,b,c,d - true Replaced C
true a,b,n - Replaced E" "" original.ts

# An unnamed default-exported class lowered for its decorators or accessors is named "default"
# (tsc names it "default_1"), unless it has a static member of that name.
cat > default-a.ts <<'EOF'
function dec(_v: unknown, _c: DecoratorContext) {}
export default class { @dec m() {} static n = this.name; }
EOF
cat > default-b.ts <<'EOF'
function dec(_v: unknown, _c: DecoratorContext) {}
export default @dec class { static n = this.name; }
EOF
cat > default-c.ts <<'EOF'
export default class { accessor a = 1; static n = this.name; }
EOF
cat > default-d.ts <<'EOF'
function dec(_v: unknown, _c: DecoratorContext) {}
export default class { @dec m() {} static name() { return "own"; } }
EOF
cat > defaults.ts <<'EOF'
import A from "./default-a.ts";
import B from "./default-b.ts";
import C from "./default-c.ts";
import D from "./default-d.ts";
console.log(A.name, A.n, B.name, B.n, C.name, C.n, D.name());
EOF
check_run default_export_names 0 "default default default default default default own" "" defaults.ts

# A class decorator names the class only where its name is the class's own: a static member called
# "name" stays.
cat > static-name.ts <<'EOF'
function dec(_v: unknown, _c: DecoratorContext) {}
@dec class Foo { static name() { return "own"; } }
@dec class Bar { static get name() { return "getter"; } }
@dec class Baz { static name = "field"; }
const o = { "a-b": @dec class {} };
console.log(typeof Foo.name === "function" ? Foo.name() : Foo.name, Bar.name, Baz.name, o["a-b"].name);
EOF
agree static_member_called_name 0 "own getter field a-b" "" static-name.ts

# Inside the class body its name means the class the class decorator returned, as it does behind
# the class.
cat > inner-name.ts <<'EOF'
function wrap(value: any, _c: ClassDecoratorContext) { return class Wrapped extends value {}; }
@wrap class Service {
  static create() { return new Service(); }
  static latest = Service.create();
  self() { return Service; }
  field = () => Service;
}
const Expr = @wrap class Inner { static make() { return new Inner(); } };
console.log(Service.create().constructor.name, Service.latest.constructor.name, new Service().self().name, new Service().field().name, Expr.make().constructor.name);
EOF
agree class_name_inside_the_body 0 "Wrapped Wrapped Wrapped Wrapped Wrapped" "" inner-name.ts

# Classes that are not lowered keep `this` in static code and their names: the binding's name, and
# "default" for an unnamed default export (plain JavaScript, so node runs it as it is).
cat > ud.mjs <<'EOF'
export default class { static y = this; static n = this.name; }
EOF
cat > unlowered-names.mjs <<'EOF'
import U from "./ud.mjs";
const F = class { static n = this.name; };
const G = class { static s = this; };
console.log(F.name, F.n, G.name, G.s === G, U.name, U.n, U.y === U);
EOF
agree unlowered_class_names 0 "F F G true default default true" "" unlowered-names.mjs

# The decorator metadata is on the class before its static code and static initializers run.
cat > metadata.ts <<'EOF'
(Symbol as any).metadata ??= Symbol.for("Symbol.metadata");
const log: string[] = [];
function dec(_v: unknown, ctx: DecoratorContext) {
  (ctx.metadata as any)[String(ctx.name)] = true;
  if (ctx.kind === "method") ctx.addInitializer(function (this: any) { log.push("init sees " + Object.keys(this[Symbol.metadata] ?? {}).join("+")); });
}
function cls(_v: unknown, ctx: ClassDecoratorContext) { (ctx.metadata as any).cls = true; }
class A { @dec static m() {} @dec x = 1; static seen = Object.keys((this as any)[Symbol.metadata] ?? {}).join("+"); }
@cls class B { @dec static n() {} static seen = Object.keys((this as any)[Symbol.metadata] ?? {}).join("+"); static { log.push("block sees " + Object.keys((this as any)[Symbol.metadata] ?? {}).join("+")); } }
console.log(A.seen, B.seen, log.join(), Object.keys((A as any)[Symbol.metadata]).join("+"));
EOF
agree metadata_before_static_code 0 "m+x n+cls init sees m+x,init sees n+cls,block sees n+cls m+x" "" metadata.ts

# Private members are moved out of the class only where moved static code names them: a private
# method naming `super` stays in a class whose static fields move.
cat > privates.ts <<'EOF'
const log: string[] = [];
function dec(_v: unknown, _c: DecoratorContext) {}
function cls(v: any, _c: ClassDecoratorContext) { log.push("cls"); }
class S {
  static { log.push("block before"); }
  static a = (log.push("a"), 1);
  static accessor x = (log.push("x"), 2);
  static { log.push("block after"); }
}
@cls class P { static #m() { return "m"; } static #f = 5; static x = this.#m() + this.#f; static [Symbol.iterator] = 3; static ["lit"] = 4; }
const Q = @cls class { static #f = 6; static y = this.#f; static get() { return this.#f; } };
const R = @cls class Named { static n = Named.name; static t = this === Named; };
console.log(log.join(), P.x, (P as any)[Symbol.iterator], (P as any).lit, Q.y, Q.get(), R.n, R.t);
EOF
agree static_code_and_private_names 0 "block before,a,x,block after,cls,cls,cls m5 3 4 6 6 Named true" "" privates.ts
cat > private-super.ts <<'EOF'
function cls(_v: unknown, _c: ClassDecoratorContext) {}
class B { foo() { return "B.foo"; } }
@cls class A extends B { static count = 1; #helper() { return super.foo(); } run() { return this.#helper(); } }
console.log(new A().run(), A.count);
EOF
agree private_method_with_super 0 "B.foo 1" "" private-super.ts

# The same with TypeScript's experimental decorators (tsc names the class "default_1").
mkdir -p legacy
echo '{"compilerOptions":{"experimentalDecorators":true}}' > legacy/tsconfig.json
cat > legacy/default-class.ts <<'EOF'
function sealed(_c: unknown) {}
function prop(_t: unknown, _k: string) {}
export default @sealed class { @prop static n = this.name; static m = this.name; }
EOF
echo 'import D from "./default-class.ts"; console.log(D.name, D.n, D.m);' > legacy/main.ts
check_run legacy_default_export_name 0 "default default default" "" legacy/main.ts

# Experimental decorators: the plain fields after a decorated one still initialise after it.
cat > legacy/fields.ts <<'EOF'
function prop(_t: unknown, _k: string) {}
class A { @prop a = 1; b = this.a + 1; @prop static s = 1; static t = this.s + 1; }
const x = new A();
console.log(x.a, x.b, A.s, A.t, Object.keys(x).join());
EOF
cat > legacy/statics.ts <<'EOF'
const log: string[] = [];
function sealed(c: any) { log.push("class " + c.name); }
function prop(_t: any, k: string) { log.push("prop " + k); }
function m(_t: any, k: string, d: PropertyDescriptor) { log.push("method " + k); }
@sealed class C {
  @prop static s = (log.push("s " + this.name), 1);
  static t = (log.push("t " + this.name), 2);
  @prop x = 1;
  @m meth() { return C.name; }
  static make() { return new C(); }
}
const D = class { static n = this.name; };
console.log(log.join(), C.s, C.t, new C().x, new C().meth(), C.make() instanceof C, D.name, D.n);
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_field_order 0 "1 2 1 2 a,b" "" legacy/fields.ts
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_static_order 0 "s C,t C,prop x,method meth,prop s,class C 1 2 1 C true D D" "" legacy/statics.ts
# Experimental decorators: inside the body the class's name means the class the class decorator
# returned once it ran.
cat > legacy/inner-name.ts <<'EOF'
function cls(c: any) { return class extends c {}; }
function prop(_t: unknown, _k: string) {}
@cls class A { m() { return A === B; } static ref = () => A; static early = A.name; }
@cls class D { @prop static s = 1; static ref = () => D; n() { return D; } }
const B = A;
console.log(new A().m(), A.ref() === A, A.early, D.ref() === D, new D().n() === D);
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_class_name_inside_the_body 0 "true true A true true" "" legacy/inner-name.ts
cat > legacy/blocks.ts <<'EOF'
const log: string[] = [];
function prop(_t: unknown, k: string) { log.push("prop " + k); }
class C {
  @prop static s = (log.push("s"), 1);
  static { log.push("block " + this.s); }
  static t = (log.push("t"), 2);
  static { const x = this.t; log.push("block2 " + x); }
}
console.log(log.join());
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_static_blocks 0 "s,block 1,t,block2 2,prop s" "" legacy/blocks.ts
# Static code that stays in the class body (a private field, code naming `super` or a private
# member) still runs after the moved decorated static fields before it.
cat > legacy/kept-static.ts <<'EOF'
const log: string[] = [];
function prop(_t: unknown, k: string) { log.push("prop " + k); }
function sealed(_c: unknown) { log.push("class"); }
class B { static base() { return "base"; } }
class C extends B {
  @prop static s = (log.push("s"), 1);
  static #p = (log.push("p " + this.s), 2);
  static { log.push("block " + super.base() + " " + C.#p); }
  static t = (log.push("t " + this.#p), 3);
  static u = (log.push("u " + super.base()), 4);
  static { log.push("block2 " + this.t); }
}
@sealed class A {
  @prop static a = (log.push("a"), 1);
  static b = (log.push("b " + this.a), 2);
  static c = (log.push("c " + this.b + " " + (#e in this)), 3);
  @prop static d = (log.push("d " + this.c), 4);
  static #e = (log.push("e " + this.d), 5);
  static { log.push("block " + A.#e + " " + Object.keys(A).join("")); }
}
console.log(log.join());
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_kept_static_code 0 "s,p 1,block base 2,t 2,u base,block2 3,prop s,a,b 1,c 2 false,d 3,e 4,block 5 abcd,prop a,prop d,class" "" legacy/kept-static.ts
# The same for instance fields: a private field, or one naming `super` or a private member, after
# a decorated field initialises behind it.
cat > legacy/kept-instance.ts <<'EOF'
function prop(_t: unknown, _k: string) {}
class B { get g() { return 10; } }
class A extends B {
  @prop x = 1;
  #y = this.x + 1;
  z = this.#y + 1;
  w = super.g + this.z;
  get y() { return this.#y; }
}
class P { @prop x = 1; #y = this.x + 1; constructor(public n = 5) {} y() { return this.#y + this.n; } }
const a = new A();
console.log(a.x, a.y, a.z, a.w, Object.keys(a).join(), new P().y());
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_kept_instance_code 0 "1 2 3 13 x,z,w 7" "" legacy/kept-instance.ts
# With a class decorator (the body names the class through an alias) and a computed key hoisted.
cat > legacy/kept-decorated-class.ts <<'EOF'
const log: string[] = [];
const k = (s: string) => (log.push("key " + s), s);
function prop(_t: unknown, k: string) { log.push("prop " + k); }
function cls(c: any) { log.push("class"); return class extends c { static wrapped = true; }; }
class B { static base() { return "base"; } }
@cls class C extends B {
  @prop static s = (log.push("s"), 1);
  static [k("q")] = (log.push("q " + this.s), 2);
  static #p = (log.push("p " + (this as any).q), 3);
  static { if (C.#p) { log.push("block " + super.base() + " " + (this === C)); } }
  static r = () => C;
  @prop m() {}
  @prop x = 4;
  #y = this.x + 1;
  y() { return this.#y; }
}
console.log(log.join(), C.r() === C, (C as any).wrapped, new C().y());
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_kept_code_decorated_class 0 "key q,s,q 1,p 2,block base true,prop m,prop x,prop s,class true true 5" "" legacy/kept-decorated-class.ts
# Decorated fields are defined as the plain ones are: no setter of the base class runs, an inherited
# read-only property is shadowed, and a field without an initialiser exists.
cat > legacy/defined-fields.ts <<'EOF'
function m(_t: unknown, _k: string) {}
const log: string[] = [];
class B { set x(v: any) { log.push("setter x"); } static set s(v: any) { log.push("setter s"); } }
class C extends B { @m x = 1; @m static s = 3; @m y: number; }
const c = new C();
class N { @m static name = "custom"; @m static length = 5; }
console.log(log.length, JSON.stringify(Object.getOwnPropertyDescriptor(c, "x")), (C as any).s, "y" in c, N.name, N.length);
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_decorated_fields_defined 0 '0 {"value":1,"writable":true,"enumerable":true,"configurable":true} 3 true custom 5' "" legacy/defined-fields.ts
# `super` and private names in parameter defaults of static code are seen (the code stays in the
# body, or its `this` is rewritten there too).
cat > param-defaults.ts <<'EOF'
function cls(_v: any, _ctx: ClassDecoratorContext) {}
function f(_v: unknown, _ctx: ClassFieldDecoratorContext) {}
@cls class A { static #p = 3; @f static s = 1; static t = ((a = A.#p) => a)(); static { console.log(((a = this.#p) => a)()); } }
class P { static hi() { return 7; } }
@cls class B extends P { @f static s = 1; static t = (({ a = super.hi() }: any = {}) => a)(); }
console.log((A as any).t, (B as any).t);
EOF
agree parameter_defaults_in_static_code 0 "3
3 7" "" param-defaults.ts
cat > legacy/param-defaults.ts <<'EOF'
function m(_t: unknown, _k: string) {}
class P { static hi() { return 7; } }
class A extends P { static #p = 3; @m static s = 1; static { const f = (a = A.#p) => a; console.log(f()); } static t = ((a = A.#p) => a)(); static u = ((a = super.hi()) => a)(); }
console.log((A as any).t, (A as any).u);
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_parameter_defaults_in_static_code 0 "3
3 7" "" legacy/param-defaults.ts

# A decorated element with a computed key is named by the property key, not the key's value.
cat > key-name.ts <<'EOF'
const k = { toString() { return "a"; } };
function dec(_v: unknown, ctx: DecoratorContext) { console.log(typeof ctx.name, String(ctx.name)); }
class C { @dec [k as any]() {} @dec static [Symbol.iterator]() {} }
console.log(Object.getOwnPropertyNames(C.prototype).join());
EOF
agree computed_key_name 0 "symbol Symbol(Symbol.iterator)
string a
constructor,a" "" key-name.ts

# Private methods, getters and setters of a decorated class that name `super` keep it once their
# storage is lowered. tsc cannot compile the decorated private method (a syntax error), so the
# first row has fixed output.
cat > private-super-lowered.ts <<'EOF'
function dec(_v: unknown, _c: DecoratorContext) {}
function wrap(v: any, _c: DecoratorContext) { return function (this: any) { return "wrapped " + v.call(this); }; }
class B { foo() { return "B.foo"; } get g() { return "B.g"; } static bar() { return "B.bar"; } }
class A extends B {
  @dec m() {}
  #h() { return super.foo(); }
  @wrap #d() { return super.foo(); }
  get #x() { return super.g; }
  static #s() { return super.bar(); }
  run() { return [this.#h(), this.#d(), this.#x, A.#s(), Reflect.ownKeys(A.prototype).map(String)].join(); }
}
console.log(new A().run());
EOF
check_run private_super_lowered 0 "B.foo,wrapped B.foo,B.g,B.bar,constructor,m,run" "" private-super-lowered.ts
cat > private-accessor-super.ts <<'EOF'
function dec(_v: unknown, _c: DecoratorContext) {}
class B { get v() { return 1; } set v(x: number) { (this as any).seen = x; } }
class A extends B {
  @dec m() {}
  get #v() { return super.v + 1; }
  set #v(x: number) { super.v = x * 10; }
  run() { this.#v = 2; return [this.#v, (this as any).seen].join(); }
}
console.log(new A().run());
EOF
agree private_accessor_super 0 "2,20" "" private-accessor-super.ts

# Experimental decorators: computed keys of decorated members run once, in source order.
cat > legacy/keys.ts <<'EOF'
const log: string[] = [];
const key = (k: string) => (log.push("key " + k), k);
function prop(_t: unknown, k: string) { log.push("prop " + String(k)); }
class C { [key("a")]() {} @prop [key("b")] = 1; @prop [key("c")]() {} static [key("d")] = 2; }
log.push("made");
new C(); new C();
console.log(log.join());
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_computed_keys 0 "key a,key b,key c,key d,prop b,prop c,made" "" legacy/keys.ts

# A class expression named by its member key does not capture a variable of that name used inside.
cat > name-capture.ts <<'EOF'
function dec(_v: unknown, _c: DecoratorContext) {}
const X = "outer";
const o = { X: class { @dec m() { return X; } } };
let Y = "outer y";
Y = class { @dec static s = 1; static t = Y; } as any;
console.log(new o.X().m(), o.X.name, (Y as any).t);
EOF
agree hint_name_capture 0 "outer X outer y" "" name-capture.ts

# Instance fields initialise in source order after the method initialisers, the plain ones after
# a decorated field, an accessor or a lowered private field too (one read a private field not yet
# added: TypeError).
cat > instance-order.ts <<'EOF'
function dec(_v: unknown, _c: DecoratorContext) {}
class A { @dec x = 1; y = this.x + 1; accessor z = this.y + 1; #w = this.z + 1; w = this.#w; }
const a = new A();
console.log(a.x, a.y, a.z, a.w, Object.keys(a).join());
EOF
agree instance_field_order 0 "1 2 3 4 x,y,w" "" instance-order.ts
cat > app.ts <<'EOF'
const registry = new Map<string, any>();
function register(name: string) {
  return (value: any, ctx: ClassDecoratorContext) => { ctx.addInitializer(function () { registry.set(name, this); }); };
}
function bound(value: any, ctx: ClassMethodDecoratorContext) {
  ctx.addInitializer(function (this: any) { this[ctx.name] = value.bind(this); });
}
function logged(value: any, ctx: ClassAccessorDecoratorContext) {
  return { get(this: any) { return value.get.call(this); }, set(this: any, v: any) { value.set.call(this, v); (this.log ??= []).push(`${String(ctx.name)}=${v}`); } };
}
function defaultTo(d: number) { return (_v: unknown, _c: ClassFieldDecoratorContext) => (v: number) => v ?? d; }
@register("counter")
class Counter {
  static instances = 0;
  static #secret = 42;
  @defaultTo(10) start: number | undefined = undefined;
  @logged accessor count = 0;
  log?: string[];
  constructor() { Counter.instances++; this.count = this.start!; }
  @bound inc() { this.count++; return this; }
  static peek() { return Counter.#secret; }
}
const c = new Counter();
const inc = c.inc;
inc(); inc();
console.log(c.count, c.log!.join(), Counter.instances, registry.get("counter") === Counter, Counter.peek(), Object.keys(c).join());
EOF
agree decorated_counter 0 "12 count=10,count=11,count=12 1 true 42 inc,start,log" "" app.ts

exit $((failures > 0))
