#!/usr/bin/env bash
# A module file made after the program started (after its folder was listed) is found by the next
# import, require or resolve, as under node: relative, parent-relative and absolute specifiers, from
# the entry and from a module in a subfolder. Each case fails once (the file is not there yet), then
# gets one try after the file was made.
source "$(dirname "$0")/../cli/check_lib.sh"
mkdir -p app/lib signal
cat > app/lib/a.mjs <<'JS'
export const load = () => import("./later4.mjs");
JS
cat > app/main.mjs <<'JS'
import { load } from "./lib/a.mjs";
const dir = import.meta.dirname;
const cases = [
  ["same folder", () => import("./later1.mjs").then(m => m.default)],
  ["parent-relative", () => import("../app/later2.mjs").then(m => m.default)],
  ["require", () => require("./later3.cjs")],
  ["from a subfolder module", () => load().then(m => m.default)],
  ["resolveSync from a folder", () => Kiv.resolveSync("./later6.mjs", dir).slice(dir.length)],
  ["absolute", () => import(dir + "/later5.mjs").then(m => m.default)],
];
const first = [];
for (const [name, run] of cases) {
  try { await run(); first.push(name + ": found too early"); } catch { first.push(name + ": missing"); }
}
console.log(first.join("\n"));
console.log("listed");
// The writer makes signal/ready.mjs after all the others; then each case gets one more try.
for (let i = 0; ; i++) {
  try { await import(dir.slice(0, dir.lastIndexOf("/")) + "/signal/ready.mjs"); break; } catch { if (i == 2000) throw new Error("no signal"); }
  await new Promise(r => setTimeout(r, 10));
}
for (const [name, run] of cases) {
  let value;
  try { value = await run(); } catch (e) { value = "not found"; }
  console.log(name + ": " + value);
}
JS
# The files appear (each written aside, then moved in) once the program has looked for them.
(
  for _ in $(seq 400); do grep -qs '^listed$' out.txt && break; sleep 0.025; done
  for n in 1 2 4 5 6; do
    dest=app/later$n.mjs; [ "$n" = 4 ] && dest=app/lib/later4.mjs
    echo "export default $n;" > tmp.mjs && mv tmp.mjs "$dest"
  done
  echo 'module.exports = 3;' > tmp.cjs && mv tmp.cjs app/later3.cjs
  echo 'export {};' > tmp.mjs && mv tmp.mjs signal/ready.mjs
) &
writer=$!
timeout 60 "$KIV" run app/main.mjs >out.txt 2>err.txt </dev/null
status=$?
wait "$writer"
want='same folder: missing
parent-relative: missing
require: missing
from a subfolder module: missing
resolveSync from a folder: missing
absolute: missing
listed
same folder: 1
parent-relative: 2
require: 3
from a subfolder module: 4
resolveSync from a folder: /later6.mjs
absolute: 5'
if [ "$status" -ne 0 ] || [ "$(cat out.txt)" != "$want" ]; then
  printf 'exit %s\n--- got:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$status" "$(cat out.txt)" "$want" "$(cat err.txt)"
  failures=$((failures + 1))
fi
exit $((failures > 0))
