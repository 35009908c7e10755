# TypeScript as a user writes it runs: enums, namespaces, generics, abstract classes, parameter
# properties, `satisfies`, type assertions and both kinds of decorators, each program printing what
# node prints for the same program transpiled by the `typescript` package.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

cat > main.ts <<'EOF'
// Enums: numeric with reverse mapping, string, computed, merged declarations, const enums.
enum Color { Red, Green = 5, Blue, Mix = Green | Blue }
enum Dir { Up = "UP", Down = "DOWN" }
enum Color { Extra = 100 }
const enum Bits { None = 0, A = 1 << 0, B = 1 << 1, AB = A | B }
enum Mixed { No = 0, Yes = "YES" }
enum FromInit { Len = "abc".length, Next = Len + 1 }
console.log("enum", Color.Red, Color[5], Color.Blue, Color.Mix, Color[100], Dir.Down, Bits.AB, Bits.A | Bits.B);
console.log("enum keys", Object.keys(Color).join(","), Object.keys(Dir).join(","), Mixed[0], Mixed.Yes, FromInit.Next);

// Namespaces: merged across declarations, nested by dotted name, merged with a function and an enum.
namespace Shapes { export const unit = 2; }
namespace Shapes {
  export function scale(n: number): number { return n * unit; }
  const hidden = 1;
  export const seen = typeof hidden;
}
namespace Outer.Middle.Inner { export const deep = "deep"; }
namespace Outer { export const top = Middle.Inner.deep.toUpperCase(); }
function greet(name: string): string { return greet.prefix + name; }
namespace greet { export const prefix = "hello "; }
enum Level { Low, High }
namespace Level { export function parse(s: string): Level { return s === "high" ? Level.High : Level.Low; } }
console.log("namespace", Shapes.scale(21), Shapes.seen, (Shapes as any).hidden, Outer.Middle.Inner.deep, Outer.top, greet("ts"), Level.parse("high"), Level[1]);

// Generics: constraints, defaults, generic classes and methods, inference from arguments.
interface HasLength { length: number }
function longest<T extends HasLength>(a: T, b: T): T { return a.length >= b.length ? a : b; }
class Box<T = string> {
  constructor(private readonly value: T) {}
  map<U>(f: (v: T) => U): Box<U> { return new Box(f(this.value)); }
  get(): T { return this.value; }
}
const pairOf = <A, B>(a: A, b: B): [A, B] => [a, b];
type Keys<T> = keyof T;
const k: Keys<{ x: 1 }> = "x";
console.log("generic", longest("ab", "abc"), longest([1, 2], [3]).join(), new Box(20).map((n) => n + 1).map(String).get(), pairOf(1, "b").join(":"), k);

// Abstract classes and parameter properties (with field initializers that read them).
abstract class Animal {
  static count = 0;
  legs = 4;
  constructor(public readonly name: string, protected sound: string = "...") { Animal.count++; }
  abstract kind(): string;
  speak(): string { return `${this.name} the ${this.kind()} says ${this.sound} on ${this.legs} legs`; }
}
class Bird extends Animal {
  override legs = 2;
  label = this.name.toUpperCase();
  constructor(name: string, private wings: number) { super(name, "tweet"); }
  kind(): string { return `bird(${this.wings})`; }
}
class Dog extends Animal { kind() { return "dog"; } }
const b = new Bird("polly", 2);
console.log("class", b.speak(), b.label, new Dog("rex").speak(), Animal.count, Object.keys(b).sort().join(","));

// satisfies, type assertions, non-null, definite assignment, as const.
type Config = { port: number; host?: string };
const config = { port: 8080, host: "local" } satisfies Config;
const raw: unknown = "forty-two";
const len = (raw as string).length + (<string>raw).length;
const maybe: string | undefined = ["x"].find(Boolean);
const tuple = [1, "two"] as const;
let late!: number;
late = 3;
console.log("assert", config.host, len, maybe!.length, tuple.length, late);

// Overloads, optional parameters, this parameters, declared fields, type-only imports and exports.
function pick(x: number): number;
function pick(x: string): string;
function pick(x: any): any { return typeof x === "number" ? x + 1 : x + "!"; }
function who(this: { id: number }, suffix?: string): string { return this.id + (suffix ?? ""); }
class WithDeclare { declare extra: number; real = 1; }
export type Unused = { a: number };
console.log("misc", pick(1), pick("a"), who.call({ id: 7 }), who.call({ id: 7 }, "x"), "extra" in new WithDeclare(), Object.keys(new WithDeclare()).join());

// Private fields, accessors, static blocks, optional chaining on the way.
class Counter {
  #n = 0;
  static made: number;
  static { Counter.made = 0; }
  get value(): number { return this.#n; }
  set value(v: number) { this.#n = Math.max(0, v); }
  inc(): this { this.#n++; return this; }
}
const c = new Counter().inc().inc();
c.value = -5;
console.log("fields", c.value, Counter.made, (null as Counter | null)?.value, new Counter().inc().value);
EOF
agree features 0 "enum 0 Green 6 7 Extra DOWN 3 3
enum keys 0,5,6,7,100,Red,Green,Blue,Mix,Extra Up,Down No YES 4
namespace 42 number undefined deep DEEP hello ts 1 High
generic abc 1,2 21 1:b x
class polly the bird(2) says tweet on 2 legs POLLY rex the dog says ... on 4 legs 2 label,legs,name,sound,wings
assert local 18 1 2 3
misc 2 a! 7 7x false real
fields 0 0 undefined 1" "" main.ts

# Decorators of the older TypeScript kind, switched on by the project's tsconfig.json: the order they
# run in, a replaced class, a wrapped method and parameter decorators.
mkdir legacy
echo '{ "compilerOptions": { "experimentalDecorators": true } }' > legacy/tsconfig.json
cat > legacy/main.ts <<'EOF'
const log: string[] = [];
function tag(name: string) {
  return function (target: any, key?: string | symbol, desc?: any): any {
    log.push(`${name}:${typeof target === "function" ? target.name : target.constructor.name}.${String(key ?? "")}:${typeof desc}`);
  };
}
function sealed<T extends { new (...a: any[]): {} }>(ctor: T) {
  return class extends ctor { sealed = true; };
}
function twice(_t: any, _k: string, desc: PropertyDescriptor) {
  const f = desc.value;
  desc.value = function (this: any, ...a: any[]) { return f.apply(this, a) * 2; };
}
function param(_t: any, key: string | undefined, index: number) { log.push(`param:${String(key)}:${index}`); }
@sealed
@tag("class")
class Service {
  @tag("field") name = "svc";
  @tag("static") static version = 1;
  constructor(@param readonly id: number) {}
  @twice calc(x: number, @param y = 0): number { return x + y; }
  @tag("getter") get upper(): string { return this.name.toUpperCase(); }
}
const s = new Service(3) as any;
console.log(log.join(" | "));
console.log(s.calc(5), s.sealed, s.upper, s.id, Service.version);
EOF
node_env=TS_EXPERIMENTAL_DECORATORS=1 agree legacy_decorators 0 "field:Service.name:undefined | param:calc:1 | getter:Service.upper:object | static:Service.version:undefined | param:undefined:0 | class:Service.:undefined
10 true SVC 3 1" "" legacy/main.ts

# Standard decorators (no tsconfig.json): contexts, replaced methods and field initializers,
# addInitializer and an auto-accessor.
mkdir standard
cat > standard/main.ts <<'EOF'
const log: string[] = [];
function logged(value: any, context: ClassMethodDecoratorContext | ClassFieldDecoratorContext | ClassDecoratorContext | ClassGetterDecoratorContext) {
  log.push(`${context.kind}:${String(context.name)}${"static" in context ? ":" + context.static : ""}`);
  if (context.kind === "method" && !context.static) return function (this: any, ...args: any[]) { return "<" + value.apply(this, args) + ">"; };
  if (context.kind === "field") return (initial: number) => initial * 10;
}
function addInit(_: any, context: ClassMethodDecoratorContext) {
  context.addInitializer(function (this: any) { this.inited = String(context.name); });
}
@logged
class Thing {
  @logged count = 4;
  @logged static make() { return new Thing(); }
  @logged @addInit hello(who: string) { return "hi " + who; }
  @logged get size() { return this.count; }
  accessor auto = 7;
}
const t = Thing.make() as any;
console.log(log.join(" | "));
console.log(t.hello("you"), t.count, t.size, t.inited, t.auto, Thing.name);
EOF
agree standard_decorators 0 "method:make:true | method:hello:false | getter:size:false | field:count:false | class:Thing
<hi you> 40 40 hello 7 Thing" "" standard/main.ts

# Every kind of standard decorator: accessors replaced (get, set, init), a private method, static
# and instance fields with initializers added, a replaced class, metadata, a class expression.
mkdir kinds
cat > kinds/main.ts <<'EOF'
const log: string[] = [];
(Symbol as any).metadata ??= Symbol.for("Symbol.metadata");
function trace(tag: string) {
  return function (value: any, context: DecoratorContext): any {
    log.push(`${tag}:${context.kind}:${String(context.name)}:${(context as any).static ?? "-"}:${(context as any).private ?? "-"}`);
    (context as any).metadata[tag] = String(context.name);
    if (context.kind === "accessor") {
      return {
        get(this: any) { return value.get.call(this) * 2; },
        set(this: any, v: number) { value.set.call(this, v + 1); },
        init(v: number) { return v + 100; },
      };
    }
    if (context.kind === "method" && (context as any).private) return function (this: any, ...args: any[]) { return "wrapped " + value.apply(this, args); };
    if (context.kind === "class") return class extends value { extra = "added"; };
    if (context.kind === "field") (context as any).addInitializer(function (this: any) { log.push("init " + String(context.name) + " " + (this === undefined ? "undef" : typeof this)); });
  };
}
@trace("cls")
class Model {
  @trace("acc") accessor size = 1;
  @trace("fld") label = "l";
  @trace("stf") static version = 3;
  @trace("pm") #secret() { return "s"; }
  reveal() { return this.#secret(); }
  @trace("sacc") static accessor total = 5;
  @trace("getter") get g() { return 7; }
}
const m = new Model() as any;
console.log(log.join("\n"));
console.log(m.size, (m.size = 4, m.size), m.label, m.extra, m.reveal(), Model.total, (Model as any).version, m.g);
const meta = (Model as any)[(Symbol as any).metadata];
console.log(Object.keys(meta ?? {}).sort().join(","), Model.name);
const Expr = @trace("expr") class { @trace("em") method() { return 1; } };
console.log(Expr.name, new Expr().method());
EOF
cat > kinds/want <<'EOF'
sacc:accessor:total:true:false
acc:accessor:size:false:false
pm:method:#secret:false:true
getter:getter:g:false:false
stf:field:version:true:false
fld:field:label:false:false
cls:class:Model:-:-
init version function
init label object
202 10 l added wrapped s 210 3 7
acc,cls,fld,getter,pm,sacc,stf 
 1
EOF
agree decorator_kinds 0 "$(cat kinds/want)" "" kinds/main.ts

# `using` and `await using`: disposal order, errors chained as suppressed, async disposers, loops.
cat > using.ts <<'EOF'
(Symbol as any).asyncDispose ??= Symbol.for("Symbol.asyncDispose");
(Symbol as any).dispose ??= Symbol.for("Symbol.dispose");
const log: string[] = [];
function res(name: string, fail = false) {
  return { [Symbol.dispose]() { log.push("dispose " + name); if (fail) throw new Error("dispose " + name + " failed"); } };
}
function asyncRes(name: string) {
  return { async [Symbol.asyncDispose]() { await null; log.push("async dispose " + name); } };
}
function sync(): string {
  using a = res("a");
  using b = res("b");
  log.push("body");
  return "returned";
}
log.push(sync());
try {
  using c = res("c", true);
  using d = res("d", true);
  throw new Error("body failed");
} catch (e: any) {
  log.push(["caught", e.error?.message, e.suppressed?.error?.message, e.suppressed?.suppressed?.message, e instanceof Error].join(" / "));
}
async function run(): Promise<void> {
  await using x = asyncRes("x");
  using y = res("y");
  await using z = null;
  log.push("async body");
}
await run();
for (let i = 0; i < 2; i++) { using loop = res("loop" + i); }
console.log(log.join("\n"));
EOF
cat > using.want <<'EOF'
body
dispose b
dispose a
returned
dispose d
dispose c
caught / dispose c failed / dispose d failed / body failed / true
async body
dispose y
async dispose x
dispose loop0
dispose loop1
EOF
agree using_declarations 0 "$(cat using.want)" "" using.ts
echo 'try { using x = 5 as any; } catch (e: any) { console.log(e.constructor.name, e.message); }' > using-bad.ts
check_run using_not_object 0 'TypeError Object expected to be assigned to "using" declaration' "" using-bad.ts

# Enum values of every shape: negative, fractional, large, hexadecimal, computed, Infinity and NaN
# (their reverse names), quoted member names, const enums folded from other members.
cat > enums.ts <<'EOF'
enum N { Neg = -1, Zero, Frac = 1.5, Big = 2 ** 31, Hex = 0xff, Str = "s".length * 10, Inf = 1 / 0, NaNv = 0 / 0 }
enum S { "quoted key" = 1, 'single' = 2 }
const enum C { X = "x" + "y", Y = C.X.length }
console.log(N[-1], N.Zero, N[1.5], N.Big, N[255], N.Str, N.Inf, N.NaNv, N[Infinity], S["quoted key"], S[2], C.X, C.Y);
console.log(JSON.stringify(N));
EOF
cat > enums.want <<'EOF'
Neg 0 Frac 2147483648 Hex 10 Infinity NaN Inf 1 single xy 2
{"0":"Zero","10":"Str","255":"Hex","2147483648":"Big","Neg":-1,"-1":"Neg","Zero":0,"Frac":1.5,"1.5":"Frac","Big":2147483648,"Hex":255,"Str":10,"Inf":null,"Infinity":"Inf","NaNv":null,"NaN":"NaNv"}
EOF
agree enum_values 0 "$(cat enums.want)" "" enums.ts

# Exported namespaces merged across declarations and modules: a live `let`, nested classes reading
# the outer namespace, an enum inside, a default export of the namespace; exported enums and a
# function merged with namespaces; a namespace inside a function.
mkdir namespaces
cat > namespaces/lib.ts <<'EOF'
export namespace Geo {
  export let counter = 0;
  export function bump(): number { return ++counter; }
  export class Point { constructor(public x: number, public y: number) {} len(): number { return Math.hypot(this.x, this.y) * Geo.scale; } }
  export const scale = 2;
  export namespace Shapes { export class Square extends Point { area(): number { return this.x * this.x; } } }
  export enum Kind { Flat = "flat", Round = "round" }
}
export namespace Geo { export const merged = Kind.Round; }
declare namespace Ambient { const gone: number; }
export default Geo;
EOF
cat > namespaces/main.ts <<'EOF'
import G, { Geo } from "./lib";
function local(): string { namespace Inner { export const v = "inner"; } return Inner.v; }
Geo.bump(); Geo.bump();
const sq = new Geo.Shapes.Square(3, 4);
console.log(G === Geo, Geo.counter, new Geo.Point(3, 4).len(), sq.area(), sq.len(), Geo.Kind.Flat, Geo.merged, local());
Geo.counter = 10;
console.log(Geo.bump());
EOF
agree exported_namespaces 0 "true 2 10 9 10 flat round inner
11" "" namespaces/main.ts
printf 'export enum E { A }\nexport enum E { B = 2 }\nexport function f(): number { return f.x; }\nexport namespace f { export const x = 7; }\n' > namespaces/merged.ts
echo 'import { E, f } from "./merged"; console.log(E.A, E.B, E[2], f(), f.x);' > namespaces/use-merged.ts
agree exported_merges 0 "0 2 B 7 7" "" namespaces/use-merged.ts
printf 'export const a = 1;\nexport const b = 2;\nexport { a as b };\n' > namespaces/duplicate.ts
check_run duplicate_export 1 "" 'Multiple exports with the same name "b"' namespaces/duplicate.ts

# Class expressions whose static code moves behind them: their own name (or `this`) there means the
# class; a default-exported class with accessors is rewritten like a declared one.
cat > class-expressions.ts <<'EOF'
function dec(_v: unknown, _c: unknown) {}
function factory() { return class Named { static accessor count = 6; static double = Named.count * 2; }; }
const N = factory();
const Bar = class { @dec m() {} static { (this as any).y = 3; } };
const Baz = (() => class Inner { @dec static a = 1; static b = Inner.a + 1; static { (Inner as any).c = this.b + 1; } })();
console.log(N.count, N.double, (Bar as any).y, Baz.a, Baz.b, (Baz as any).c);
EOF
agree class_expressions 0 "6 12 3 1 2 3" "" class-expressions.ts
printf 'export default class { accessor w = 5; static accessor s = 6; }\n' > default-accessor.ts
echo 'import A from "./default-accessor"; console.log(new A().w, A.s);' > use-default-accessor.ts
agree default_class_accessor 0 "5 6" "" use-default-accessor.ts

# Newer and rarer forms: const enums across modules, `export type *`, global and module augmentation,
# instantiation expressions, `accessor`, `#x in o`, `asserts`, `export import` and `using`.
mkdir more
cat > more/flags.ts <<'EOF'
export const enum Flag { A = 1, B = 2, C = A | B }
export enum Plain { X = "x", Y = X + "y" }
export type * from "./types";
export declare const declared: number;
EOF
cat > more/types.ts <<'EOF'
export interface Shape { s: number }
EOF
cat > more/main.ts <<'EOF'
import { Flag, Plain } from "./flags";
import type { Shape } from "./flags";
declare global { interface Array<T> { extra?: T } }
declare module "./types" { interface Shape { t?: string } }
const sym: unique symbol = Symbol("u");
const shape: Shape = { s: 1 };
console.log("const enum", Flag.C, Flag.A, Plain.Y, shape.s);
// Generic arrow in .ts, instantiation expressions, optional call with type args.
const id = <T,>(x: T): T => x;
const makeBox = <T>(v: T) => ({ v });
const numberBox = makeBox<number>;
const maybe: { f?: <T>(x: T) => T } = { f: id };
console.log("generic", id<string>("s"), numberBox(3).v, maybe.f?.<number>(5), typeof sym);
// Class features: override, accessor keyword, #private in, static blocks, this types.
class Base { greet(): string { return "base"; } }
class Child extends Base {
  static #count = 0;
  #secret = 1;
  accessor name: string = "child";
  static { Child.#count = 10; }
  override greet(): string { return "child of " + super.greet(); }
  static has(o: object): boolean { return #secret in o; }
  static get count(): number { return Child.#count; }
}
const c = new Child();
console.log("class", c.greet(), c.name, Child.has(c), Child.has({}), Child.count);
// Destructuring with types, defaults and assertions; tuples; optional and rest elements.
function split([head, ...rest]: [number, ...number[]], { sep = "," }: { sep?: string } = {}): string {
  return head + ":" + rest.join(sep);
}
const obj = { a: 1, b: "two" } as const;
const { a, b = "default" as string } = obj;
let v: number | undefined;
v ??= 5;
v ||= 6;
console.log("destructure", split([1, 2, 3]), split([1, 2, 3], { sep: "-" }), a, b, v);
// Labelled tuple, template literal types, keyof typeof, conditional types are all erased.
type Ev = `on${Capitalize<"click">}`;
const ev: Ev = "onClick";
type K = keyof typeof obj;
const key: K = "a";
function assertIsString(x: unknown): asserts x is string { if (typeof x !== "string") throw new Error("no"); }
const u: unknown = "yes";
assertIsString(u);
console.log("types", ev, key, u.toUpperCase());
// Abstract class with abstract property and constructor overloads.
abstract class Repo<T extends { id: number }> {
  protected abstract readonly table: string;
  private items = new Map<number, T>();
  add(item: T): this { this.items.set(item.id, item); return this; }
  describe(): string { return `${this.table}:${[...this.items.keys()].join("+")}`; }
}
class Users extends Repo<{ id: number; name: string }> { protected readonly table = "users"; }
console.log("abstract", new Users().add({ id: 1, name: "a" }).add({ id: 2, name: "b" }).describe());
// Arrow in class property with this, getters in object literal with types, satisfies on nested.
const palette = { red: [255, 0, 0], green: "#0f0" } satisfies Record<string, string | number[]>;
console.log("satisfies", palette.red.length, palette.green.toUpperCase());
// Enum member referencing namespace export; namespace with enum inside; export import alias.
namespace Outer { export namespace Inner { export enum Dir { Up = 1, Down } } export import D = Inner.Dir; }
console.log("alias", Outer.D.Down, Outer.Inner.Dir[2]);
// using declarations
class Res { constructor(private n: string) {} [Symbol.dispose]() { console.log("dispose", this.n); } }
{
  using r1 = new Res("one");
  using r2 = new Res("two");
  console.log("in block");
}
EOF
agree more_forms 0 "const enum 3 1 xy 1
generic s 3 5 symbol
class child of base child true false 10
destructure 1:2,3 1:2-3 1 two 5
types onClick a YES
abstract users:1+2
satisfies 3 #0F0
alias 2 Down
in block
dispose two
dispose one" "" more/main.ts

# Classes rewritten for their auto-accessors: static blocks keep their place among the static
# fields and may use the class's private names.
cat > lowered.ts <<'EOF'
class Counter {
  static #count = 0;
  #secret = 1;
  #read(): number { return this.#secret; }
  accessor name: string = "counter";
  static log: string[] = [];
  static { Counter.log.push("block"); Counter.#count = 10; }
  static after = Counter.log.push("after");
  static has(o: object): boolean { return #secret in o; }
  static get count(): number { return Counter.#count; }
  get secret(): number { return this.#read(); }
}
const c = new Counter();
c.name += "!";
console.log("instance accessor", Counter.count, c.name, Counter.has(c), Counter.has({}), c.secret, Counter.log.join());
class Totals {
  static accessor total: number = 1;
  static doubled = Totals.total * 2;
  static #tripled = Totals.total * 3;
  static #base = 2;
  static seen: string[] = [];
  static { Totals.seen.push(`block ${Totals.total} ${Totals.#base} ${this === Totals}`); }
  static get base(): number { return Totals.#base + Totals.#tripled; }
}
Totals.total = 5;
console.log("static accessor", Totals.total, Totals.doubled, Totals.base, Totals.seen.join());
EOF
agree accessor_classes 0 "instance accessor 10 counter! true false 1 block,after
static accessor 5 2 5 block 1 2 true" "" lowered.ts

# Static fields and blocks of a decorated class run in source order, defined (not assigned: a
# parent's static setter is not called, "name" can be redefined), with `this` the class.
cat > static-order.ts <<'EOF'
const seen: string[] = [];
function dec(_value: unknown, context: ClassFieldDecoratorContext | ClassMethodDecoratorContext) {
  seen.push("decorate " + String(context.name));
}
class Parent { static set b(v: number) { seen.push("parent setter " + v); } }
class Ordered extends Parent {
  @dec static a = 1;
  static b = Ordered.a + 1;
  static { seen.push(`block a=${this.a} b=${Ordered.b}`); }
  static name = "Renamed";
  static "quoted key" = this.a * 10;
  @dec static m() {}
  static log: string[] = [];
  static { Ordered.log.push("block"); }
  static after = Ordered.log.push("after");
  static accessor late = Ordered.after + 1;
  static #hidden = Ordered.late * 2;
  static get hidden(): number { return Ordered.#hidden; }
}
console.log(seen.join(" | "));
console.log(Ordered.a, Object.getOwnPropertyDescriptor(Ordered, "b")?.value, Ordered.name, (Ordered as any)["quoted key"], Ordered.log.join(), Ordered.late, Ordered.hidden);
EOF
agree decorated_static_order 0 "decorate m | decorate a | block a=1 b=2
1 2 Renamed 10 block,after 3 6" "" static-order.ts

# An everyday program: error subclasses, generators and async generators, collections, JSON, regular
# expressions, UTC dates, newer array methods, labelled loops, accessors, BigInt, promise combinators.
cat > everyday.ts <<'EOF'
class ValidationError extends Error {
  constructor(message: string, public readonly field: string) {
    super(message);
    this.name = "ValidationError";
  }
}
class NotFound extends Error { override name = "NotFound"; code = 404; }
function validate(input: Record<string, unknown>): asserts input is { age: number } {
  if (typeof input.age !== "number") throw new ValidationError("age must be a number", "age");
}
try { validate({ age: "x" }); } catch (e) {
  if (e instanceof ValidationError) console.log("caught", e.name, e.field, e.message, e instanceof Error, String(e), typeof e.stack);
}
const nf = new NotFound("missing");
console.log("subclass", nf.name, nf.code, nf.toString(), Object.prototype.toString.call(nf));
// Generators and async iteration.
function* range(n: number): Generator<number, string, undefined> { for (let i = 0; i < n; i++) yield i; return "done"; }
async function* ticker(n: number): AsyncGenerator<number> { for (let i = 0; i < n; i++) { await new Promise((r) => setTimeout(r, 1)); yield i * 10; } }
const gen = range(3);
console.log("gen", [...range(4)].join(), gen.next().value, gen.next().value, gen.next().value, JSON.stringify(gen.next()));
const got: number[] = [];
for await (const v of ticker(3)) got.push(v);
console.log("async gen", got.join());
// Collections, JSON with replacer/reviver, regex named groups, dates in UTC.
const m = new Map<string, number[]>([["a", [1]], ["b", [2, 3]]]);
const s = new Set([3, 1, 3, 2]);
console.log("collections", [...m.keys()].join(), m.get("b")!.length, [...s].sort().join(), s.has(1));
const json = JSON.stringify({ when: new Date(Date.UTC(2024, 1, 29, 12)), big: 10n.toString(), nested: { x: [1, { y: 2 }] } }, null, 1);
console.log("json", json.split("\n").length, JSON.parse(json, (k, v) => (k === "y" ? v * 100 : v)).nested.x[1].y);
const re = /(?<year>\d{4})-(?<month>\d{2})/u;
const match = "on 2024-03 and".match(re);
console.log("regex", match?.groups?.year, match?.groups?.month, "a-b_c".replace(/[-_](\w)/g, (_, c: string) => c.toUpperCase()), "x".padStart(3, "ab"));
const d = new Date(Date.UTC(2024, 0, 31));
d.setUTCMonth(1);
console.log("date", d.toISOString(), new Date("2024-02-29T00:00:00Z").getUTCDay(), Date.UTC(1970, 0, 2));
// Modern array/object methods.
const nums = [5, 1, 4, 2, 3];
console.log("arrays", nums.toSorted().join(), nums.join(), nums.at(-1), nums.findLast((n) => n > 3), nums.with(0, 9).join(), [1, [2, [3, [4]]]].flat(Infinity).join(), Array.from({ length: 3 }, (_, i) => i * i).join());
console.log("objects", JSON.stringify(Object.fromEntries(Object.entries({ a: 1, b: 2 }).map(([k, v]) => [k.toUpperCase(), v * 2]))), Object.hasOwn({ z: 1 }, "z"), structuredCloneLike({ a: [1] }));
function structuredCloneLike<T>(v: T): string { return JSON.stringify(JSON.parse(JSON.stringify(v))); }
// Labelled loops, getters/setters, optional catch binding, numeric separators, bigint.
outer: for (let i = 0; i < 3; i++) { for (let j = 0; j < 3; j++) { if (j === 1) continue outer; if (i === 2) break outer; console.log("loop", i, j); } }
const temp = { _c: 0, get f(): number { return this._c * 9 / 5 + 32; }, set f(v: number) { this._c = (v - 32) * 5 / 9; } };
temp.f = 212;
let parsed: number;
try { parsed = JSON.parse("{bad"); } catch { parsed = -1; }
console.log("misc", temp._c, parsed, 1_000_000, 2n ** 64n, typeof 1n, (123.456).toFixed(1), Number.parseFloat("1e3"), Math.max(...nums));
// Promise combinators and timing order.
const results = await Promise.allSettled([Promise.resolve(1), Promise.reject(new Error("no")), new Promise((r) => setTimeout(() => r(3), 2))]);
console.log("settled", results.map((r) => r.status === "fulfilled" ? r.value : (r.reason as Error).message).join());
console.log("race", await Promise.race([new Promise((r) => setTimeout(() => r("slow"), 20)), new Promise((r) => setTimeout(() => r("fast"), 1))]), await Promise.any([Promise.reject(1), Promise.resolve("any")]));
try { await Promise.any([Promise.reject(new Error("a"))]); } catch (e) { console.log("aggregate", (e as AggregateError).constructor.name, (e as AggregateError).errors.length); }
// Format strings of console.log.
console.log("%s is %d years and %i%%", "Ann", 42, 7.9, "extra");
console.log("template", `${[1, 2]}`, `${{}}`, String(null), `${undefined}`, String(Symbol("s")));
EOF
agree everyday 0 "caught ValidationError age age must be a number true ValidationError: age must be a number string
subclass NotFound 404 NotFound: missing [object Error]
gen 0,1,2,3 0 1 2 {\"value\":\"done\",\"done\":true}
async gen 0,10,20
collections a,b 2 1,2,3 true
json 12 200
regex 2024 03 aBC abx
date 2024-03-02T00:00:00.000Z 4 86400000
arrays 1,2,3,4,5 5,1,4,2,3 3 4 9,1,4,2,3 1,2,3,4 0,1,4
objects {\"A\":2,\"B\":4} true {\"a\":[1]}
loop 0 0
loop 1 0
misc 100 -1 1000000 18446744073709551616n bigint 123.5 1000 5
settled 1,no,3
race fast any
aggregate AggregateError 1
Ann is 42 years and 7% extra
template 1,2 [object Object] null undefined Symbol(s)" "" everyday.ts

exit $((failures > 0))
