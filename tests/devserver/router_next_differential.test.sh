# The framework router's URL precedence against Next.js's own: generated route sets of static,
# dynamic, catch-all and optional catch-all segments, sorted and matched by Next.js under node, and
# the same files scanned and matched by FrameworkFileSystemRouter under kiv.
set -u
modules=${KIV_NPM_NEXT_DIR:-}/node_modules
if ! command -v node >/dev/null || [ ! -d "$modules/next" ]; then
  echo "skipped: node or next (scripts/setup installs it) is missing"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for seed in 777 4242; do
  NODE_PATH=$modules node "$KIV_TEST_DIR/next_differential/next_routes.js" "$work/cases-$seed.json" "$seed" 1500 || exit 1
  KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 "$KIV" "$KIV_TEST_DIR/next_differential/kiv_routes.js" "$work/cases-$seed.json" </dev/null || status=1
done
exit $status
