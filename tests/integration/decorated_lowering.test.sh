# Decorated and other lowered classes, where the lowering moves code: computed keys become
# property keys once and in order, static code moved behind the class keeps its `new.target`, class
# name, destructuring defaults and private names, TypeScript's `accessor` works with its
# experimental decorators, and `useDefineForClassFields: false` assigns fields as tsc does. Rows
# are compared with node running the same file transpiled by the `typescript` package.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

# A computed key object's toString runs once, right after the key, before the next decorator or key.
cat > computed-keys-converted-in-order.ts <<'EOF'
const log: string[] = [];
const k = (n: string) => ({ toString() { log.push("toString " + n); return n; } });
const key = (n: string) => (log.push("key " + n), k(n)) as any;
const d = (n: string) => (log.push("dec expr " + n), function (_v: unknown, ctx: DecoratorContext) { log.push("dec " + String(ctx.name)); });
class C {
  @d("a") [key("a")]() {}
  [key("b")] = 1;
  @d("c") static [key("c")] = 2;
  static [key("e")] = 3;
  @d("f") accessor [key("f")] = 4;
}
log.push("made");
new C();
console.log(log.join("\n"));
console.log(Object.getOwnPropertyNames(C.prototype).join(), Object.keys(C).join(), Object.keys(new C()).join());
EOF
agree computed_keys_converted_in_order 0 "dec expr a
key a
toString a
key b
toString b
dec expr c
key c
toString c
key e
toString e
dec expr f
key f
toString f
dec a
dec f
dec c
made
constructor,a,f c,e b" "" computed-keys-converted-in-order.ts

# `new.target` in static code is undefined, also once the code runs behind the class.
cat > new-target-in-static-code.ts <<'EOF'
const log: string[] = [];
function dec(_v: unknown, _c: DecoratorContext) {}
class A {
  @dec static x = new.target;
  static y = typeof new.target;
  static z = (() => new.target)();
  static w = function (this: any) { return new.target; };
  static { log.push("block " + String(new.target)); }
}
@dec class B { static n = new.target === undefined; static { log.push("B block " + typeof new.target); } }
console.log(A.x, A.y, A.z, new (A.w as any)() instanceof A.w, B.n, log.join());
EOF
agree new_target_in_static_code 0 "undefined undefined undefined false true block undefined,B block undefined" "" new-target-in-static-code.ts

# The class's own name in functions, classes and getters nested in moved static code.
cat > class-name-in-nested-bodies.ts <<'EOF'
function wrap(value: any, _c: ClassDecoratorContext) { return class Wrapped extends value {}; }
function dec(_v: unknown, _c: DecoratorContext) {}
const seen: any[] = [];
const E = class Inner {
  @dec static a = 1;
  static f = function () { return Inner; };
  static g = () => Inner;
  static { function h() { return Inner; } seen.push(h()); }
  static k = class { static m() { return Inner; } };
  static o = { get x() { return Inner; } };
};
@wrap class S {
  static f = function () { return S; };
  static { function h() { return S; } seen.push(h()); }
  static k = class { static m() { return S; } };
}
console.log(E.f() === E, E.g() === E, seen[0] === E, E.k.m() === E, E.o.x === E, S.f() === S, seen[1] === S, S.k.m() === S, S.name);
EOF
agree class_name_in_nested_bodies 0 "true true true true true true true true Wrapped" "" class-name-in-nested-bodies.ts

# Destructuring defaults in static blocks: `super` and private names there keep the block in the
# class body, `this` there is rewritten with the rest.
cat > destructuring-defaults-in-static-code.ts <<'EOF'
const log: string[] = [];
function dec(_v: unknown, _c: DecoratorContext) {}
class P { static hi() { return "hi"; } static v = 5; }
class A extends P {
  @dec static s = 1;
  static #p = 3;
  static { const { a = super.hi() } = {} as any; log.push("a " + a); }
  static { const [b = this.#p] = []; log.push("b " + b); }
  static { const { c = this.s } = {} as any; log.push("c " + c); }
  static { for (const { d = this.s + 1 } of [{}] as any[]) log.push("d " + d); }
  static { try { throw {}; } catch ({ e = this.s + 2 }: any) { log.push("e " + e); } }
  static t = (({ f = this.s + 3 }: any) => f)({});
}
console.log(log.join(), (A as any).t);
EOF
agree destructuring_defaults_in_static_code 0 "a hi,b 3,c 1,d 2,e 3 4" "" destructuring-defaults-in-static-code.ts

# Private names of the class read in classes and functions nested in moved static code (a nested
# class's own private name of the same text stays its own).
cat > private-names-in-nested-bodies.ts <<'EOF'
const log: string[] = [];
function dec(_v: unknown, _c: DecoratorContext) {}
class A {
  static #x = 1;
  #y = 2;
  @dec static s = 1;
  static k = class { static m() { return A.#x; } n(a: A) { return a.#y; } };
  static { function f() { return A.#x + 1; } log.push("f " + f()); }
  static { const { v = A.#x + 2 } = {} as any; log.push("v " + v); }
  static { class Inner { #x = 10; get() { return this.#x; } } log.push("inner " + new Inner().get()); }
}
console.log(log.join(), A.k.m(), new A.k().n(new A()));
EOF
agree private_names_in_nested_bodies 0 "f 2,v 3,inner 10 1 2" "" private-names-in-nested-bodies.ts

# A decorated class expression is named by the binding it initialises, a parameter's default too.
cat > class-expression-names.ts <<'EOF'
const log: string[] = [];
const L = <T>(s: string, v: T) => (log.push(s), v);
function dec(_v: unknown, ctx: DecoratorContext) { log.push("dec " + String(ctx.name)); }
const o = {
  A: class { @dec static [L("k1", "a")] = L("i1", 1); static b = this.name; },
  B: @dec class { static c = L("c", this.name); },
};
function f(C = class { @dec m() {} static n = this.name; }) { return C; }
let D: any;
D = class { @dec accessor x = L("x", 1); static n = this.name; };
const [E = class { @dec static y = 2; static n = this.name; }] = [];
console.log(log.join(), o.A.b, o.B.name, f().n, f().name, D.n, new D().x, E.n, E.name, Object.keys(o.A).join());
EOF
agree class_expression_names 0 "k1,dec a,i1,dec B,c,dec x,dec y A B C C D 1 E E a,b" "" class-expression-names.ts

# ... by a logical assignment, a private field and a numeric key; a lowered class nothing names
# has the empty name (it had the temporary's).
cat > class-expression-names-more.ts <<'EOF'
function dec(_v: unknown, _c: DecoratorContext) {}
let X: any; X ??= @dec class {};
let Y: any = 0; Y ||= class { @dec m() {} };
class H { static #p = @dec class {}; static q = class { @dec static r = 1; }; static get p() { return H.#p; } }
const o = { 1: @dec class {} };
console.log(X.name, Y.name, H.p.name, H.q.name, (o as any)[1].name);
EOF
agree class_expression_names_more 0 "X Y #p q 1" "" class-expression-names-more.ts

cat > unnamed-lowered-class-expressions.ts <<'EOF'
function dec(_v: unknown, _c: DecoratorContext) {}
const names: string[] = [];
function reg(c: any) { names.push(JSON.stringify(c.name)); return c; }
reg(class { @dec m() {} });
reg(@dec class {});
reg(class { accessor a = 1; });
reg(class { @dec static s = 1; static n = this.name; });
const o = { "a-b": class { @dec m() {} }, 2: class { @dec m() {} } };
reg(o["a-b"]); reg(o[2]);
console.log(names.join());
EOF
agree unnamed_lowered_class_expressions 0 "\"\",\"\",\"\",\"\",\"a-b\",\"2\"" "" unnamed-lowered-class-expressions.ts

# Private auto-accessors that moved static code names are lowered with the other private members,
# and a lowered private method whose parameter defaults name `super` stays in the body (tsc's
# output of that one fails, so its row has fixed output).
cat > private-accessors-in-moved-code.ts <<'EOF'
const log: string[] = [];
const d = (_v: unknown, ctx: DecoratorContext) => { log.push("dec " + String(ctx.name)); };
class C {
  accessor #p = 1;
  static accessor #sp = 2;
  @d accessor #q = 3;
  @d static m() {}
  static { C.#sp = C.#sp + 10; log.push("block " + C.#sp + " " + (#sp in C) + " " + (#p in C)); }
  static s = C.#sp * 2;
  bump() { this.#p += this.#q; return this.#p; }
  static has(o: object) { return #p in o; }
}
const c = new C();
log.push([c.bump(), c.bump(), C.has(c), C.has({}), C.s].join());
console.log(log.join("\n"));
EOF
agree private_accessors_in_moved_code 0 "dec m
dec #q
block 12 true false
4,7,true,false,24" "" private-accessors-in-moved-code.ts
cat > super-in-private-method-default.ts <<'EOF'
const d = (..._a: any[]) => {};
class B { get x() { return "ix"; } }
class C extends B { @d #s(x = () => super.x) { return x(); } run() { return this.#s(); } }
console.log(new C().run());
EOF
check_run super_in_private_method_default 0 "ix" "" super-in-private-method-default.ts

# Lowered private methods of a class expression are made outside it: the class's own name there
# reads the class (it is bound only inside).
cat > private-methods-of-class-expressions.ts <<'EOF'
const d = (_v: unknown, _c: DecoratorContext) => {};
const X = class Inner {
  static #count = 0;
  #p() { return Inner.name + Inner.#count; }
  @d #q() { return Inner.#count; }
  static { Inner.#count = 2; }
  read() { return this.#p() + this.#q(); }
};
const Y = [class Named { static #s() { return Named.name; } @d m() {} static call() { return Named.#s(); } }][0];
console.log(new X().read(), Y.call(), X.name, Y.name);
EOF
agree private_methods_of_class_expressions 0 "Inner22 Named Inner Named" "" private-methods-of-class-expressions.ts
cat > decorated-class-expression-members.ts <<'EOF'
const log: string[] = [];
const d = (_v: unknown, c: DecoratorContext) => { log.push("dec " + c.kind + " " + String(c.name)); };
class B { static greet() { return "hi"; } }
export const X = @d class Inner extends B {
  static #n = 0;
  @d static accessor count = 1;
  @d static async *gen() { yield this.name; yield super.greet(); }
  @d #priv() { return Inner.#n; }
  static { Inner.#n = 5; log.push("block " + this.name + " " + super.greet()); }
  read() { return this.#priv(); }
  static make = () => new this();
};
(async () => {
  const out: string[] = [];
  for await (const v of X.gen()) out.push(v);
  log.push([X.name, X.count, X.make().read(), out.join("/")].join());
  console.log(log.join("\n"));
})();
EOF
agree decorated_class_expression_members 0 "dec accessor count
dec method gen
dec method #priv
dec class Inner
block Inner hi
Inner,1,5,Inner/hi" "" decorated-class-expression-members.ts

# TypeScript's experimental decorators: `accessor` is a private field with a getter and setter, in
# its place among the fields; its decorators get the pair.
mkdir -p legacy
echo '{"compilerOptions":{"experimentalDecorators":true}}' > legacy/tsconfig.json

cat > legacy/accessor.ts <<'EOF'
const log: string[] = [];
function prop(target: any, key: string, desc?: PropertyDescriptor) {
  log.push("prop " + key + " " + typeof desc?.get + " " + typeof desc?.set + " " + (target === Box || target === Box.prototype));
}
function logged(_t: any, key: string, desc: PropertyDescriptor) {
  const get = desc.get!, set = desc.set!;
  return { ...desc, get(this: any) { log.push("get " + key); return get.call(this); }, set(this: any, v: any) { log.push("set " + key + "=" + v); set.call(this, v); } };
}
const k = (s: string) => (log.push("key " + s), s);
class Box {
  @prop accessor size = (log.push("init size"), 1);
  plain = (log.push("init plain"), this.size + 1);
  @logged accessor count = 2;
  @prop static accessor total = (log.push("init total"), 3);
  accessor #hidden = 4;
  accessor [k("dyn")] = 5;
  static accessor bare = 6;
  get hidden() { return this.#hidden; }
}
const b = new Box();
b.count = b.count + 1;
console.log(log.join());
console.log(b.size, b.plain, b.count, Box.total, b.hidden, (b as any).dyn, Box.bare, Object.keys(b).join(), Object.getOwnPropertyNames(Box.prototype).join());
const d = Object.getOwnPropertyDescriptor(Box.prototype, "size")!;
console.log(typeof d.get, typeof d.set, d.enumerable, d.configurable);
function wrapped(c: any) { return class extends c {}; }
@wrapped class W { static accessor n = 1; }
class Sub extends Box {}
Sub.total = 30;
console.log(W.n, Sub.total, Box.total);
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_auto_accessors 0 "key dyn,init total,prop size function function true,prop total function function true,init size,init plain,get count,set count=3
1 2 3 3 4 5 6 plain constructor,size,count,dyn,hidden
function function false true
1 30 30" "" legacy/accessor.ts

# A class made in a loop reads its own static accessor's storage.
cat > legacy/loop.ts <<'EOF'
const classes: any[] = [];
for (let i = 0; i < 2; i++) { class C { static accessor v = i; } classes.push(C); }
class Sub extends classes[0] {}
console.log(classes[0].v, classes[1].v, (Sub as any).v);
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_static_accessor_per_class 0 "0 1 0" "" legacy/loop.ts

# In a class expression too (tsc's output of this one fails, so the row has fixed output).
cat > legacy/expression.ts <<'EOF'
const Expr = class { accessor a = 7; static accessor s = 8; };
const e = new Expr();
e.a = 9;
console.log(e.a, Expr.s, Expr.name, Object.getOwnPropertyNames(Expr.prototype).join());
EOF
check_run legacy_accessors_in_class_expression 0 "9 8 Expr constructor,a" "" legacy/expression.ts

# A parameter decorator's result is not used: one that returns a value (an arrow around a push)
# leaves the method, and the class of its constructor, as they were.
cat > legacy/param-results.ts <<'EOF'
const log: string[] = [];
const param = (n: string) => (_t: any, key: any, i: number) => log.push(n + " " + String(key) + " " + i);
const method = (_t: any, key: string, desc: PropertyDescriptor) => { log.push("method " + key + " " + typeof desc.value); };
class A {
  constructor(@param("ctor") _x?: number) {}
  @method m(@param("m") _a?: number, @param("m") _b?: number) { return "m"; }
  static s(@param("s") _a?: number) { return "s"; }
}
console.log(log.join(), typeof A, new A().m(), A.s());
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_parameter_decorator_results 0 "m m 1,m m 0,method m function,s s 0,ctor undefined 0 function m s" "" legacy/param-results.ts

# Experimental decorators name the member by its key: on a private member (or its parameters) they
# are an error, not a call with a missing key.
while IFS='|' read -r name member; do
  printf 'const d = (..._a: any[]) => {};\nclass A { %s }\n' "$member" > "legacy/$name.ts"
  check_run "legacy_$name" 1 "" "Decorators are not valid here" "legacy/$name.ts"
done <<'EOF'
private_field_decorated|@d #q = 1;
private_parameter_decorated|#m(@d x: number) {}
private_accessor_decorated|@d static accessor #z = 1; @d m() {}
static_block_decorated|@d static { 1; }
EOF
# Nor are they valid on a static block with standard decorators.
printf 'const d = (..._a: any[]) => {};\nclass A { @d static { 1; } }\n' > static-block-decorated.ts
check_run standard_static_block_decorated 1 "" "Decorators are not valid here" static-block-decorated.ts

# A decorated static field whose initialiser names `super` or a private member is defined in the
# body (behind the class neither means anything) and decorated after the class.
cat > legacy/static-super.ts <<'EOF'
const log: string[] = [];
const d = (_t: any, key: string) => { log.push("dec " + key); };
class B { static x = "bx"; }
class C extends B {
  static a = 0;
  @d static z = 5;
  @d static b = super.x;
  @d static f = () => super.x;
  static #p = 2;
  @d static e = C.#p;
  static c = C.b + 1;
  static { log.push("block " + Object.keys(C).join()); }
}
console.log(log.join(), Object.keys(C).join(), C.b, C.f(), C.e, C.c);
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_static_fields_naming_super 0 "block a,z,b,f,e,c,dec z,dec b,dec f,dec e a,z,b,f,e,c bx bx 2 bx1" "" legacy/static-super.ts

# With hoisted keys the base class expression still runs first, then the keys in order.
cat > legacy/extends-before-keys.ts <<'EOF'
const log: string[] = [];
const L = <T>(s: string, v: T) => (log.push(s), v);
const d = (n: string) => L("eval " + n, (..._a: any[]) => { log.push("apply " + n); });
class Base {}
@d("c1") @d("c2")
class C extends L("extends", Base) {
  @d("m") [L("key m", "m")]() {}
  @d("f") static [L("key f", "f")] = L("value f", 1);
  static [L("key g", "g")] = L("value g", 2);
  @d("a") accessor [L("key a", "a")] = L("value a", 3);
  [L("key h", "h")] = L("value h", 4);
  @d("s") static accessor s = L("value s", 5);
  static { log.push("block"); }
}
log.push("defined");
new C();
console.log(log.join("\n"));
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_extends_before_keys 0 "extends
key m
key f
key g
key a
key h
value f
value g
value s
block
eval m
apply m
eval a
apply a
eval f
apply f
eval s
apply s
eval c1
eval c2
apply c2
apply c1
defined
value a
value h" "" legacy/extends-before-keys.ts

# `accessor` before a line break is a field of that name (no line break may follow the modifier).
cat > accessor-before-line-break.ts <<'EOF'
class A {
  accessor
  x = 1;
  accessor = 2;
  static accessor;
  accessor accessor = 3;
}
const a: any = new A();
console.log(Object.keys(a).join(), a.x, a.accessor, Object.getOwnPropertyNames(A.prototype).join(), Object.keys(A).join());
EOF
agree accessor_before_line_break 0 "accessor,x 1 2 constructor,accessor accessor" "" accessor-before-line-break.ts
cp accessor-before-line-break.ts legacy/
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_accessor_before_line_break 0 "accessor,x 1 2 constructor,accessor accessor" "" legacy/accessor-before-line-break.ts

# With emitDecoratorMetadata an accessor's metadata is a field's: its type only (as tsc emits it).
mkdir -p legacy-metadata
echo '{"compilerOptions":{"experimentalDecorators":true,"emitDecoratorMetadata":true}}' > legacy-metadata/tsconfig.json
cat > legacy-metadata/main.ts <<'EOF'
const seen: string[] = [];
(Reflect as any).metadata = (k: string, v: any) => (_t: any, key: string) => { seen.push(key + " " + k + " " + (Array.isArray(v) ? "[" + v.map((x: any) => x.name).join() + "]" : v?.name)); };
function prop(_t: any, _k: string, _d?: any) {}
class A { @prop accessor size: number = 1; @prop get g(): string { return ""; } @prop static accessor s: string = ""; }
console.log(seen.join("; "));
EOF
check_run legacy_accessor_metadata 0 "size design:type Number; g design:paramtypes []; g design:type String; s design:type String" "" legacy-metadata/main.ts

# Only decorated members (and a decorated class's constructor) describe their types: a name that
# appears only in other annotations is a type, and its import goes (a type-only name of a package
# cannot be imported as a value). Parameters before the first decorated one of an undecorated
# method are not described.
cat > legacy-metadata/values.ts <<'EOF'
export class Store {}
export const marker = 1;
EOF
cat > legacy-metadata/types.ts <<'EOF'
import { Context, Guard, Options, Store, marker } from "./values.ts";
const seen: string[] = [];
(Reflect as any).metadata = (k: string, v: any) => (_t: any, key?: string) => { seen.push((key ?? "class") + " " + k + " " + (Array.isArray(v) ? "[" + v.map((x: any) => x?.name).join() + "]" : v?.name)); };
function dec(..._a: any[]) {}
class Plain implements Guard { check(context: Context): Options { return context as any; } }
function free(options: Options): Context { return options as any; }
@dec class Service { constructor(store: Store, n: number) {} helper(context: Context) {} }
class Members { @dec method(a: Store, b: string): number { return 1; } other(a: Context, @dec b: Store) {} }
console.log(seen.join("; "), marker, typeof Plain, typeof free);
EOF
check_run legacy_metadata_type_only_imports 0 "class design:paramtypes [Store,Number]; method design:returntype Number; method design:paramtypes [Store,String]; method design:type Function; other design:returntype undefined; other design:paramtypes [Object,Store]; other design:type Function 1 function function" "" legacy-metadata/types.ts

# Computed keys of decorated members become property keys once (tsc's helpers convert them again
# at each use, so this row has fixed output).
cat > legacy/keys.ts <<'EOF'
const log: string[] = [];
const key = (n: string) => (log.push("key " + n), { toString() { log.push("toString " + n); return n; } }) as any;
function prop(_t: unknown, k: string) { log.push("prop " + String(k)); }
class C { @prop [key("a")] = 1; [key("b")]() {} @prop [key("c")]() {} static [key("d")] = 2; }
log.push("made");
new C(); new C();
console.log(log.join());
EOF
check_run legacy_keys_converted_once 0 "key a,toString a,key b,toString b,key c,toString c,key d,toString d,prop a,prop c,made" "" legacy/keys.ts

# `useDefineForClassFields: false`: fields are assigned (a base class's setter runs), in the
# constructor after the parameter properties, static ones in place; a field without initialiser is
# only a type.
mkdir -p assign legacy-assign
echo '{"compilerOptions":{"useDefineForClassFields":false}}' > assign/tsconfig.json
echo '{"compilerOptions":{"useDefineForClassFields":false,"experimentalDecorators":true}}' > legacy-assign/tsconfig.json

cat > assign/fields.ts <<'EOF'
const log: string[] = [];
const k = (s: string) => (log.push("key " + s), s);
class Base { set x(v: any) { log.push("base setter x=" + v); } static set s(v: any) { log.push("base static setter s=" + v); } }
class A extends Base {
  x = (log.push("init x"), 1);
  y: number;
  declare d: number;
  static s = (log.push("init s"), 2);
  #p = (log.push("init #p"), 3);
  static #q = 4;
  [k("c")] = (log.push("init c"), 5);
  static [k("sc")] = 6;
  static { log.push("block " + (this as any).s); }
  static t = this.#q + 1;
  constructor(public z = (log.push("param z"), 7)) { log.push("ctor before super"); super(); log.push("ctor after super " + this.#p); }
}
const a = new A();
console.log(log.join());
console.log(Object.keys(a).join(), "y" in a, Object.keys(A).join(), (A as any).t);
try { class N { static length = 3; } console.log(N.length); } catch (e) { console.log((e as Error).name); }
EOF
node_env=TS_USE_DEFINE_FOR_CLASS_FIELDS=0 agree fields_assigned 0 "key c,key sc,init s,base static setter s=2,block undefined,param z,ctor before super,init x,base setter x=1,init #p,init c,ctor after super 3
z,c false sc,t 5
TypeError" "" assign/fields.ts

# Auto-accessors among assigned fields keep their order.
cat > assign/accessors.ts <<'EOF'
const log: string[] = [];
class Base { set a(v: number) { log.push("setter a=" + v); } }
class A extends Base { a = (log.push("a"), 1); accessor b = (log.push("b"), 2); c = (log.push("c"), 3); static accessor s = (log.push("s"), 4); static t = (log.push("t"), 5); }
const x = new A();
console.log(log.join(), Object.keys(x).join(), x.b, A.s);
EOF
node_env=TS_USE_DEFINE_FOR_CLASS_FIELDS=0 agree accessors_among_assigned_fields 0 "s,t,a,setter a=1,b,c c 2 4" "" assign/accessors.ts

# With standard decorators: decorated fields are assigned their initialisers' results too.
cat > assign/standard.ts <<'EOF'
const log: string[] = [];
const L = <T>(s: string, v: T) => (log.push(s), v);
class Base { set a(v: any) { log.push("setter a=" + v); } static set s(v: any) { log.push("static setter s=" + v); } }
function dec(_v: unknown, ctx: DecoratorContext) { log.push("dec " + String(ctx.name)); if (ctx.kind === "field") return (v: any) => (log.push("wrap " + String(ctx.name)), v); }
function cls(_v: unknown, _ctx: DecoratorContext) { log.push("class"); }
@cls class A extends Base {
  a = L("init a", 1);
  b: number;
  #p = L("init #p", 2);
  @dec c = L("init c", 3);
  @dec d: number;
  static s = L("init s", 4);
  @dec static t = L("init t", 5);
  accessor e = L("init e", 6);
  [L("key k", "k")] = L("init k", 7);
  constructor(public z = L("param z", 8)) { super(); log.push("ctor " + this.#p); }
}
const a = new A();
console.log(log.join());
console.log(Object.keys(a).join(), "b" in a, "d" in a, Object.keys(A).join());
EOF
node_env=TS_USE_DEFINE_FOR_CLASS_FIELDS=0 agree standard_decorated_fields_assigned 0 "key k,dec t,dec c,dec d,class,init s,static setter s=4,init t,wrap t,param z,init a,setter a=1,init #p,init c,wrap c,wrap d,init e,init k,ctor 2
z,c,d,k false true t" "" assign/standard.ts

# With experimental decorators a decorated field is decorated on the prototype and assigned.
cat > legacy-assign/decorated.ts <<'EOF'
const log: string[] = [];
function prop(target: any, key: string, desc?: PropertyDescriptor) { log.push("prop " + key + " " + (desc === undefined) + " " + Object.hasOwn(target, key)); }
function cls(c: any) { log.push("class " + c.name); }
class Base { set x(v: any) { log.push("base setter x=" + v); } }
@cls class A extends Base {
  @prop x = (log.push("init x"), 1);
  @prop y: number;
  plain = (log.push("init plain"), this.x + 1);
  @prop static s = (log.push("init s"), 2);
  static t = (log.push("init t " + (this as any).s), 3);
  @prop m() {}
  constructor(public z: number = 9) { super(); log.push("ctor " + this.plain); }
}
const a = new A();
console.log(log.join());
console.log(Object.keys(a).join(), "y" in a, Object.keys(A).join());
EOF
node_env="TS_USE_DEFINE_FOR_CLASS_FIELDS=0 TS_EXPERIMENTAL_DECORATORS=1" agree legacy_decorated_fields_assigned 0 "init s,init t 2,prop x true false,prop y true false,prop m false true,prop s true true,class A,init x,base setter x=1,init plain,ctor NaN
z,plain false s,t" "" legacy-assign/decorated.ts

# The computed keys of assigned fields keep their meaning and their place: `this` is the code's
# around the class, keys run in source order among the methods' keys and after the heritage, and
# an unnamed class still takes the name it is assigned to.
cat > assign/keys.ts <<'EOF'
const log: string[] = [];
const key = (n: string) => (log.push("key " + n), n);
const base = (n: string) => (log.push("base " + n), class {});
function outer(this: any) { return class { [this.k] = 1; static [this.k + "S"] = 2; }; }
const O = outer.call({ k: "fromOuter" });
class M { [key("field")] = 1; [key("method")]() {} [key("tail")] = 2; static [key("static tail")] = 3; }
class D extends base("D") { [key("d")] = 1; }
const U = class extends base("U") { [key("u")] = 1; static s = (log.push("init s"), 2); };
const N = class Named extends base("N") { [key("n")] = 1; };
console.log(log.join());
console.log(Object.keys(new O()).join(), Object.keys(O).join(), Object.getOwnPropertyNames(M.prototype).join(), Object.keys(new M()).join(),
  Object.keys(M).join(), Object.keys(new D()).join(), U.name, Object.keys(new U()).join(), Object.keys(U).join(),
  Object.getOwnPropertySymbols(U).length, N.name, Object.keys(new N()).join());
EOF
node_env=TS_USE_DEFINE_FOR_CLASS_FIELDS=0 agree assigned_field_keys_in_place 0 "key field,key method,key tail,key static tail,base D,key d,base U,key u,init s,base N,key n
fromOuter fromOuterS constructor,method field,tail static tail d U u s 0 Named n" "" assign/keys.ts

# `await` and `yield` in such a key stay the enclosing function's (tsc's own output moves them
# into a static block, where node rejects them: kiv alone).
cat > assign/await-keys.ts <<'EOF'
async function later() { return class { [await Promise.resolve("awaited")] = 1; static [await Promise.resolve("s")] = 2; }; }
function* gen(): Generator<string, any, string> { return class { [yield "k"] = 3; }; }
const g = gen(); g.next();
const G = g.next("yielded").value;
later().then((C) => console.log(Object.keys(new C()).join(), Object.keys(C).join(), Object.keys(new G()).join()));
EOF
check_run assigned_field_keys_await_yield 0 "awaited s yielded" "" assign/await-keys.ts

exit $((failures > 0))
