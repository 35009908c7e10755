#!/usr/bin/env bash
# The rule tables and the framework sheets against lightningcss; skipped (77) when node or the npm
# folder scripts/setup installs is missing.
set -euo pipefail
tool=${1:-${CSS_SHEET_PRINT:?the tool to test (set by CMake)}}
here=$(cd "$(dirname "$0")" && pwd)
modules=${KIV_NPM_CSS_DIR:-}/node_modules
if ! command -v node >/dev/null || [ ! -d "$modules/lightningcss" ]; then
  echo "skipped: node or lightningcss (scripts/setup installs it) is missing"
  exit 77
fi
node "$here/rule_differential.mjs" "$tool" "$modules"
node "$here/sheet_round_trip.mjs" "$tool" "$modules"
