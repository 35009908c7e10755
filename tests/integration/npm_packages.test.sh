# Real npm packages no one here wrote (installed by scripts/setup from npm-packages.txt), used by
# TypeScript scripts in npm_packages/ (ES modules, and one CommonJS file): data libraries, compilers
# and formatters, template engines, validators, date libraries, argument parsers, terminal colours,
# file trees and archives, encodings, reactive streams, HTML documents, a test framework, tokens,
# XML, CSV, spreadsheets and PDFs, server-side rendering and templates, images and QR codes, and
# the small utilities (durations, .env files, glob matching, removal, child-process wrappers), and
# stream helpers (through2 with its own readable-stream, split2) mixed with node:stream's classes.
# Each runs under kiv and, transpiled by the `typescript` package, under node, in a scratch folder
# whose node_modules is the installed set (scripts that write files make a folder of their own in
# it). Both must exit 0 with nothing on standard error and print the same standard output.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

packages=${KIV_NPM_PACKAGES_DIR:-}/node_modules
typescript=${KIV_NPM_FIXTURES_DIR:-}/node_modules/typescript
if [ ! -d "$packages" ] || [ ! -d "$typescript" ]; then
  echo "skipped: the npm packages are not installed (run scripts/setup)"
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "skipped: node is not installed"
  exit 77
fi

cp "$KIV_TEST_DIR"/npm_packages/*.*ts "$work/"
ln -s "$packages" "$work/node_modules"

# Type-stripped copies for node next to each script: .ts → .mjs (ES module), .cts → .cjs (CommonJS).
if ! TS="$typescript" node -e '
const ts = require(process.env.TS);
const fs = require("fs");
for (const file of process.argv.slice(1)) {
  const commonjs = file.endsWith(".cts");
  const { outputText, diagnostics } = ts.transpileModule(fs.readFileSync(file, "utf8"), {
    fileName: file, reportDiagnostics: true,
    compilerOptions: { module: commonjs ? ts.ModuleKind.CommonJS : ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  if (diagnostics.length) throw new Error(file + ": " + ts.flattenDiagnosticMessageText(diagnostics[0].messageText, "\n"));
  fs.writeFileSync(file.replace(/\.ts$/, ".mjs").replace(/\.cts$/, ".cjs"), outputText);
}' "$work"/*.ts "$work"/*.cts; then
  echo "typescript could not transpile the scripts"
  exit 1
fi

# Each row runs kiv twice with a transpiler cache of its own: the first run of a script fills it
# (every package file transpiled), later runs load from it.
export KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/transpiler-cache"

# script         node's copy      environment of both runs (the date scripts format local times;
#                                  node warns when NO_COLOR and FORCE_COLOR are both set)
cases="
lodash.ts        lodash.mjs       TZ=UTC
date_fns.ts      date_fns.mjs     TZ=UTC
date_fns.ts      date_fns.mjs     TZ=America/New_York
date_fns.ts      date_fns.mjs     TZ=Asia/Kolkata
zod.ts           zod.mjs          TZ=UTC
semver.ts        semver.mjs       TZ=UTC
immer.ts         immer.mjs        TZ=UTC
immer.ts         immer.mjs        TZ=UTC NODE_ENV=production
yaml.ts          yaml.mjs         TZ=UTC
commonjs.cts     commonjs.cjs     TZ=Europe/Berlin
prettier.ts      prettier.mjs     TZ=UTC
compilers.ts     compilers.mjs    TZ=UTC
postcss.ts       postcss.mjs      TZ=UTC
markdown.ts      markdown.mjs     TZ=UTC
templates.ts     templates.mjs    TZ=UTC
validation.ts    validation.mjs   TZ=UTC
dates.ts         dates.mjs        TZ=UTC
dates.ts         dates.mjs        TZ=America/New_York
dates.ts         dates.mjs        TZ=Asia/Kolkata
command_line.ts  command_line.mjs TZ=UTC
terminal.ts      terminal.mjs     TZ=UTC
terminal.ts      terminal.mjs     -u NO_COLOR TZ=UTC FORCE_COLOR=3
files.ts         files.mjs        TZ=UTC
archives.ts      archives.mjs     TZ=Asia/Kolkata
encodings.ts     encodings.mjs    TZ=UTC
rxjs.ts          rxjs.mjs         TZ=UTC
dom.ts           dom.mjs          TZ=UTC
mocha.ts         mocha.mjs        TZ=UTC
tokens.ts        tokens.mjs       TZ=UTC
documents.ts     documents.mjs    TZ=UTC
views.ts         views.mjs        TZ=UTC
media.ts         media.mjs        TZ=UTC
utilities.ts     utilities.mjs    TZ=UTC
streams.ts       streams.mjs      TZ=UTC
"
# One row: node's run, then kiv's two; each fault goes to "$name.report" and counts a line in
# "$name.failed".
run_row() {
  local script=$1 copy=$2 environment=$3 name=$4 status run
  # shellcheck disable=SC2086 # the assignments split on spaces
  env $environment timeout "$check_timeout" node "$copy" >"$name.node.out" 2>"$name.node.err" </dev/null
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$name.node.err" ] || [ ! -s "$name.node.out" ]; then
    printf '%s: node exits %s (the script itself is wrong)\n--- stderr:\n%s\n' "$name" "$status" "$(cat "$name.node.err")" >>"$name.report"
    echo >>"$name.failed"
    return
  fi
  for run in 1 2; do
    # shellcheck disable=SC2086
    env $environment timeout "$check_timeout" "$KIV" run "$script" >"$name.$run.out" 2>"$name.$run.err" </dev/null
    status=$?
    if [ "$status" -ne 0 ] || [ -s "$name.$run.err" ] || ! cmp -s "$name.node.out" "$name.$run.out"; then
      printf '%s (kiv run %s): exit %s\n--- stdout (node < > kiv):\n%s\n--- stderr:\n%s\n' "$name" "$run" "$status" \
        "$(diff "$name.node.out" "$name.$run.out")" "$(cat "$name.$run.err")" >>"$name.report"
      echo >>"$name.failed"
    fi
  done
}

# A few rows at a time (the first run of a big package transpiles hundreds of files); reports in
# table order.
rows_at_once=4
running=0
names=()
while read -r script copy environment; do
  [ -n "$script" ] || continue
  name="${script%.*}@${environment//[^A-Za-z0-9=]/_}"
  names+=("$name")
  run_row "$script" "$copy" "$environment" "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$rows_at_once" ]; then
    wait -n
    running=$((running - 1))
  fi
done <<<"$cases"
wait
for name in "${names[@]}"; do
  [ -s "$name.report" ] && cat "$name.report"
  [ -f "$name.failed" ] && failures=$((failures + $(wc -l <"$name.failed")))
done

exit $((failures > 0))
