# Every CommonMark example through Kiv.markdown.html (extensions off) and through Debian's cmark:
# wherever cmark renders an example as the suite expects, ours must render it the same.
set -u
fixture="$KIV_FIXTURES_DIR/commonmark/spec.json"
if ! command -v cmark >/dev/null; then
  echo "cmark is missing (scripts/setup installs it)"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
off='{ tables: false, strikethrough: false, tasklists: false }'
"$KIV" -e "
const examples = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));
const ours = examples.map(e => Kiv.markdown.html(e.markdown, $off));
require('fs').writeFileSync(process.argv[2], JSON.stringify(ours));
" "$fixture" "$work/ours.json" || exit 1
python3 - "$fixture" "$work/ours.json" <<'PY'
import json, subprocess, sys
examples = json.load(open(sys.argv[1]))
ours = json.load(open(sys.argv[2]))
same = cmark_right = ours_right = 0
faults = []
for e, mine in zip(examples, ours):
    theirs = subprocess.run(["cmark", "--unsafe"], input=e["markdown"].encode(), capture_output=True).stdout.decode("utf-8", "replace")
    same += mine == theirs
    cmark_right += theirs == e["html"]
    ours_right += mine == e["html"]
    if theirs == e["html"] and mine != theirs:
        faults.append(e["example"])
print(f"{len(examples)} examples: ours match the suite on {ours_right}, cmark on {cmark_right}; ours and cmark agree on {same}")
if faults:
    print("differ from cmark where cmark is right:", faults)
sys.exit(1 if faults or ours_right != len(examples) else 0)
PY
