# CommonJS files whose lowered syntax needs the runtime's helper module (`using`, decorators, private
# members of decorated classes) take the helpers through require inside the wrapper, and run. A
# script's own require("kiv:wrap") gets what its import gets. Code given with --eval runs the same way.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > using.cjs <<'EOF'
const log = [];
const res = (n) => ({ n, [Symbol.dispose]() { log.push("dispose " + n); } });
{
  using a = res(1), b = res(2);
  log.push("use " + a.n + b.n);
}
try {
  using c = res(3);
  throw new Error("thrown");
} catch (e) {
  log.push(e.message);
}
module.exports = log;
EOF

cat > decorated.cts <<'EOF'
const log: string[] = [];
function named(tag: string) {
  return (value: any, context: ClassDecoratorContext | ClassMethodDecoratorContext) => {
    log.push(tag + " " + context.kind + " " + String(context.name));
  };
}
@named("cls")
class Counter {
  #count = 0;
  @named("m") bump() { this.#inc(); return this; }
  #inc() { this.#count++; }
  static has(x: object) { return #count in x; }
  get count() { return this.#count; }
}
const c = new Counter().bump().bump();
log.push("count " + c.count, "has " + Counter.has(c) + " " + Counter.has({}));
module.exports = log;
EOF

mkdir -p legacy
echo '{"compilerOptions":{"experimentalDecorators":true}}' > legacy/tsconfig.json
cat > legacy/legacy.cts <<'EOF'
function sealed(target: Function) { (target as any).sealedBy = "sealed"; }
function twice(target: any, key: string, desc: PropertyDescriptor) {
  const f = desc.value;
  desc.value = function (this: any, n: number) { return f.call(this, n) * 2; };
}
@sealed
class Legacy { @twice plus(n: number) { return n + 1; } }
module.exports = [(Legacy as any).sealedBy, new Legacy().plus(2)];
EOF

# Each file as the entry, and required from another CommonJS file and imported from an ES module.
cat > entry_using.cjs <<'EOF'
console.log(require("./using.cjs").join(", "));
EOF
cat > entry_all.mjs <<'EOF'
import log from "./using.cjs";
import dec from "./decorated.cts";
import legacy from "./legacy/legacy.cts";
console.log(log.join(", "));
console.log(dec.join(", "));
console.log(legacy.join(" "));
EOF
echo 'console.log(require("./decorated.cts").join(", "));' > entry_dec.cjs

using_out="use 12, dispose 2, dispose 1, dispose 3, thrown"
dec_out="m method bump, cls class Counter, count 2, has true false"
legacy_out="sealed 6"

# name | entry | standard output
while IFS='|' read -r name entry want; do
  check_run "$name" 0 "$(printf '%b' "$want")" "" "$entry"
done <<EOF
using_required|entry_using.cjs|$using_out
decorated_required|entry_dec.cjs|$dec_out
from_module|entry_all.mjs|$using_out\n$dec_out\n$legacy_out
EOF

# The file itself as the entry: its wrapper's require serves the helpers too.
cp using.cjs using_entry.cjs && echo 'console.log(module.exports.join(", "));' >> using_entry.cjs
check_run using_entry 0 "$using_out" "" using_entry.cjs
cp decorated.cts decorated_entry.cts && echo 'console.log(module.exports.join(", "));' >> decorated_entry.cts
check_run decorated_entry 0 "$dec_out" "" decorated_entry.cts

# A graph where a CommonJS file needs the helpers before the ES module that imports them has run.
cat > early.cjs <<'EOF'
{ using x = { [Symbol.dispose]() { console.log("cjs disposed"); } }; }
module.exports = "cjs";
EOF
cat > late.ts <<'EOF'
{ using y = { [Symbol.dispose]() { console.log("ts disposed"); } }; }
export const late = "ts";
EOF
printf 'import early from "./early.cjs";\nimport { late } from "./late.ts";\nconsole.log(early, late);\n' > mixed.mjs
check_run mixed_graph 0 "$(printf 'cjs disposed\nts disposed\ncjs ts')" "" mixed.mjs

# Code given with --eval/--print is printed without the wrapper and still runs as a script.
check 0 "$(printf 'in\nd\nobject')" -e '{ using x = { [Symbol.dispose]() { console.log("d"); } }; console.log("in"); } console.log(typeof module);'
check 0 "$(printf 'd\n14')" -p 'function f() { using x = { [Symbol.dispose]() { console.log("d"); } }; return 7; } f() * 2'

# A script's own require("kiv:wrap") is the module its import names: the same namespace, with the
# helpers.
cat > own.mjs <<'EOF'
import * as imported from "kiv:wrap";
import { createRequire } from "node:module";
const required = createRequire(import.meta.url)("kiv:wrap");
console.log(required === imported, typeof required.__using, typeof required.__decorateElement);
EOF
check_run own_import_and_require 0 "true function function" "" own.mjs
cat > own.cjs <<'EOF'
const w = require("kiv:wrap");
console.log(typeof w.__using, require("kiv:wrap") === w, typeof w.__privateGet);
EOF
check_run own_require 0 "function true function" "" own.cjs
echo 'const w = require("kiv:wrap"); import("kiv:wrap").then((n) => console.log(n === w));' > own_first.cjs
check_run own_require_then_import 0 "true" "" own_first.cjs

exit $((failures > 0))
