# Server.reload() of a framework app (framework_reload/reload.js): a new app root, a new fetch
# handler that keeps the app, and pages added and deleted while the server runs.
set -u
react=${KIV_NPM_NEXT_DIR:-}/node_modules
[ -d "$react/react-dom" ] || { echo "skipped: react-dom is missing (run scripts/setup)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$react" "$work/node_modules"
mkdir -p "$work/first/pages" "$work/second/pages"
echo 'export default function Home() { return <h1>first home</h1>; }' >"$work/first/pages/index.tsx"
echo 'export default function Only() { return <h1>only in first</h1>; }' >"$work/first/pages/only-first.tsx"
echo 'export default function Home() { return <h1>second home</h1>; }' >"$work/second/pages/index.tsx"
expected='/ 200 first home
/only-first 200 only in first
same port: true
/ 200 second home
/only-first 404 404 Not Found
/ 200 second home
/only-first 404 from the new handler
/added 200 added page
/added 404 from the new handler'
cd "$work"
actual=$(timeout 60 "$KIV" "$KIV_TEST_DIR/framework_reload/reload.js" "$work" 2>"$work/log" </dev/null)
if [ "$actual" != "$expected" ]; then
  echo "FAIL: the reloaded server answered:"; echo "$actual"; echo "log:"; tail -n 30 "$work/log"
  exit 1
fi
echo "reloaded: new app root, new fetch handler with the app kept, page added and deleted"
