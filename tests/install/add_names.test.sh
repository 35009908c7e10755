#!/usr/bin/env bash
# Names that no registry can hold, given to kiv add (as the name or an alias's target) and kivx:
# refused with the reason before any request, package.json left as it was; names npm's published
# packages use (capitals, scopes, aliases) still install. Paths ("..", ".bin", "../x") are folders,
# as npm reads them (add_specifiers.test.sh).
source "$KIV_TEST_DIR/install_lib.sh"

cat > "$work/packages.json" << 'JSON'
{
  "plain": {"version": "1.0.0"},
  "@scope/Tool": {"version": "2.0.0"}
}
JSON
start_registry "$work/packages.json"
app="$work/app"
mkdir -p "$app"
manifest='{"name": "app", "version": "1.0.0"}'
printf '%s\n' "$manifest" > "$app/package.json"
printf 'registry=%s/\n' "$registry" > "$app/.npmrc"

# Each case: what is typed | the reason printed.
cases=(
  "a b|\"a b\": name can only contain URL-friendly characters"
  "@x/../y|\"@x/../y\": name cannot start with a period"
  "@scope|\"@scope\": a scoped name must have the form @scope/name"
  "@/x|\"@/x\": scope cannot be empty"
  "café|\"café\": name can only contain URL-friendly characters"
  "node_modules|\"node_modules\": name is reserved"
  "alias@npm:bad name@1|\"bad name\": name can only contain URL-friendly characters"
  "|\"\": name length must be greater than zero"
)
for row in "${cases[@]}"; do
  typed=${row%%|*}
  reason=${row#*|}
  out=$(cd "$app" && "$KIV" add "$typed" 2>&1 < /dev/null)
  status=$?
  [ "$status" -eq 1 ] && [[ "$out" == *"error: Invalid package name $reason"* ]] || fail "kiv add '$typed': exit $status, $out"
  [ "$(cat "$app/package.json")" = "$manifest" ] || fail "kiv add '$typed' changed package.json: $(cat "$app/package.json")"
  [ ! -e "$app/node_modules" ] || fail "kiv add '$typed' made node_modules"
done
out=$(cd "$app" && "$KIV" x 'a b' 2>&1 < /dev/null)
status=$?
[ "$status" -eq 1 ] && [[ "$out" == *'error: Invalid package name "a b"'* ]] || fail "kivx 'a b': exit $status, $out"

out=$(cd "$app" && "$KIV" add plain @scope/Tool other@npm:plain@1 2>&1 < /dev/null) || fail "valid names: $out"
for folder in plain @scope/Tool other; do
  [ -f "$app/node_modules/$folder/package.json" ] || fail "valid names: node_modules/$folder missing: $out"
done
[ "$failures" -eq 0 ] && echo "add names: bad names refused before any request, valid ones installed"
exit $((failures > 0))
