# A macro module is imported whatever its file is called: only the runtime's own module "kiv" is
# read from the global `Kiv`, not a user's kiv.ts, kiv.js or folder named kiv.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p lib folder/kiv
echo 'export function version(): string { return "from kiv.ts"; }' > kiv.ts
echo 'export function which() { return "from lib/kiv.js"; }' > lib/kiv.js
echo 'export function which(): string { return "from folder/kiv/index.ts"; }' > folder/kiv/index.ts

# case name | import line | expression | printed
while IFS='|' read -r name line expr want; do
  printf '%s\nconsole.log(%s);\n' "$line" "$expr" > "$name.ts"
  check_run "$name" 0 "$want" "" "$name.ts"
done <<'EOF'
own_file|import { version } from "./kiv.ts" with { type: "macro" };|version()|from kiv.ts
own_js_file|import { which } from "./lib/kiv.js" with { type: "macro" };|which()|from lib/kiv.js
own_folder|import { which } from "./folder/kiv" with { type: "macro" };|which()|from folder/kiv/index.ts
runtime_module|import { which } from "kiv" with { type: "macro" };|typeof which("sh")|string
EOF

exit $((failures > 0))
