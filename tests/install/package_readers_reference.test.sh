#!/usr/bin/env bash
# The testing module's iniInternals.parse and hostedGitInfo.parseUrl beside npm's own ini and
# hosted-git-info (the copies npm carries), run under node on the same texts.
set -u
npm_dir=$(dirname "$(dirname "$(readlink -f "$(command -v npm 2>/dev/null || echo /nonexistent)")")")
if ! command -v node > /dev/null || [ ! -d "$npm_dir/node_modules/ini" ] || [ ! -d "$npm_dir/node_modules/hosted-git-info" ]; then
  echo "skipped: npm's ini and hosted-git-info are not here"
  exit 0
fi
script="$KIV_TEST_DIR/script/package_readers.js"
diff -u <(node "$script" "$npm_dir" 2>&1) <(KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 "$KIV" "$script" 2>&1) \
  && echo "iniInternals.parse and hostedGitInfo.parseUrl: as npm's ini and hosted-git-info on $(grep -c '^  "' "$script") texts"
