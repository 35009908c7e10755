# `kiv --watch`: saving an imported asset (a file the loader does not read) runs the program again,
# as saving an imported module does.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

printf 'one' > logo.png
printf 'import logo from "./logo.png";\nconsole.log("run " + logo.slice(logo.lastIndexOf("/") + 1));\n' > main.js
"$KIV" --watch main.js > out 2> err < /dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

wait_for_lines out 1
sleep 0.3
printf 'two' > logo.png
wait_for_lines out 2
if [ "$(sed -n 1,2p out)" != "run logo.png
run logo.png" ]; then
  printf 'asset_saved:\n--- got:\n%s\n--- stderr:\n%s\n' "$(cat out)" "$(cat err)"
  failures=$((failures + 1))
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $((failures > 0))
