#!/usr/bin/env bash
# kiv pm untrusted / trust / default-trusted against a local registry: an install blocks the
# scripts of untrusted packages; trust runs the chosen ones (deeper packages first), records them
# in package.json and kiv.lock, and reports the rest as blocked; the error reports.
source "$KIV_TEST_DIR/install_lib.sh"
cat > "$work/packages.json" <<'JSON'
{
  "deep": {"version": "1.0.0", "scripts": {"postinstall": "echo deep >> \"$INIT_CWD/order\""}},
  "top": {"version": "1.0.0", "dependencies": {"deep": "1.0.0"}, "scripts": {"postinstall": "echo top >> \"$INIT_CWD/order\""}},
  "other": {"version": "1.0.0", "scripts": {"install": "echo other >> \"$INIT_CWD/order\""}},
  "quiet": {"version": "1.0.0"}
}
JSON
start_registry "$work/packages.json"
app="$work/app"
mkdir -p "$app"
printf 'registry=%s/\n' "$registry" > "$app/.npmrc"
printf '{"name": "app", "dependencies": {"top": "1.0.0", "other": "1.0.0", "quiet": "1.0.0"}}\n' > "$app/package.json"
(cd "$app" && "$KIV" install > install.log 2>&1) || fail "install failed: $(tail -3 "$app/install.log")"
[ ! -e "$app/order" ] || fail "an untrusted script ran during the install"

out=$(cd "$app" && "$KIV" pm untrusted 2>/dev/null)
for name in deep top other; do
  [[ "$out" == *"./node_modules/$name @1.0.0"* ]] || fail "untrusted does not list $name: $out"
done
[[ "$out" != *"quiet"* ]] || fail "a package without scripts is listed"

out=$(cd "$app" && "$KIV" pm trust top deep 2>/dev/null) || fail "trust failed: $out"
[ "$(cat "$app/order" 2>/dev/null | tr '\n' ' ')" = "deep top " ] || fail "the scripts ran as: $(cat "$app/order" 2>/dev/null)"
[[ "$out" == *" 2 scripts ran across 2 packages "* && "$out" == *" 1 package with blocked scripts"* ]] || fail "the report: $out"
[ "$("$KIV" -e 'console.log(JSON.stringify(require(process.argv[1]).trustedDependencies))' "$app/package.json")" = '["deep","top"]' ] \
  || fail "package.json: $(cat "$app/package.json")"
grep -q '"trustedDependencies": \[' "$app/kiv.lock" || fail "kiv.lock records no trusted names"

out=$(cd "$app" && "$KIV" pm trust top 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"0 scripts ran. The following packages are already trusted"*" - top"* ]] || fail "trusting again: $status $out"
out=$(cd "$app" && "$KIV" pm trust 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *"expected package names(s) or --all"* ]] || fail "trust without names: $status $out"
out=$(cd "$app" && "$KIV" pm trust --all 2>/dev/null) || fail "trust --all failed"
[[ "$out" == *" 1 script ran across 1 package "* ]] || fail "trust --all report: $out"
[ "$(tail -1 "$app/order")" = "other" ] || fail "--all did not run other"
out=$("$KIV" pm default-trusted 2>&1)
[[ "$out" == "Default trusted dependencies ("*"):"* && "$out" == *" - esbuild"* ]] || fail "default-trusted: $out"
echo "kiv pm trust: blocked scripts listed, run in order and recorded"
exit $((failures > 0))
