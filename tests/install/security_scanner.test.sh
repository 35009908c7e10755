#!/usr/bin/env bash
# The security scanner of kivfig.toml's [install.security]: kiv install hands it what it is about to
# place (name, version, requested range, tarball) and stops on a fatal advisory or, without a
# terminal to confirm, on a warning, leaving package.json, the lockfile and node_modules as they
# were; a scanner that fails stops the install with its reason; a scanner package must be the
# project's own installed dependency and is never fetched to be run; kiv pm scan reads the lockfile.
source "$KIV_TEST_DIR/install_lib.sh"

cat > "$work/packages.json" << 'JSON'
{"left": {"version": "1.5.0", "files": {"index.js": "module.exports = 'left';"}, "dependencies": {"right": "^2.0.0"}},
 "right": {"version": "2.1.0", "files": {"index.js": "module.exports = 'right';"}},
 "other": {"version": "1.0.0"},
 "scan-pkg": {"version": "1.0.0", "main": "index.mjs",
              "files": {"index.mjs": "export const scanner = { version: '1', scan: async () => [{ level: 'warn', package: 'left', url: null, description: 'from the package' }] };"}}}
JSON
start_registry "$work/packages.json"

app="$work/app"
mkdir -p "$app"
printf 'registry=%s/\n' "$registry" > "$app/.npmrc"
printf '[install.security]\nscanner = "./scanner.mjs"\n' > "$app/kivfig.toml"
# The scanner answers as $ANSWER says and records what it was given.
cat > "$app/scanner.mjs" << 'JS'
import { writeFileSync } from "node:fs";
const answers = {
  none: () => [],
  fatal: () => [{ level: "fatal", package: "right", url: "https://advisories.test/1", description: "right is bad" }],
  warn: () => [{ level: "warn", package: "right", description: null }],
  throws: () => { throw new Error("database unreachable"); },
  "bad-level": () => [{ level: "severe", package: "right" }],
  "bad-url": () => [{ level: "warn", package: "right", url: 5 }],
  "not-array": () => 7,
  exits: () => process.exit(9),
};
export const scanner = {
  version: "1",
  async scan({ packages }) {
    writeFileSync("scanned.json", JSON.stringify(packages));
    return answers[process.env.ANSWER]();
  },
};
JS
manifest='{"name": "app", "dependencies": {"left": "^1.0.0"}}'

# Each case: the scanner's answer | exit status | text the output must hold.
cases=(
  'none|0|+ left@1.5.0'
  'fatal|1|error: Installation aborted due to fatal security advisories'
  'warn|1|error: Installation stopped due to security warnings'
  'throws|1|error: Security scanner failed: database unreachable'
  'bad-level|1|Security advisory at index 0 '"'"'level'"'"' field must be "fatal" or "warn"'
  'bad-url|1|Security advisory at index 0 '"'"'url'"'"' field must be a string or null'
  'not-array|1|Security scanner result '"'"'advisories'"'"' field must be an array'
  'exits|1|Security scanner failed with exit code: 9'
)
for case in "${cases[@]}"; do
  IFS='|' read -r answer wanted_status wanted <<< "$case"
  rm -rf "$app/node_modules" "$app/kiv.lock" "$app/scanned.json"
  printf '%s\n' "$manifest" > "$app/package.json"
  out=$(cd "$app" && ANSWER=$answer "$KIV" install < /dev/null 2>&1)
  status=$?
  [ "$status" -eq "$wanted_status" ] && [[ "$out" == *"$wanted"* ]] || fail "$answer: exit $status: $out"
  [ -s "$app/scanned.json" ] || fail "$answer: the scanner was not run"
  if [ "$wanted_status" -ne 0 ]; then
    [ ! -e "$app/node_modules" ] && [ ! -e "$app/kiv.lock" ] || fail "$answer: the stopped install placed packages or saved a lockfile"
  fi
done
out=$(cd "$app" && ANSWER=fatal "$KIV" install < /dev/null 2>&1)
[[ "$out" == *"FATAL: right"*"via left › right@2.1.0"*"right is bad"*"https://advisories.test/1"*"1 advisory (1 fatal, 0 warnings)"* ]] \
  || fail "the fatal advisory as printed: $out"

# A package only a workspace member brings is shown by the path from that member.
rm -rf "$app/node_modules" "$app/kiv.lock"
mkdir -p "$app/packages/member"
printf '{"name": "member", "version": "1.0.0", "dependencies": {"left": "^1.0.0"}}\n' > "$app/packages/member/package.json"
printf '{"name": "app", "workspaces": ["packages/*"]}\n' > "$app/package.json"
out=$(cd "$app" && ANSWER=fatal "$KIV" install < /dev/null 2>&1)
[[ "$out" == *"FATAL: right"*"via member › left › right@2.1.0"* ]] || fail "the path through a workspace member: $out"
rm -rf "$app/packages" "$app/node_modules" "$app/kiv.lock"
printf '%s\n' "$manifest" > "$app/package.json"

# What the scanner read: every package about to be installed with the range it is asked for with.
rm -rf "$app/node_modules" "$app/kiv.lock"
(cd "$app" && ANSWER=none "$KIV" install > /dev/null 2>&1)
python3 - "$app/scanned.json" "$registry" << 'PY' || fail "the scanner's input: $(cat "$app/scanned.json")"
import json, sys
got = sorted(json.load(open(sys.argv[1])), key=lambda p: p["name"])
r = sys.argv[2]
want = [{"name": "left", "version": "1.5.0", "requestedRange": "^1.0.0", "tarball": r + "/left/-/left-1.5.0.tgz"},
        {"name": "right", "version": "2.1.0", "requestedRange": "^2.0.0", "tarball": r + "/right/-/right-2.1.0.tgz"}]
sys.exit(got != want)
PY

# On a terminal a warning asks: "y" goes on, anything else stops.
if command -v script > /dev/null; then
  for answer in y n; do
    rm -rf "$app/node_modules" "$app/kiv.lock"
    printf '%s\n' "$manifest" > "$app/package.json"
    out=$(cd "$app" && printf '%s\r' "$answer" | ANSWER=warn script -qec "$KIV install" /dev/null 2>&1)
    status=$?
    [[ "$out" == *"Security warnings found."*"Continue anyway? [y/N]"* ]] || fail "the question on a terminal: $out"
    if [ "$answer" = y ]; then
      [ "$status" -eq 0 ] && [ -e "$app/node_modules/right" ] || fail "answered y: exit $status: $out"
    else
      [ "$status" -eq 1 ] && [ ! -e "$app/node_modules" ] && [[ "$out" == *"Installation cancelled due to security warnings"* ]] \
        || fail "answered n: exit $status: $out"
    fi
  done
  printf '%s\n' "$manifest" > "$app/package.json"
  (cd "$app" && ANSWER=none "$KIV" install > /dev/null 2>&1)
fi

# kiv add that a fatal advisory stops keeps package.json as it was.
printf '%s\n' "$manifest" > "$app/package.json"
out=$(cd "$app" && ANSWER=fatal "$KIV" add other < /dev/null 2>&1)
[ $? -eq 1 ] && [ "$(cat "$app/package.json")" = "$manifest" ] || fail "kiv add stopped by an advisory: $out; $(cat "$app/package.json")"

# kiv pm scan: over the lockfile; the counts decide the exit status.
out=$(cd "$app" && ANSWER=none "$KIV" pm scan 2>&1)
[ $? -eq 0 ] && [[ "$out" == *"kiv pm scan v"* && "$out" == *"No advisories found"* ]] || fail "pm scan, nothing found: $out"
python3 -c 'import json, sys; got = {p["name"]: p["requestedRange"] for p in json.load(open(sys.argv[1]))}; sys.exit(got != {"left": "^1.0.0", "right": "^2.0.0"})' \
  "$app/scanned.json" || fail "pm scan's input: $(cat "$app/scanned.json")"
out=$(cd "$app" && ANSWER=warn "$KIV" pm scan 2>&1)
[ $? -eq 1 ] && [[ "$out" == *"WARNING: right"*"1 advisory (0 fatal, 1 warning)"* ]] || fail "pm scan, a warning: $out"
rm "$app/kiv.lock"
out=$(cd "$app" && "$KIV" pm scan 2>&1)
[ $? -eq 1 ] && [[ "$out" == *"Lockfile not found. Run 'kiv install' first to generate a lockfile."* ]] || fail "pm scan without a lockfile: $out"
mv "$app/kivfig.toml" "$app/kivfig.off"
out=$(cd "$app" && "$KIV" pm scan 2>&1)
[ $? -eq 1 ] && [[ "$out" == *"error: no security scanner configured"* && "$out" == *'scanner = "package_name"'* ]] || fail "pm scan without a scanner: $out"
mv "$app/kivfig.off" "$app/kivfig.toml"

# A scanner file that is not there.
printf '[install.security]\nscanner = "./gone.mjs"\n' > "$app/kivfig.toml"
out=$(cd "$app" && "$KIV" install < /dev/null 2>&1)
[ $? -eq 1 ] && [[ "$out" == *"is configured in kivfig.toml but the file could not be found"* ]] || fail "a missing scanner file: $out"

# A scanner package: not installed, it is not fetched but named; installed without being a
# dependency of the project, it is refused; `kiv add --dev` of it installs it; then it scans.
printf '[install.security]\nscanner = "scan-pkg"\n' > "$app/kivfig.toml"
printf '%s\n' "$manifest" > "$app/package.json"
rm -rf "$app/node_modules" "$app/kiv.lock"
out=$(cd "$app" && "$KIV" install < /dev/null 2>&1)
[ $? -eq 1 ] && [[ "$out" == *"Security scanner 'scan-pkg' is configured in kivfig.toml but is not installed."*"kiv add --dev scan-pkg"* ]] \
  || fail "a scanner package not installed: $out"
ls -d "$KIV_INSTALL_CACHE_DIR"/scan-pkg@* > /dev/null 2>&1 && fail "the scanner package was fetched"
out=$(cd "$app" && "$KIV" add --dev scan-pkg < /dev/null 2>&1)
[ $? -eq 0 ] && [ -e "$app/node_modules/scan-pkg/package.json" ] || fail "kiv add --dev of the scanner: $out"
out=$(cd "$app" && "$KIV" install < /dev/null 2>&1)
[ $? -eq 1 ] && [[ "$out" == *"WARNING: left"*"from the package"* ]] || fail "the scanner package's warning: $out"
printf '%s\n' "$manifest" > "$app/package.json"
out=$(cd "$app" && "$KIV" install < /dev/null 2>&1)
[ $? -eq 1 ] && [[ "$out" == *"Security scanner 'scan-pkg' is not a dependency of the project"* ]] || fail "an undeclared scanner package: $out"

[ "$failures" -eq 0 ] && echo "security scanner: ${#cases[@]} answers, the scanner's input, pm scan, scanner files and packages"
exit $((failures > 0))
