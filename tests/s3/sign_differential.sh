#!/bin/bash
# The request table signed by our signer ($1) and by @smithy/signature-v4 under node: the URLs and
# Authorization values are the same, row by row. Skipped (77) without node or the npm folder.
set -euo pipefail
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null || [ ! -d "${KIV_NPM_S3_DIR:-}/node_modules/@smithy/signature-v4" ]; then
  echo "skipped: node or the npm packages of tests/s3/npm-s3.txt are missing (run scripts/setup)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" <"$here/sign_cases.txt" | cut -f1,2 >"$work/ours"
node "$here/sign_reference.mjs" "$here/sign_cases.txt" >"$work/reference"
rows=$(grep -vc '^#' "$here/sign_cases.txt")
[ "$(wc -l <"$work/reference")" -eq "$rows" ] || { echo "the reference signed $(wc -l <"$work/reference") of $rows rows"; exit 1; }
diff -u "$work/reference" "$work/ours"
echo "$rows rows signed alike"
