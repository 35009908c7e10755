#!/usr/bin/env bash
# kiv pm pack against npm pack: the same files for projects with ignore files, "files" lists,
# bin targets and always-kept names, and for three published packages; the archive unpacks to the
# same bytes with the fixed entry time; bad manifests give their errors.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_COLOR=1
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
if ! command -v npm > /dev/null; then
  echo "skipped: npm is not installed"
  exit 0
fi
export npm_config_cache="$work/npm-cache"

npm_list() { (cd "$1" && npm pack --dry-run --json --ignore-scripts 2> /dev/null) | python3 -c 'import json,sys; [print(f["path"]) for f in json.load(sys.stdin)[0]["files"]]' | LC_ALL=C sort; }
kiv_list() { (cd "$1" && "$KIV" pm pack --dry-run --ignore-scripts 2> /dev/null) | sed -n 's/^packed [^ ]* //p' | LC_ALL=C sort; }
compare() {
  local dir=$1 what=$2
  npm_list "$dir" > "$work/npm.list"
  kiv_list "$dir" > "$work/kiv.list"
  if ! cmp -s "$work/npm.list" "$work/kiv.list"; then
    fail "$what: the packed files differ from npm's: $(diff "$work/npm.list" "$work/kiv.list" | grep '^[<>]' | head -8 | tr '\n' ' ')"
  fi
}

# A project with ignore files at two levels, names npm always leaves out or keeps, a bin folder.
p="$work/p"
mkdir -p "$p"/{lib/sub,lib/skip,test,node_modules/x,.git,bin,docs}
for f in lib/a.js lib/sub/b.js lib/sub/c.map lib/skip/s.js test/t.js node_modules/x/i.js .git/HEAD bin/cli.js docs/guide.md \
  README.md LICENSE CHANGELOG.md debug.log .npmrc .DS_Store x.orig ._x yarn.lock package-lock.json .env; do
  echo "$f" > "$p/$f"
done
printf 'test/\n*.log\n' > "$p/.npmignore"
printf '*.map\n!keep.map\n' > "$p/lib/sub/.npmignore"
printf 'skip\n' > "$p/lib/.gitignore"
printf '{"name": "@acme/tool", "version": "1.2.0", "main": "lib/a.js", "bin": {"tool": "bin/cli.js"}}\n' > "$p/package.json"
compare "$p" "ignore files"

# "files" decides; nested ignore files still apply, the root one does not; README and LICENSE stay.
printf '{"name": "tool", "version": "1.0.0", "main": "index.js", "files": ["lib", "!lib/sub/b.js", "docs/*.md"], "bin": "bin/cli.js"}\n' > "$p/package.json"
echo i > "$p/index.js"
compare "$p" "files list"
printf '{"name": "tool", "version": "1.0.0", "files": [""]}\n' > "$p/package.json"
compare "$p" "files list of the whole folder"

# A file "files" names by its path is packed over later "!" patterns, ignore files below the top
# and the default leftovers (yargs names "browser.d.ts", then "!*.d.ts"); never-packed names and a
# folder an ignore file leaves out still keep it out.
n="$work/named"
mkdir -p "$n"/lib/sub "$n"/lib/skip
for f in a.d.ts b.d.ts lib/x.d.ts lib/y.d.ts lib/x.js lib/.DS_Store lib/x.orig lib/sub/z.d.ts lib/skip/s.js; do
  echo "$f" > "$n/$f"
done
printf 'x.d.ts\nskip\n' > "$n/lib/.npmignore"
for files in '"a.d.ts", "lib", "!*.d.ts", "!**/*.d.ts"' '"./a.d.ts", "/b.d.ts", "!*.d.ts"' '"a.d.ts", "!a.d.ts"' \
    '"lib/x.js", "lib/.DS_Store", "lib/x.orig", "!lib"' '"lib/sub/z.d.ts", "!lib/**"' '"lib", "lib/x.d.ts", "lib/skip/s.js"'; do
  printf '{"name": "named", "version": "1.0.0", "files": [%s]}\n' "$files" > "$n/package.json"
  compare "$n" "files list [$files]"
done

# The names npm leaves out or keeps by default, at the top and below it, with and without "files"
# (kiv.lock at the top is this tool's own lockfile and is never packed, so it is not compared).
d="$work/defaults"
for f in .git/HEAD .svn/x .hg/x CVS/x .DS_Store ._x x.orig .a.swp npm-debug.log .npmrc .npmignore .gitignore .lock-wscript \
  .wafpickle-1 archived-packages/x config.gypi build/config.gypi yarn.lock package-lock.json pnpm-lock.yaml npm-shrinkwrap.json \
  node_modules/m/x CHANGELOG.md HISTORY.md; do
  for at in "" sub/; do
    mkdir -p "$(dirname "$d/$at$f")" && echo x > "$d/$at$f"
  done
done
echo x > "$d/sub/kiv.lock"
printf '{"name": "c", "version": "1.0.0", "files": [""]}\n' > "$d/package.json"
compare "$d" "default names under a files list"
rm "$d"/.npmignore "$d"/.gitignore "$d"/sub/.npmignore "$d"/sub/.gitignore
printf '{"name": "c", "version": "1.0.0"}\n' > "$d/package.json"
compare "$d" "default names"

# Published packages, as npm unpacks them.
for spec in express@4.21.2 semver@7.6.3 debug@4.3.7; do
  (cd "$work" && npm pack "$spec" --silent > /dev/null 2>&1) || { echo "skipped $spec: the registry is not reachable"; continue; }
  tgz=$(ls "$work"/${spec%@*}-*.tgz | head -1)
  dir="$work/real-${spec%@*}"
  mkdir -p "$dir" && tar xzf "$tgz" -C "$dir" --strip-components=1
  compare "$dir" "$spec"
done

# The archive: package.json first, every entry under package/ at the fixed time, the bytes npm packs.
real="$work/real-semver"
if [ -d "$real" ]; then
  out=$(cd "$real" && "$KIV" pm pack --ignore-scripts 2>&1) || fail "kiv pm pack failed: $out"
  [[ "$out" == *"Shasum: "* && "$out" == *"Integrity: sha512-"*"[...]"* && "$out" == *"Total files: "* ]] || fail "no summary: $out"
  first=$(tar tzf "$real"/semver-7.6.3.tgz | head -1)
  [ "$first" = "package/package.json" ] || fail "the first entry is $first"
  times=$(tar tzvf "$real"/semver-7.6.3.tgz | awk '{print $4" "$5}' | sort -u)
  [ "$times" = "1985-10-26 08:15" ] || fail "entry times: $times"
  mkdir -p "$work/ours" "$work/theirs"
  tar xzf "$real"/semver-7.6.3.tgz -C "$work/ours"
  tar xzf "$work"/semver-7.6.3.tgz -C "$work/theirs"
  diff -r "$work/ours" "$work/theirs" > /dev/null || fail "the packed bytes differ from npm's archive"
  [ -x "$work/ours/package/bin/semver.js" ] || fail "the bin target is not executable"
fi

# Bad manifests.
bad="$work/bad"
mkdir -p "$bad"
check_error() {
  printf '%s\n' "$1" > "$bad/package.json"
  out=$(cd "$bad" && "$KIV" pm pack 2>&1)
  status=$?
  [ "$status" -eq 1 ] && [[ "$out" == *"$2"* ]] || fail "package.json $1: exit $status, $out"
}
check_error '{"name": "x"}' 'package.json must have `name` and `version` fields'
check_error '{"name": "", "version": "1.0.0"}' 'package.json `name` and `version` fields must be non-empty strings'
check_error '{"name": "a/../b", "version": "1.0.0"}' 'must be non-empty strings'
check_error '{"name": "x", "version": "1.0.0/.."}' 'must be non-empty strings'
check_error '{"name": "x", "version": "1.0.0", "files": []}' 'expected `files` to be an array of string values'
check_error '{"name": "x", "version": "1.0.0", "files": [1]}' 'expected `files` to be an array of string values'
check_error '{"name": "x", "version": "1.0.0", "dependencies": {"y": "workspace:*"}}' 'Failed to resolve workspace version for "y"'
# Ranges of several groups, in another order than the groups are read: each is replaced in place
# (an edit used to shift the places of those after it, leaving "workspace"2.5.0"-like text).
printf '%s\n' '{"name": "x", "version": "1.0.0", "peerDependencies": {"p": "workspace:^2.0.0"},' \
  '"optionalDependencies": {"o": "workspace:1.5.0"}, "dependencies": {"d": "workspace:~3.1.0"},' \
  '"devDependencies": {"v": "workspace:>=4"}}' > "$bad/package.json"
(cd "$bad" && "$KIV" pm pack --quiet >/dev/null 2>&1) || fail "pack of workspace ranges"
packed=$(tar -xzOf "$bad/x-1.0.0.tgz" package/package.json 2>/dev/null)
got=$(printf '%s' "$packed" | "$KIV" -e 'const m = JSON.parse(require("fs").readFileSync(0, "utf8")); console.log(m.peerDependencies.p, m.optionalDependencies.o, m.dependencies.d, m.devDependencies.v)' 2>&1)
[ "$got" = "^2.0.0 1.5.0 ~3.1.0 >=4" ] || fail "workspace ranges in the archive: $got ($packed)"
rm -f "$bad/x-1.0.0.tgz"
printf '{"name": "x", "version": "1.0.0"}\n' > "$bad/package.json"
out=$(cd "$bad" && "$KIV" pm pack --gzip-level 10 2>&1)
[[ "$out" == *"compression level must be between 0 and 9, received 10"* ]] || fail "--gzip-level 10: $out"
out=$(cd "$bad" && "$KIV" pm pack --dry-run --destinaton out 2>&1)
status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"error: unknown option: --destinaton"* ]] || fail "a mistyped flag: exit $status, $out"
out=$(cd "$bad" && "$KIV" pm pack --dry-run 2>&1)
[[ "$out" != *"Shasum"* && "$out" == *"x-1.0.0.tgz"* ]] && [ ! -e "$bad/x-1.0.0.tgz" ] || fail "a dry run: $out"

# Scripts: prepack may change the version that names the archive; postpack runs after it.
s="$work/scripts"
mkdir -p "$s"
printf '{"name": "s", "version": "1.0.0", "scripts": {"prepack": "sed -i s/1.0.0/1.0.1/ package.json", "postpack": "touch post.done"}}\n' > "$s/package.json"
(cd "$s" && "$KIV" pm pack > pack.log 2>&1) || fail "pack with scripts failed: $(tail -3 "$s/pack.log")"
[ -f "$s/s-1.0.1.tgz" ] || fail "prepack's version did not name the archive: $(ls "$s")"
[ -f "$s/post.done" ] || fail "postpack did not run"
echo "pm pack: file lists equal npm pack's"
exit $((failures > 0))
