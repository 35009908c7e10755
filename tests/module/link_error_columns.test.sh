# A link error's column counts UTF-16 units, as the engine's columns do, whatever the characters
# before the failing name; a specifier with non-ASCII characters is found too. The place is the one
# in the authored file where the printed code differs (types dropped, statements split).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

echo 'export const yes = 1;' > a.mjs
echo 'export const yes = 1;' > ü.mjs
cat > probe.mjs <<'EOF2'
for (const file of process.argv.slice(2)) {
  try {
    await import("./" + file);
    console.log(file, "loaded");
  } catch (e) {
    console.log(file, e.sourceURL?.slice(import.meta.dir.length + 1), `${e.line}:${e.column}`);
  }
}
EOF2

# importing file | contents | expected line of the probe
cases=(
"ascii.mjs|import { yes as y, nope } from \"./a.mjs\";|ascii.mjs ascii.mjs 1:20"
"two_byte.mjs|import { yes as é, nope } from \"./a.mjs\";|two_byte.mjs two_byte.mjs 1:20"
"astral.mjs|import { yes as 𐐀, nope } from \"./a.mjs\";|astral.mjs astral.mjs 1:21"
"specifier.mjs|import { nope } from \"./ü.mjs\";|specifier.mjs specifier.mjs 1:10"
"one_line.mjs|const s = \"😀\"; import { nope } from \"./a.mjs\";|one_line.mjs one_line.mjs 1:26"
"types_first.ts|import { yes } from \"./a.mjs\";
type A = {
  x: number;
};
import { nope } from \"./a.mjs\";
console.log(yes, nope);|types_first.ts types_first.ts 5:10"
)
files=()
want=""
for row in "${cases[@]}"; do
  file=${row%%|*}
  line=${row##*|}
  contents=${row#*|}
  contents=${contents%|*}
  printf '%s\n' "$contents" > "$file"
  files+=("$file")
  want+="$line"$'\n'
done
check_kiv columns 0 "${want%$'\n'}" "" probe.mjs "${files[@]}"

# Uncaught, the stack names the authored line once (not mapped a second time).
check_run uncaught_types_first 1 "" "types_first.ts:5" types_first.ts

exit $((failures > 0))
