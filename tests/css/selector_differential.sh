#!/usr/bin/env bash
# The selector table against lightningcss; skipped (77) when node or lightningcss is missing.
set -euo pipefail
tool=${1:-${CSS_SELECTOR_PRINT:?the tool to test (set by CMake)}}
here=$(cd "$(dirname "$0")" && pwd)
modules=""
for dir in "${KIV_NPM_CSS_DIR:-}" "${KIV_NPM_ADDONS_DIR:-}"; do
  if [ -n "$dir" ] && [ -d "$dir/node_modules/lightningcss" ]; then
    modules=$dir/node_modules
    break
  fi
done
if ! command -v node >/dev/null || [ -z "$modules" ]; then
  echo "skipped: node or lightningcss (scripts/setup installs it) is missing"
  exit 77
fi
node "$here/selector_differential.mjs" "$tool" "$modules" "$here/selector_table.txt"
