#!/usr/bin/env bash
# kiv create <name> runs the create-<name> package of the configured registry (here one on
# loopback) through the package runner, with the destination and flags after it; a template
# that no registry has fails with the package named, exit 1, and no destination folder made.
source "$KIV_TEST_DIR/install_lib.sh"

cat > "$work/packages.json" << 'JSON'
{
  "create-demo": {"version": "1.0.0", "bin": {"create-demo": "cli.js"},
    "files": {"cli.js": "#!/usr/bin/env node\nconst fs = require('fs');\nconst [dest, ...rest] = process.argv.slice(2);\nfs.mkdirSync(dest, {recursive: true});\nfs.writeFileSync(dest + '/made.txt', rest.join(' '));\nconsole.log('made ' + dest);\n"}},
  "@acme/create-thing": {"version": "2.0.0", "bin": {"create-thing": "cli.js"},
    "files": {"cli.js": "#!/usr/bin/env node\nrequire('fs').writeFileSync('scoped.txt', 'ok');\n"}}
}
JSON
start_registry "$work/packages.json"
export npm_config_registry="$registry/"
# The runner's cache folders go under the test's own temporary folder.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/here"
cd "$work/here"

out=$("$KIV" create demo my-app --template react < /dev/null 2>&1) || fail "kiv create demo: $out"
[[ "$out" == *"made my-app"* ]] && [ "$(cat my-app/made.txt 2>/dev/null)" = "--template react" ] || fail "create-demo's arguments: $out"
out=$("$KIV" create @acme/thing < /dev/null 2>&1) || fail "kiv create @acme/thing: $out"
[ "$(cat scoped.txt 2>/dev/null)" = ok ] || fail "the scoped create- package did not run: $out"

out=$("$KIV" create zz-missing dest < /dev/null 2>&1)
status=$?
[ "$status" -eq 1 ] && [[ "$out" == *'error: "create-zz-missing@latest" is not in this registry'* ]] || fail "a missing template: exit $status, $out"
[ ! -e dest ] || fail "a missing template made its destination"
out=$("$KIV" create 'bad name' < /dev/null 2>&1)
status=$?
[ "$status" -eq 1 ] && [[ "$out" == *'Invalid package name "create-bad name"'* ]] || fail "a template name with a space: exit $status, $out"
[ "$failures" -eq 0 ] && echo "kiv create: create- packages of the registry run with their arguments; a missing one fails naming it"
exit $((failures > 0))
