#!/usr/bin/env bash
# `--cpu-prof` writes a .cpuprofile that speedscope's own importer reads: the CPU-bound functions
# are frames with their file and line, their weights add up to the profile's time, samples in
# optimized code carry their line, and the
# Markdown summary beside it names the same functions.
source "$(dirname "$0")/../cli/check_lib.sh"
bundle=$(ls "${KIV_NPM_WEBVIEW_DIR:-/nonexistent}"/node_modules/speedscope/dist/release/speedscope-*.js 2>/dev/null | head -n 1)
if [ -z "$bundle" ] || ! command -v node >/dev/null; then
  echo "speedscope is not installed (scripts/setup installs it): skipped"
  exit 77
fi
cp "$KIV_TEST_DIR/cpu_work.js" .
"$KIV" --cpu-prof --cpu-prof-md --cpu-prof-dir out --cpu-prof-name work cpu_work.js || { echo "kiv failed"; exit 1; }
[ -s out/work.cpuprofile ] && [ -s out/work.md ] || { echo "profile files missing:"; ls -R out; exit 1; }

node "$KIV_TEST_DIR/speedscope_import.mjs" "$bundle" out/work.cpuprofile > imported.json || { echo "speedscope could not import the profile"; exit 1; }
node - "$work/imported.json" "$work/out/work.cpuprofile" <<'JS' || failures=$((failures + 1))
const fs = require("fs");
const imported = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const document = JSON.parse(fs.readFileSync(process.argv[3], "utf8"));
const problems = [];
const url = require("url").pathToFileURL(require("path").resolve("cpu_work.js")).href;
if (imported.unit !== "microseconds")
  problems.push(`weight unit ${imported.unit}`);
// speedscope weighs each sample by the time to the next one: the total is the profile's span.
const span = document.endTime - document.startTime;
if (!(imported.total > span * 0.8 && imported.total <= span * 1.01))
  problems.push(`total weight ${imported.total} for a profile of ${span} us`);
for (const [name, line] of [["spin", 2], ["fib", 9]]) {
  const frame = imported.frames.find((f) => f.name === name && f.file === url);
  if (!frame) {
    problems.push(`no frame ${name} in ${url}`);
    continue;
  }
  if (frame.line !== line)
    problems.push(`${name} at line ${frame.line}, not ${line}`);
  if (!(frame.total > 0))
    problems.push(`${name} has no weight`);
}
const work = imported.frames.filter((f) => f.file === url && (f.name === "spin" || f.name === "fib"));
const busy = work.reduce((sum, f) => sum + f.total, 0);
if (!(busy > imported.total * 0.5))
  problems.push(`spin and fib weigh ${busy} of ${imported.total}`);
// Samples in optimized code still name their line: nearly every sample of spin has a line tick.
const spinNodes = document.nodes.filter((node) => node.callFrame.functionName === "spin" && node.callFrame.url === url);
const hits = spinNodes.reduce((sum, node) => sum + node.hitCount, 0);
const ticks = spinNodes.reduce((sum, node) => sum + (node.positionTicks || []).reduce((t, p) => t + p.ticks, 0), 0);
if (!(hits > 0 && ticks >= hits * 0.8))
  problems.push(`spin has ${ticks} line ticks for ${hits} samples`);
if (problems.length) {
  console.log(problems.join("\n"));
  process.exit(1);
}
JS

head -n 1 out/work.md | grep -qx "# CPU Profile" || { echo "summary heading:"; head -n 3 out/work.md; failures=$((failures + 1)); }
for name in spin fib; do
  grep -q "^| [0-9.]*% | .* | \`$name\` | \`$work/cpu_work.js" out/work.md || { echo "summary has no row for $name:"; cat out/work.md; failures=$((failures + 1)); }
done
exit $((failures > 0))
