# Import attributes with a `type` the engine has no kind of its own for ("text", "toml"...) reach
# the module loader, which loads the file with that loader whatever its extension.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export NO_COLOR=1
failures=0

# check <name> <stdout> <entry file>
check() {
  local name=$1 want_out=$2 entry=$3
  local out status
  out=$(timeout 20 "$KIV" run "$entry" 2>"$name.err" </dev/null)
  status=$?
  if [ "$status" -ne 0 ] || [ "$out" != "$want_out" ]; then
    printf '%s: exit %s\n--- stdout:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$name" "$status" "$out" "$want_out" "$(cat "$name.err")"
    failures=$((failures + 1))
  fi
}

printf 'answer = 42\n' > settings.cfg
printf 'answer = 42\n' > data.toml

cat > as_toml.mjs <<'EOF2'
import settings from "./settings.cfg" with { type: "toml" };
console.log(settings.answer);
EOF2
check as_toml "42" as_toml.mjs

cat > as_text.ts <<'EOF2'
import raw from "./data.toml" with { type: "text" };
console.log(JSON.stringify(raw));
EOF2
check as_text '"answer = 42\n"' as_text.ts

[ "$failures" -eq 0 ]
