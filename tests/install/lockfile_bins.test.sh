#!/usr/bin/env bash
# Executables recorded in the lockfile: kiv.lock writes each package's "bin" (one file, one or
# several named files) or "binDir"; an install from kiv.lock or kiv.lockb links them without reading
# the package.json of packages it keeps (a package.json edited in place changes nothing); npm's
# package-lock.json bins come over on migration and the links are the ones npm makes; yarn.lock and
# pnpm-lock.yaml, which do not record them, get them from the installed packages.
source "$KIV_TEST_DIR/install_lib.sh"
cat > "$work/packages.json" <<'JSON'
{
  "one-file": {"version": "1.0.0", "bin": "cli.js", "files": {"cli.js": "#!/usr/bin/env node\nconsole.log('one-file');\n"}},
  "named": {"version": "1.0.0", "bin": {"named-cmd": "bin/run.js"}, "files": {"bin/run.js": "#!/usr/bin/env node\nconsole.log('named-cmd');\n"}},
  "multi": {"version": "2.0.0", "bin": {"m-a": "a.js", "m-b": "b.js"},
            "files": {"a.js": "#!/usr/bin/env node\nconsole.log('m-a');\n", "b.js": "#!/usr/bin/env node\nconsole.log('m-b');\n"}},
  "dir-bins": {"version": "1.0.0", "directories": {"bin": "tools"},
               "files": {"tools/d-one": "#!/usr/bin/env node\nconsole.log('d-one');\n", "tools/d-two": "#!/usr/bin/env node\nconsole.log('d-two');\n"}},
  "@scope/scoped": {"version": "1.0.0", "bin": "s.js", "files": {"s.js": "#!/usr/bin/env node\nconsole.log('scoped');\n"}},
  "plain": {"version": "1.0.0", "files": {"index.js": "module.exports = 1;\n"}}
}
JSON
start_registry "$work/packages.json"
commands="d-one d-two m-a m-b named-cmd one-file scoped"
deps='{"one-file": "1.0.0", "named": "1.0.0", "multi": "2.0.0", "dir-bins": "1.0.0", "@scope/scoped": "1.0.0", "plain": "1.0.0"}'
new_app() {
  rm -rf "$work/$1"
  mkdir -p "$work/$1"
  printf 'registry=%s/\n' "$registry" > "$work/$1/.npmrc"
  printf '{"name": "%s", "version": "1.0.0", "dependencies": %s}\n' "$1" "$deps" > "$work/$1/package.json"
}
# The names in node_modules/.bin, and each one's output.
bins_of() { (cd "$work/$1/node_modules/.bin" 2>/dev/null && ls | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'); }
check_bins() { # app, what
  local listed
  listed=$(bins_of "$1")
  [ "$listed" = "$commands" ] || fail "$2: node_modules/.bin has '$listed'"
  for command in $commands; do
    [ "$(cd "$work/$1" && "node_modules/.bin/$command" 2>&1)" = "$command" ] || fail "$2: $command does not run"
  done
}

new_app app
app="$work/app"
(cd "$app" && "$KIV" install > install.log 2>&1) || fail "install failed: $(tail -3 "$app/install.log")"
check_bins app "first install"
# A package's line without its tarball URL and digest (the local registry's, which change when it
# starts again).
entry_of() { grep -F "    \"$2\": [" "$1" | sed 's|"http://127.0.0.1:[0-9]*/[^"]*"|""|; s|, "sha512-[^"]*"\]|]|'; }
for line in '"@scope/scoped": ["@scope/scoped@1.0.0", "", { "bin": "s.js" }' '"dir-bins": ["dir-bins@1.0.0", "", { "binDir": "tools" }' \
  '"multi": ["multi@2.0.0", "", { "bin": { "m-a": "a.js", "m-b": "b.js" } }' '"named": ["named@1.0.0", "", { "bin": { "named-cmd": "bin/run.js" } }' \
  '"one-file": ["one-file@1.0.0", "", { "bin": "cli.js" }' '"plain": ["plain@1.0.0", "", {}'; do
  name=${line%%\": \[*}
  [[ "$(entry_of "$app/kiv.lock" "${name#\"}")" == "    $line]," ]] || fail "kiv.lock lacks $line: $(entry_of "$app/kiv.lock" "${name#\"}")"
done
cp "$app/kiv.lock" "$work/first.lock"
# --lockfile-only installs nothing and records the same executables, from the registry's documents.
new_app only
(cd "$work/only" && "$KIV" install --lockfile-only > install.log 2>&1) || fail "--lockfile-only failed: $(cat "$work/only/install.log")"
diff <(sed 's/"only"/"app"/' "$work/only/kiv.lock") "$work/first.lock" > /dev/null || fail "--lockfile-only records other executables"

# Kept packages are linked from kiv.lock: their package.json, edited in place, is not read.
edit_installed() { # app
  for package in one-file named multi dir-bins @scope/scoped; do
    printf '{"name": "%s", "version": "%s"}\n' "$package" "$(sed -n 's/.*"version": "\([^"]*\)".*/\1/p' "$work/$1/node_modules/$package/package.json")" \
      > "$work/$1/node_modules/$package/package.json.new"
    mv "$work/$1/node_modules/$package/package.json.new" "$work/$1/node_modules/$package/package.json"
  done
}
edit_installed app
rm -rf "$app/node_modules/.bin"
(cd "$app" && "$KIV" install > again.log 2>&1) || fail "second install failed: $(tail -3 "$app/again.log")"
check_bins app "install from kiv.lock over kept packages"
cmp -s "$app/kiv.lock" "$work/first.lock" || fail "the install from kiv.lock changed it: $(diff "$work/first.lock" "$app/kiv.lock")"
# A fresh install from kiv.lock, frozen, with the registry gone (the cache has the tarballs).
kill "$registry_pid"; wait "$registry_pid" 2>/dev/null; registry_pid=
rm -rf "$app/node_modules"
(cd "$app" && "$KIV" install --frozen-lockfile > frozen.log 2>&1) || fail "frozen install failed: $(tail -3 "$app/frozen.log")"
check_bins app "frozen install from kiv.lock"
rm -rf "$app/node_modules"
(cd "$app" && "$KIV" install --frozen-lockfile --linker=isolated > isolated.log 2>&1) || fail "isolated install failed: $(tail -3 "$app/isolated.log")"
check_bins app "isolated install from kiv.lock"
start_registry "$work/packages.json"

# npm's lockfile: its "bin" objects become the same kiv.lock entries, and the links are npm's.
if command -v npm > /dev/null; then
  new_app npm-app
  (cd "$work/npm-app" && npm install --ignore-scripts --no-audit --no-fund --cache "$work/npm-cache" > npm.log 2>&1) \
    || fail "npm install failed: $(tail -3 "$work/npm-app/npm.log")"
  # npm links "bin" alone; "directories.bin" it leaves to the publisher's tooling.
  npm_bins=$(bins_of npm-app)
  [ "$npm_bins" = "m-a m-b named-cmd one-file scoped" ] || fail "npm linked '$npm_bins'"
  # Over npm's tree (packages kept) the links are npm's, from its lockfile alone; into an empty
  # one the installed packages are read, their folder of executables too.
  (cd "$work/npm-app" && "$KIV" install > install-kept.log 2>&1) || fail "npm, kept: install from package-lock.json failed: $(tail -3 "$work/npm-app/install-kept.log")"
  [ "$(bins_of npm-app)" = "$npm_bins" ] || fail "npm, kept: kiv links '$(bins_of npm-app)', npm linked '$npm_bins'"
  for package in multi named one-file plain; do
    [ "$(entry_of "$work/npm-app/kiv.lock" "$package")" = "$(entry_of "$work/first.lock" "$package")" ] \
      || fail "npm, kept: $package is recorded as $(entry_of "$work/npm-app/kiv.lock" "$package")"
  done
  rm -rf "$work/npm-app/node_modules" "$work/npm-app/kiv.lock"
  (cd "$work/npm-app" && "$KIV" install > install-fresh.log 2>&1) || fail "npm, fresh: install from package-lock.json failed: $(tail -3 "$work/npm-app/install-fresh.log")"
  check_bins npm-app "npm, fresh"
  for package in @scope/scoped dir-bins multi named one-file plain; do
    [ "$(entry_of "$work/npm-app/kiv.lock" "$package")" = "$(entry_of "$work/first.lock" "$package")" ] \
      || fail "npm, fresh: $package is recorded as $(entry_of "$work/npm-app/kiv.lock" "$package")"
  done
  # Binary: kiv.lockb from package-lock.json links the same, also over edited kept packages.
  new_app lockb
  cp "$work/npm-app/package-lock.json" "$work/lockb/"
  (cd "$work/lockb" && "$KIV" pm migrate --lockb > migrate.log 2>&1 && rm package-lock.json) || fail "migrate --lockb failed: $(cat "$work/lockb/migrate.log")"
  (cd "$work/lockb" && "$KIV" install > install.log 2>&1) || fail "install from kiv.lockb failed: $(tail -3 "$work/lockb/install.log")"
  check_bins lockb "install from kiv.lockb"
  edit_installed lockb
  rm -rf "$work/lockb/node_modules/.bin"
  (cd "$work/lockb" && "$KIV" install > again.log 2>&1) || fail "second install from kiv.lockb failed: $(tail -3 "$work/lockb/again.log")"
  check_bins lockb "install from kiv.lockb over kept packages"
  [ -f "$work/lockb/kiv.lockb" ] && [ ! -f "$work/lockb/kiv.lock" ] || fail "kiv.lockb was not kept: $(ls "$work/lockb")"
else
  echo "npm is not installed: package-lock.json and kiv.lockb cases skipped"
fi

# yarn.lock and pnpm-lock.yaml record no executables: the ones a migration installs, and the
# ones already installed by that tool, are read from the packages and kept in kiv.lock.
tools="${KIV_NPM_LOCKFILE_TOOLS_DIR:-}/node_modules/.bin"
for tool in yarn pnpm; do
  if [ ! -x "$tools/$tool" ]; then
    echo "$tool is not set up: its case skipped"
    continue
  fi
  new_app "$tool-app"
  if [ "$tool" = yarn ]; then
    (cd "$work/$tool-app" && "$tools/yarn" install --ignore-scripts --registry "$registry/" --cache-folder "$work/yarn-cache" > tool.log 2>&1)
  else
    (cd "$work/$tool-app" && "$tools/pnpm" install --ignore-scripts --node-linker=hoisted --store-dir "$work/pnpm-store" --cache-dir "$work/pnpm-cache" > tool.log 2>&1)
  fi || { fail "$tool install failed: $(tail -3 "$work/$tool-app/tool.log")"; continue; }
  # Over the tool's own node_modules (packages kept), and into an empty one.
  for round in kept fresh; do
    [ "$round" = fresh ] && rm -rf "$work/$tool-app/node_modules" "$work/$tool-app/kiv.lock"
    (cd "$work/$tool-app" && "$KIV" install > "kiv-$round.log" 2>&1) || fail "$tool, $round: install failed: $(tail -3 "$work/$tool-app/kiv-$round.log")"
    check_bins "$tool-app" "$tool, $round"
    for package in @scope/scoped dir-bins multi named one-file plain; do
      [ "$(entry_of "$work/$tool-app/kiv.lock" "$package")" = "$(entry_of "$work/first.lock" "$package")" ] \
        || fail "$tool, $round: $package is recorded as $(entry_of "$work/$tool-app/kiv.lock" "$package")"
    done
  done
done
echo "lockfile bins: recorded, read back and linked"
exit $((failures > 0))
