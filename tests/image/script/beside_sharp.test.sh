# Kiv.Image beside npm's sharp (libvips) under node: the same operations on the same fixtures give
# images of the same size whose pixels agree within a loose PSNR.
set -u
packages=${KIV_NPM_ADDONS_DIR:-}/node_modules
if [ ! -d "$packages/sharp" ] || ! command -v node >/dev/null; then
  echo "skipped: sharp or node is not installed (run scripts/setup)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$KIV_TEST_DIR"/beside_sharp/* "$work/"
mkdir "$work/fixtures" "$work/out"
cp "$KIV_TEST_DIR"/fixtures/* "$work/fixtures/"
ln -s "$packages" "$work/node_modules"
mkdir "$work/cases" && mv "$work"/*.cjs "$work"/*.mjs "$work/cases/"
"$KIV" "$work/cases/kiv_outputs.mjs" "$work/out" </dev/null || exit 1
NODE_PATH="$packages" node "$work/cases/compare.cjs" "$work/out" </dev/null
