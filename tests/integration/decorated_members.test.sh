# Members of decorated classes behave as written in a class body: an auto-accessor's getter and
# setter are not enumerable (Object.keys and for-in skip them), as node prints for the same
# program transpiled by the `typescript` package.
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

exit $((failures > 0))
