#!/usr/bin/env bash
# Running a file: the entry module and what it imports run, the loop turns until no work is left,
# and the process ends with the script's exit code.
. "$KIV_TEST_DIR/../cli/check_lib.sh"

mkdir -p lib
cat > lib/values.mjs <<'JS'
export const answer = 42;
export function later() { return new Promise(resolve => Promise.resolve().then(() => resolve('later'))); }
JS
cat > main.mjs <<'JS'
import { answer, later } from './lib/values.mjs';
import * as again from '/WORK/lib/values.mjs';
console.log('answer', answer, again.answer === answer);
console.log(await later());
JS
sed -i "s|/WORK|$PWD|" main.mjs
check 0 $'answer 42 true\nlater' main.mjs
check 0 $'answer 42 true\nlater' run ./main.mjs
check 0 $'answer 42 true\nlater' "$PWD/main.mjs"

# The exit code the script chose.
echo 'process.exit(7)' > exit7.mjs
check 7 '' exit7.mjs
echo 'process.exitCode = 3; console.log("set")' > code3.js
check 3 'set' code3.js

# Arguments after the entry reach process.argv.
echo 'console.log(process.argv.slice(2).join(","))' > args.mjs
check 0 'a,b,--c' args.mjs a b --c

# A promise that never settles leaves no work: the process ends.
echo 'new Promise(() => {}); console.log("done")' > idle.mjs
check 0 'done' idle.mjs

# Work that keeps the run going: an immediate with no handle behind it, a timer, and work that a
# beforeExit listener starts (one more beforeExit follows it).
echo 'setImmediate(() => console.log("immediate"))' > imm.mjs
check 0 'immediate' imm.mjs
echo 'setTimeout(() => console.log("timer"), 30); console.log("first")' > timer.mjs
check 0 $'first\ntimer' timer.mjs
cat > before.mjs <<'JS'
let rounds = 0;
process.on('beforeExit', () => {
  if (rounds++ < 2) setTimeout(() => console.log('round', rounds), 1);
  else console.log('quiet');
});
JS
check 0 $'round 1\nround 2\nquiet' before.mjs

# A throwing entry and a missing import: the error, then exit 1.
echo 'throw new Error("boom")' > throws.mjs
out=$("$KIV" throws.mjs 2>&1); status=$?
if [ $status -ne 1 ] || [[ "$out" != *"error: boom"* ]]; then
  printf 'throws.mjs: exit %s\n%s\n' "$status" "$out"; failures=$((failures + 1))
fi
echo 'import "./nowhere.mjs"' > missing.mjs
out=$("$KIV" missing.mjs 2>&1); status=$?
if [ $status -ne 1 ] || [[ "$out" != *"Cannot find module './nowhere.mjs' from '$PWD/missing.mjs'"* ]]; then
  printf 'missing.mjs: exit %s\n%s\n' "$status" "$out"; failures=$((failures + 1))
fi
echo 'import "lodash"' > bare.mjs
out=$("$KIV" bare.mjs 2>&1); status=$?
if [ $status -ne 1 ] || [[ "$out" != *"Cannot find package 'lodash' from '$PWD/bare.mjs'"* ]]; then
  printf 'bare.mjs: exit %s\n%s\n' "$status" "$out"; failures=$((failures + 1))
fi

# An engine option the engine does not know stops the process before any script runs.
echo 'console.log("ran")' > plain.mjs
out=$(KIV_JSC_notAnOption=1 "$KIV" plain.mjs 2>&1); status=$?
if [ $status -ne 1 ] || [[ "$out" != *$'error: invalid JSC environment variable\n\n    KIV_JSC_notAnOption=1'* ]] || [[ "$out" == *ran* ]]; then
  printf 'invalid engine option: exit %s\n%s\n' "$status" "$out"; failures=$((failures + 1))
fi
# Only the exact prefix counts.
check 0 'ran' plain.mjs
out=$(kiv_jsc_notAnOption=1 "$KIV" plain.mjs 2>&1); status=$?
[ $status -eq 0 ] && [ "$out" = ran ] || { printf 'lower-case prefix: exit %s\n%s\n' "$status" "$out"; failures=$((failures + 1)); }

exit $((failures > 0))
