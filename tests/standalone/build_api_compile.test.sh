# Kiv.build({ compile }): the build ends as one executable (its path, stored options and external
# maps in the result), `target: "kiv-..."` alone asks for one, the output name is derived from the
# entry, and bad compile options and output folders fail with their messages.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}
mkdir -p src/app
echo 'console.log("argv", JSON.stringify(process.argv.slice(1)), "execArgv", JSON.stringify(process.execArgv), process.platform);' > app.ts
echo 'console.log("from index");' > src/app/index.ts
echo 'console.log("named kiv");' > kiv.ts
cat > build.mjs <<'JS'
const show = (r) => [r.success, ...r.outputs.map((o) => `${o.kind} ${o.path.replace(process.cwd() + "/", "")} ${o.size > 1e6 ? "big" : "small"}`)].join(" | ");
console.log(show(await Kiv.build({ entrypoints: ["./app.ts"], compile: { outfile: "first", execArgv: ["--smol", "--no-addons"] }, sourcemap: "external" })));
console.log(show(await Kiv.build({ entrypoints: ["./app.ts"], target: "kiv-linux-x64", outdir: "made/here" })));
console.log(show(await Kiv.build({ entrypoints: ["./src/app/index.ts"], compile: true })));
console.log(show(await Kiv.build({ entrypoints: [process.cwd() + "/src/app/index.ts"], compile: "kiv-linux-x64" })));
const missing = await Kiv.build({ entrypoints: ["./app.ts"], compile: { outfile: "no/such/x" }, throw: false });
console.log(missing.success, missing.outputs.length, missing.logs.map((m) => m.message).join());
const bad = [
  { compile: "linux-x64" }, { compile: "kiv-nothing" }, { compile: 5 }, { compile: { windows: null } },
  { compile: { windows: { title: "t" } } }, { compile: { execArgv: "x" } }, { compile: { executablePath: "." } },
  { target: "kiv-bogus" }, { entrypoints: ["./kiv.ts"], compile: true },
];
for (const extra of bad)
  try { await Kiv.build({ entrypoints: ["./app.ts"], ...extra }); console.log("no error", JSON.stringify(extra)); } catch (e) { console.log(e.message); }
JS
out=$("$KIV" build.mjs 2>&1)
expected='true | entry-point first big | sourcemap app.js.map small
true | entry-point made/here/app big
true | entry-point app big
true | entry-point src/app/app big
false 0 Failed to open output directory '"$work"'/no/such: ENOENT
Expected compile target to start with '"'kiv-'"', got linux-x64
Unknown compile target: kiv-nothing
Expected compile to be a boolean or string or options object.
windows must be an object
Using compile.windows.title is only available when compiling on Windows
execArgv must be an array
executablePath must be a valid path to a Kiv executable
Unknown compile target: kiv-bogus
cannot use compile with an output file named '"'kiv'"' because kiv won'"'"'t realize it'"'"'s a standalone executable. Please choose a different name for compile.outfile'
[ "$out" = "$expected" ] || { fail "the build results and messages"; diff <(echo "$expected") <(echo "$out"); }
[ -f app.js.map ] || fail "the external map is written beside the executable"
mv src src.away
[ "$(./first one 2>&1)" = 'argv ["/$kivfs/root/app.js","one"] execArgv ["--smol","--no-addons"] linux' ] || fail "the executable runs with its stored options: $(./first one 2>&1)"
[ "$(./made/here/app)" = 'argv ["/$kivfs/root/app.js"] execArgv [] linux' ] || fail "the target key alone compiles: $(./made/here/app 2>&1)"
[ "$(./app)" = "from index" ] || fail "the name comes from the entry's folder: $(./app 2>&1)"
[ "$(src.away/app/app)" = "from index" ] || fail "an absolute entry's executable goes beside it"
[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
