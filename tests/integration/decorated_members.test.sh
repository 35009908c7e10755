# Members of decorated classes behave as written in a class body: an auto-accessor's getter and
# setter are not enumerable (Object.keys and for-in skip them), and decorated fields are defined
# (a parent's setter of the same name is not called), as node prints for the same program
# transpiled by the `typescript` package.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

cat > accessors.ts <<'EOF'
function dec(_value: unknown, _context: ClassAccessorDecoratorContext) {}
class Box {
  @dec accessor size = 1;
  @dec static accessor count = 2;
  @dec accessor #hidden = 3;
  plain = 4;
  get hidden(): number { return this.#hidden; }
}
const box = new Box();
const seen: string[] = [];
for (const key in box) seen.push(key);
const described = (target: object, key: string) => {
  const d = Object.getOwnPropertyDescriptor(target, key);
  return d ? `${typeof d.get}/${typeof d.set}/${d.enumerable}/${d.configurable}` : "none";
};
console.log(seen.join(), Object.keys(Box).join() || "-", Object.keys(Box.prototype).join() || "-");
console.log(described(Box.prototype, "size"), described(Box, "count"), box.size, Box.count, box.hidden);
box.size = 10;
console.log(box.size, JSON.stringify(box), JSON.stringify({ ...box }));
EOF
agree accessor_enumerability 0 "plain - -
function/function/false/true function/function/false/true 1 2 3
10 {\"plain\":4} {\"plain\":4}" "" accessors.ts

cat > define.ts <<'EOF'
const log: string[] = [];
function dec(_value: unknown, _context: ClassFieldDecoratorContext) {}
const k = "comp";
class P {
  static set s(v: number) { log.push("parent static setter " + v); }
  set i(v: number) { log.push("parent setter " + v); }
  set [k](v: number) { log.push("parent computed setter " + v); }
}
class C extends P { @dec static s = 1; @dec i = 2; @dec [k] = 3; @dec 7 = 4; @dec empty: number | undefined; }
const c = new C();
const own = (o: object, key: string) => {
  const d = Object.getOwnPropertyDescriptor(o, key);
  return d ? `${d.value}/${d.writable}/${d.enumerable}` : "none";
};
log.push(`static ${own(C, "s")} field ${own(c, "i")} computed ${own(c, k)} number ${own(c, "7")} empty ${own(c, "empty")}`);
const E = class extends P { @dec static s = 5; };
log.push(`expression ${own(E, "s")}`);
console.log(log.join("\n"));
EOF
agree decorated_fields_defined 0 "static 1/true/true field 2/true/true computed 3/true/true number 4/true/true empty undefined/true/true
expression 5/true/true" "" define.ts

# Two decorated classes in one scope, and a decorated class expression inside another, keep their
# own initialisers.
cat > several.ts <<'EOF'
function tag(label: string) {
  return (_value: unknown, _context: ClassFieldDecoratorContext) => (x: number) => label + x;
}
function dec(_value: unknown, _context: ClassFieldDecoratorContext) {}
class A { @tag("A:") a = 1; }
class B { @tag("B:") b = 2; }
const C = class { @tag("C:") c = 3; };
console.log(new A().a, new B().b, new C().c);
const Outer = class {
  @dec static s = 1;
  static inner = class {
    @dec static t = 2;
    static u = this.t + 1;
  };
  static v = this.inner.u + this.s;
};
console.log(Outer.inner.u, Outer.v);
EOF
agree several_classes 0 "A:1 B:2 C:3
3 4" "" several.ts

exit $((failures > 0))
