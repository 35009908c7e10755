#!/usr/bin/env bash
# Lockfile migration: real lockfiles written by npm (package-lock.json), yarn 1 (yarn.lock) and
# pnpm (pnpm-lock.yaml) for three projects import to exactly the name@version set the source
# lockfile names; `kiv pm migrate` saves it as kiv.lock (or kiv.lockb), which reads back to the
# same set; `kiv install --frozen-lockfile` from the source lockfile alone installs that set. Old or foreign formats are refused with the advice to upgrade. The network part
# skips, saying why, when npm, yarn, pnpm or the registry cannot be reached.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1
failures=0

fail() {
  echo "$1"
  failures=$((failures + 1))
}

# refuses <folder> <file> <text> <wanted output>
refuses() {
  mkdir -p "$work/$1"
  printf '{"name": "t", "version": "1.0.0"}\n' > "$work/$1/package.json"
  printf '%s' "$3" > "$work/$1/$2"
  local out status
  out=$(cd "$work/$1" && "$KIV" pm migrate 2>&1)
  status=$?
  if [ "$status" -ne 1 ] || [[ "$out" != *"$4"* ]]; then
    fail "$1: exit $status (want 1), output: $out (wanted: $4)"
  fi
}
refuses npm-v1 package-lock.json '{"lockfileVersion": 1, "dependencies": {}}' \
  "error: Please upgrade package-lock.json to lockfileVersion 2 or 3"
refuses npm-json package-lock.json '{"lockfileVersion": 3, "packages": {' "Error loading lockfile: InvalidNPMLockfile"
refuses yarn-berry yarn.lock $'__metadata:\n  version: 8\n' "Error loading lockfile: UnsupportedYarnLockfileVersion"
refuses pnpm-old pnpm-lock.yaml $'lockfileVersion: 5.3\n' "warning: pnpm-lock.yaml version is too old"
refuses pnpm-yaml pnpm-lock.yaml $'lockfileVersion: [\n' "warn: Failed to parse pnpm-lock.yaml."
mkdir -p "$work/none" && printf '{}' > "$work/none/package.json"
out=$(cd "$work/none" && "$KIV" pm migrate 2>&1)
[[ "$out" == *"error: could not find any other lockfile"* ]] || fail "none: $out"

tools=${KIV_NPM_LOCKFILE_TOOLS_DIR:-}/node_modules
registry=$(npm config get registry 2>/dev/null)
if ! command -v npm > /dev/null || [ -z "$registry" ]; then
  echo "skipped the real lockfiles: npm is not installed"
  exit $((failures > 0))
fi
if [ ! -f "$tools/yarn/bin/yarn.js" ] || [ ! -f "$tools/pnpm/bin/pnpm.cjs" ]; then
  echo "skipped the real lockfiles: yarn and pnpm are not installed (scripts/setup installs them)"
  exit $((failures > 0))
fi
if ! timeout 30 npm ping --registry "$registry" > /dev/null 2>&1; then
  echo "skipped the real lockfiles: $registry is not reachable"
  exit $((failures > 0))
fi

# The name@version set each tool's lockfile names, read with node.
# packages_of <file>: the name@version lines of `kiv pm hash-string`'s output, every package of the lockfile.
packages_of() { sed -n '/^-- BEGIN SHA512/,/^-- END/{/^--/!p}' "$1"; }
set_of() { # tool, folder
  node -e '
    const fs = require("fs");
    const [tool, dir] = process.argv.slice(1);
    const set = new Set();
    if (tool === "npm") {
      const lock = JSON.parse(fs.readFileSync(dir + "/package-lock.json", "utf8"));
      for (const [key, entry] of Object.entries(lock.packages)) {
        if (!key.includes("node_modules/") || entry.link || !entry.version) continue;
        set.add((entry.name || key.slice(key.lastIndexOf("node_modules/") + 13)) + "@" + entry.version);
      }
    } else if (tool === "yarn") {
      let name = null;
      for (const line of fs.readFileSync(dir + "/yarn.lock", "utf8").split("\n")) {
        if (line && !line.startsWith(" ") && !line.startsWith("#")) {
          const first = line.replace(/:$/, "").split(", ")[0].replace(/^"|"$/g, "");
          const at = first.indexOf("@", 1);
          const range = first.slice(at + 1);
          name = range.startsWith("npm:") ? range.slice(4, range.indexOf("@", 5)) : first.slice(0, at);
        }
        const version = /^  version "?([^"]+)"?$/.exec(line);
        if (version && name) set.add(name + "@" + version[1]);
      }
    } else {
      let inPackages = false;
      for (const line of fs.readFileSync(dir + "/pnpm-lock.yaml", "utf8").split("\n")) {
        if (/^\S/.test(line)) inPackages = line === "packages:";
        const key = /^  (\S.*):$/.exec(line);
        if (inPackages && key) set.add(key[1].replace(/^'"'"'|'"'"'$/g, "").replace(/^\//, "").replace(/\(.*$/, ""));
      }
    }
    console.log([...set].sort().join("\n"));' "$1" "$2" | LC_ALL=C sort
}

project() { # folder, package.json text
  mkdir -p "$work/$1"
  printf '%s\n' "$2" > "$work/$1/package.json"
}
project express '{"name": "t", "version": "1.0.0", "dependencies": {"express": "^4.21.0"}}'
project typescript '{"name": "t", "version": "1.0.0", "devDependencies": {"typescript": "^5.6.0", "jest": "^29.7.0", "eslint": "^9.0.0"}}'
project webpack '{"name": "t", "version": "1.0.0", "dependencies": {"react": "^18.3.0", "react-dom": "^18.3.0"},
  "devDependencies": {"webpack": "^5.95.0", "webpack-cli": "^5.1.0", "babel-loader": "^9.2.0", "@babel/core": "^7.25.0",
  "@babel/preset-env": "^7.25.0", "@babel/preset-react": "^7.25.0", "jest": "^29.7.0"}}'

# Packages for other systems that the three projects name (optional dependencies of jest's file
# watcher): a lockfile lists them, an install on this system leaves them out.
other_platform="fsevents@2.3.3 fsevents@2.3.2"
export KIV_INSTALL_CACHE_DIR="$work/kiv-cache"
now() { date +%s.%N; }
for name in express typescript webpack; do
  for tool in npm yarn pnpm; do
    dir="$work/$name-$tool"
    cp -r "$work/$name" "$dir"
    case $tool in
      npm) (cd "$dir" && npm install --package-lock-only --ignore-scripts --no-audit --no-fund --cache "$work/npm-cache" > tool.log 2>&1) ;;
      yarn) (cd "$dir" && node "$tools/yarn/bin/yarn.js" install --ignore-scripts --ignore-engines --non-interactive --no-progress \
               --cache-folder "$work/yarn-cache" > tool.log 2>&1 && rm -rf node_modules) ;;
      pnpm) (cd "$dir" && node "$tools/pnpm/bin/pnpm.cjs" install --lockfile-only --ignore-scripts --store-dir "$work/pnpm-store" --cache-dir "$work/pnpm-cache" \
               > tool.log 2>&1) ;;
    esac
    if [ $? -ne 0 ]; then
      fail "$name: $tool could not write its lockfile"; tail -3 "$dir/tool.log"; continue
    fi
    set_of "$tool" "$dir" > "$dir/source.txt"
    start=$(now)
    (cd "$dir" && "$KIV" pm hash-string > migrated.raw 2> migrated.err)
    status=$?
    packages_of "$dir/migrated.raw" > "$dir/migrated.txt"
    kiv_ms=$(echo "($(now) - $start) * 1000" | bc)
    if [ "$status" -ne 0 ]; then
      fail "$name: migrating $tool's lockfile failed: $(head -3 "$dir/migrated.err")"; continue
    fi
    LC_ALL=C sort "$dir/migrated.txt" > "$dir/migrated.sorted"
    if ! diff "$dir/source.txt" "$dir/migrated.sorted" > "$dir/diff.txt"; then
      fail "$name: the set migrated from $tool's lockfile differs (< $tool, > kiv):"; head -10 "$dir/diff.txt"; continue
    fi
    # Saved as kiv.lock (and as kiv.lockb), the lockfile reads back to the same set.
    for form in text binary; do
      flag=; file=kiv.lock
      [ "$form" = binary ] && flag=--lockb && file=kiv.lockb
      rm -f "$dir/kiv.lock" "$dir/kiv.lockb"
      (cd "$dir" && "$KIV" pm migrate $flag > /dev/null 2> migrate.err) || { fail "$name: pm migrate $flag from $tool: $(cat "$dir/migrate.err")"; continue; }
      [ -f "$dir/$file" ] || { fail "$name: pm migrate $flag wrote no $file"; continue; }
      (cd "$dir" && "$KIV" pm hash-string > reread.raw 2>&1)
      packages_of "$dir/reread.raw" | LC_ALL=C sort > "$dir/reread.txt"
      cmp -s "$dir/reread.txt" "$dir/migrated.sorted" || fail "$name: $file from $tool reads back differently"
    done
    # Installed from the source lockfile alone: `kiv install --frozen-lockfile` migrates it and
    # installs exactly the versions it names. The registry still serves the tarballs, so a
    # resolution that strayed would go unnoticed without the comparison.
    rm -f "$dir/kiv.lock" "$dir/kiv.lockb"
    if ! (cd "$dir" && "$KIV" install --frozen-lockfile --ignore-scripts > install.log 2>&1); then
      fail "$name: kiv install --frozen-lockfile from $tool's lockfile failed: $(tail -3 "$dir/install.log")"; continue
    fi
    node "$KIV_TEST_DIR/installed_tree.js" "$dir" | sed -n 's/^[^ ]* \([^ ]*\)$/\1/p' | LC_ALL=C sort -u > "$dir/installed.txt"
    # Only packages for another platform (optional, recorded by every tool) may be left out.
    missing=$(LC_ALL=C comm -23 "$dir/source.txt" "$dir/installed.txt" | grep -vxF -f <(printf '%s\n' $other_platform) || true)
    extra_installed=$(LC_ALL=C comm -13 "$dir/source.txt" "$dir/installed.txt")
    if [ -n "$missing" ] || [ -n "$extra_installed" ]; then
      fail "$name: node_modules after a frozen install from $tool's lockfile differs from it: missing [$(echo $missing)], not named [$(echo $extra_installed)]"
      continue
    fi
    # A frozen install saves no lockfile.
    [ ! -e "$dir/kiv.lock" ] && [ ! -e "$dir/kiv.lockb" ] || fail "$name: the frozen install from $tool's lockfile saved a lockfile"
    rm -rf "$dir/node_modules"
    extra=
    if [ "$tool" = npm ]; then
      start=$(now)
      (cd "$dir" && npm ls --package-lock-only --all > /dev/null 2>&1)
      extra=", npm ls --package-lock-only $(printf '%.0f' "$(echo "($(now) - $start) * 1000" | bc)") ms"
    fi
    printf '%s from %s: %s packages, the same set; kiv pm hash-string %.0f ms%s\n' "$name" "$tool" "$(wc -l < "$dir/source.txt")" "$kiv_ms" "$extra"
  done
done
exit $((failures > 0))
