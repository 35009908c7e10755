# Kiv.color in every output form against lightningcss (run under node), and its argument errors.
set -u
lightning="${KIV_NPM_ADDONS_DIR:-}/node_modules"
if ! command -v node >/dev/null || [ ! -d "$lightning/lightningcss" ]; then
  echo "skipped: node and the npm addons folder (scripts/setup) are needed"
  exit 0
fi
cd "$KIV_TEST_DIR/script" || exit 1
"$KIV" kiv_color_cases.js | node kiv_color_reference.js "$lightning" || exit 1
diff -u kiv_color_arguments.out <("$KIV" kiv_color_arguments.js 2>&1)
status=$?
# "ansi" follows the terminal's colour depth, which FORCE_COLOR sets.
for depth in 0 1 2 3; do
  FORCE_COLOR=$depth "$KIV" -e 'console.log(JSON.stringify(Kiv.color("red", "ansi")))'
done | diff -u - <(printf '%s\n' '""' '"\u001b[38;5;9m"' '"\u001b[38;5;196m"' '"\u001b[38;2;255;0;0m"') || status=1
exit $status
