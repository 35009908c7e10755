# HTMLRewriter beside html-rewriter-wasm (lol-html compiled to WebAssembly) under node: the same
# documents and handlers, whole and cut at every byte; outputs and handler logs must be identical,
# or the case names the difference and why.
set -euo pipefail
: "${KIV:?run this through ctest}"
reference=${KIV_NPM_HTML_DIR:-}/node_modules/html-rewriter-wasm/dist/html_rewriter.js
if [ ! -f "$reference" ] || ! command -v node >/dev/null; then
  echo "html-rewriter-wasm or node is missing (scripts/setup installs them)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node "$KIV_TEST_DIR/rewriter_differential.mjs" "$reference" >"$work/reference.jsonl"
"$KIV" "$KIV_TEST_DIR/rewriter_differential.mjs" >"$work/kiv.jsonl"
python3 - "$work/reference.jsonl" "$work/kiv.jsonl" <<'PY'
import json, sys
reference = [json.loads(line) for line in open(sys.argv[1])]
ours = [json.loads(line) for line in open(sys.argv[2])]
if len(reference) != len(ours):
    sys.exit(f"case count differs: reference {len(reference)}, kiv {len(ours)}")
failures = 0
print(f"{'case':60} {'whole':6} {'cut':6} note")
for theirs, mine in zip(reference, ours):
    known = mine.get("knownDifference") or {}
    allowed = set(known.get("fields", []))
    differing = [field for field in ("output", "log", "cut", "cutLog") if theirs[field] != mine[field]]
    whole = "same" if not {"output", "log"} & set(differing) else "differs"
    cut = "same" if not {"cut", "cutLog"} & set(differing) else "differs"
    note = known.get("why", "") if differing else ""
    print(f"{mine['name'][:60]:60} {whole:6} {cut:6} {note}")
    unexplained = [field for field in differing if field not in allowed]
    for field in unexplained:
        failures += 1
        print(f"  {field}:\n    reference {json.dumps(theirs[field], ensure_ascii=False)[:600]}\n    kiv       {json.dumps(mine[field], ensure_ascii=False)[:600]}")
    if allowed and not differing:
        failures += 1
        print("  the named difference no longer shows: drop it from the case")
sys.exit(1 if failures else 0)
PY
