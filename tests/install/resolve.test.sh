#!/usr/bin/env bash
# `kiv pm resolve`: bad package.json files are refused with the package named, and real projects
# resolve to the same name@version set as npm's lockfile, resolved in the same run (npm aliases, a lone peer,
# optional packages for other platforms, overrides,
# workspaces, tarball URLs, local folders and tarballs too). The network part skips, saying why, when npm or its registry cannot be reached.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1
export KIV_INSTALL_CACHE_DIR="$work/kiv-cache"
failures=0

# project <folder> <package.json text>
project() {
  mkdir -p "$work/$1"
  printf '%s\n' "$2" > "$work/$1/package.json"
}

# refuses <folder> <text the error must contain>
refuses() {
  local out status
  out=$(cd "$work/$1" && "$KIV" pm resolve 2>&1 </dev/null)
  status=$?
  if [ "$status" -ne 1 ] || [[ "$out" != *"$2"* ]]; then
    echo "$1: exit $status (want 1), output:"
    echo "$out" | head -5
    echo "  wanted: $2"
    failures=$((failures + 1))
  fi
}

project bad-json '{"name": "t", "dependencies": {"express": "^4"'
project bad-range '{"name": "t", "dependencies": {"express": ">=abc"}}'
refuses bad-json 'package.json:1:'
refuses bad-range 'Invalid version range ">=abc" for dependency "express"'

# Local folders and tarballs that cannot be read are refused with the dependency named.
project no-folder '{"name": "t", "dependencies": {"a": "file:../no-such-folder"}}'
project empty-folder '{"name": "t", "dependencies": {"a": "file:./empty"}}'
mkdir -p "$work/empty-folder/empty"
project no-tarball '{"name": "t", "dependencies": {"b": "file:./b-1.0.0.tgz"}}'
project bad-tarball '{"name": "t", "dependencies": {"b": "file:./b-1.0.0.tgz"}}'
printf 'not a gzip stream' > "$work/bad-tarball/b-1.0.0.tgz"
refuses no-folder 'Dependency "a": the folder '"$work"'/no-such-folder does not exist'
refuses empty-folder 'Dependency "a": the folder '"$work"'/empty-folder/empty has no package.json'
refuses no-tarball 'Dependency "b": the tarball '"$work"'/no-tarball/b-1.0.0.tgz does not exist'
refuses bad-tarball 'Dependency "b": the tarball '"$work"'/bad-tarball/b-1.0.0.tgz is not a package tarball'

source "$KIV_TEST_DIR/npm_registry.sh"
npm_registry_or_exit

project missing '{"name": "t", "dependencies": {"kiv-test-no-such-package-2f7c": "^1.0.0"}}'
project no-version '{"name": "t", "dependencies": {"express": "^99.0.0"}}'
refuses missing '"kiv-test-no-such-package-2f7c@^1.0.0" is not in this registry'
refuses no-version 'No matching version found for express@^99.0.0.'

project express '{"name": "t", "version": "1.0.0", "dependencies": {"express": "^4.21.0"}}'
project typescript '{"name": "t", "version": "1.0.0", "devDependencies": {"typescript": "^5.6.0", "jest": "^29.7.0", "eslint": "^9.0.0"}}'
project webpack '{"name": "t", "version": "1.0.0", "dependencies": {"react": "^18.3.0", "react-dom": "^18.3.0"},
  "devDependencies": {"webpack": "^5.95.0", "webpack-cli": "^5.1.0", "babel-loader": "^9.2.0", "@babel/core": "^7.25.0",
  "@babel/preset-env": "^7.25.0", "@babel/preset-react": "^7.25.0", "jest": "^29.7.0"}}'
project overrides '{"name": "t", "version": "1.0.0", "dependencies": {"express": "^4.21.0", "debug": "4.3.4"},
  "overrides": {"debug": "$debug", "send": {"ms": "2.1.2"}, "qs": "6.13.0"}}'
# Keys with a version selector apply only to the ranges they meet.
project keyed-overrides '{"name": "t", "version": "1.0.0", "dependencies": {"express": "^4.21.0"},
  "overrides": {"ms@^2.1": "2.1.2", "debug@<3": {"ms": "2.1.1"}, "debug@4": {"ms": "2.0.0"}, "qs@>=7": "6.0.0"}}'
# npm aliases, a peer that nothing else asks for (react for react-dom), and optional packages
# limited to other systems and processors (esbuild's, fsevents), which npm's lockfile lists too.
project aliases-platforms '{"name": "t", "version": "1.0.0",
  "dependencies": {"my-ms": "npm:ms@2.1.3", "old-debug": "npm:debug@2.6.9", "react-dom": "^18.3.0", "esbuild": "^0.24.0"},
  "optionalDependencies": {"fsevents": "^2.3.3"}}'
project workspaces '{"name": "root", "version": "1.0.0", "workspaces": ["packages/*"], "dependencies": {"ms": "2.0.0"}}'
project workspaces/packages/a '{"name": "a", "version": "1.2.0", "dependencies": {"debug": "^4.3.0", "ms": "^2.1.0"},
  "devDependencies": {"depd": "^1.1.0"}}'
project workspaces/packages/b '{"name": "b-pkg", "version": "0.1.0", "dependencies": {"a": "^1.0.0", "express": "^4.21.0"}}'
project tarball '{"name": "t", "version": "1.0.0",
  "dependencies": {"debug": "https://registry.npmjs.org/debug/-/debug-4.3.4.tgz", "express": "^4.21.0"}}'
# Folders outside the project (npm records them, not their dependencies) and inside it (resolved
# as workspaces, with folders and tarballs of their own), and a tarball.
project local '{"name": "t", "version": "1.0.0",
  "dependencies": {"a": "file:../linked/a", "b": "file:./b-1.0.0.tgz", "e": "file:./vendor/e"}}'
project local/vendor/e '{"name": "e", "version": "0.1.0", "dependencies": {"f": "file:../f", "ms": "2.0.0"},
  "devDependencies": {"depd": "^1.1.0"}}'
project local/vendor/f '{"name": "f", "version": "3.0.0", "dependencies": {"d": "file:../../../linked/d-2.0.0.tgz"}}'
project linked/a '{"name": "a", "version": "1.1.0", "dependencies": {"ms": "^2.1.0"}, "devDependencies": {"depd": "^1.1.0"}}'
project tarballs/b/package '{"name": "b", "version": "1.0.0", "dependencies": {"debug": "^4.3.0"}}'
project tarballs/d/package '{"name": "d", "version": "2.0.0", "dependencies": {"ms": "2.0.0"}}'
tar czf "$work/local/b-1.0.0.tgz" -C "$work/tarballs/b" package
tar czf "$work/linked/d-2.0.0.tgz" -C "$work/tarballs/d" package
node_version=$(node --version)
npm_version=$(npm --version)
now() { date +%s.%N; }
kiv_time=0
npm_time=0
for name in express typescript webpack overrides keyed-overrides aliases-platforms workspaces tarball local; do
  dir="$work/$name"
  cp -r "$dir" "$dir-npm"
  start=$(now)
  (cd "$dir-npm" && npm install --package-lock-only --ignore-scripts --no-audit --no-fund --cache "$work/npm-cache" > npm.log 2>&1)
  npm_status=$?
  middle=$(now)
  (cd "$dir" && "$KIV" pm resolve --node-version="$node_version" --npm-version="$npm_version" > kiv.txt 2> kiv.err)
  kiv_status=$?
  end=$(now)
  npm_time=$(echo "$npm_time + $middle - $start" | bc)
  kiv_time=$(echo "$kiv_time + $end - $middle" | bc)
  if [ "$npm_status" -ne 0 ]; then
    echo "$name: npm failed"; tail -3 "$dir-npm/npm.log"; failures=$((failures + 1)); continue
  fi
  if [ "$kiv_status" -ne 0 ]; then
    echo "$name: kiv pm resolve failed"; head -5 "$dir/kiv.err"; failures=$((failures + 1)); continue
  fi
  node -e '
    const lock = require(process.argv[1]);
    const set = new Set();
    for (const [key, entry] of Object.entries(lock.packages || {})) {
      if (!key || entry.link || !entry.version) continue;
      const at = key.lastIndexOf("node_modules/");
      const name = at >= 0 ? key.slice(at + 13) : (entry.name || key.slice(key.lastIndexOf("/") + 1));
      set.add(name + "@" + entry.version);
    }
    console.log([...set].sort().join("\n"));' "$dir-npm/package-lock.json" | LC_ALL=C sort > "$dir/npm.txt"
  LC_ALL=C sort "$dir/kiv.txt" > "$dir/kiv.sorted"
  if ! diff "$dir/npm.txt" "$dir/kiv.sorted" > "$dir/diff.txt"; then
    echo "$name: the resolved set differs from npm's (< npm, > kiv):"
    head -20 "$dir/diff.txt"
    failures=$((failures + 1))
  else
    echo "$name: $(wc -l < "$dir/kiv.sorted") packages, the same as npm"
  fi
done
# A second resolution within the documents' freshness asks the registry nothing.
again=$(cd "$work/express" && KIV_INSTALL_VERBOSE=1 "$KIV" pm resolve 2>&1 > /dev/null)
if ! [[ "$again" =~ ": 0 registry requests, "[1-9][0-9]*" documents from the disk cache" ]]; then
  echo "express again: $again (wanted every document from the disk cache)"
  failures=$((failures + 1))
fi
printf 'wall time of the nine resolutions, empty caches: kiv %.2f s, npm --package-lock-only %.2f s\n' "$kiv_time" "$npm_time"
exit $((failures > 0))
