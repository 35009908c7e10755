# Import attributes with a `type` the engine has no kind of its own for ("text", "toml"...) reach
# the module loader, which loads the file with that loader whatever its extension.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=20

printf 'answer = 42\n' > settings.cfg
printf 'answer = 42\n' > data.toml

cat > as_toml.mjs <<'EOF2'
import settings from "./settings.cfg" with { type: "toml" };
console.log(settings.answer);
EOF2
check_run as_toml 0 "42" "" as_toml.mjs

cat > as_text.ts <<'EOF2'
import raw from "./data.toml" with { type: "text" };
console.log(JSON.stringify(raw));
EOF2
check_run as_text 0 '"answer = 42\n"' "" as_text.ts

[ "$failures" -eq 0 ]
