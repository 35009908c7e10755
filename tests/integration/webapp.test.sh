# A small web app (fixtures/webapp: a React front end with a style sheet and a page, an API of one
# Web handler over PostgreSQL, Redis and S3, a node:test suite, package scripts) taken through its
# workflow from a fresh copy and a clean HOME, once with kiv's tools and once with the usual ones
# (npm, node --test, esbuild and vite, node): the installed trees, the suites' counts, the scripts'
# output, the rendered pages (headless Chromium) and the API's answers and rows must be the same.
# PostgreSQL (postgres_server_lib.sh), Redis and an S3 server (moto or s3rver) run on free loopback
# ports for the run.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
for tool in node npm redis-server redis-cli curl; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (run scripts/setup)"; exit 77; }
done
webview=${KIV_NPM_WEBVIEW_DIR:-}/node_modules
[ -d "$webview/puppeteer-core" ] && [ -x /usr/bin/chromium ] || { echo "skipped: chromium or puppeteer-core is missing (run scripts/setup)"; exit 77; }
# Both installs need the registry; a machine without it has nothing to compare.
timeout 60 npm ping >/dev/null 2>&1 || { echo "skipped: the npm registry is not reachable"; exit 77; }
source "$KIV_TEST_DIR/webapp/steps.sh"
webapp_start_services

npm_cache="${XDG_CACHE_HOME:-$HOME/.cache}/kiv/npm-reference-cache"
mkdir -p "$npm_cache" 2>/dev/null || npm_cache="$work/npm-cache"
export HOME=$work/home npm_config_update_notifier=false
mkdir -p "$HOME"
cp -r "$KIV_TEST_DIR/fixtures/webapp" "$work/kiv"
cp -r "$KIV_TEST_DIR/fixtures/webapp" "$work/node"
# step <name> <kiv function> <node function>: runs both, each in its own copy; output in <name>.kiv/.node
step() {
  local name=$1 side function
  for side in kiv node; do
    function=$2
    [ "$side" = node ] && function=$3
    (cd "$work/$side" && "$function") >"$work/$name.$side" 2>&1 </dev/null
    echo $? >"$work/$name.$side.status"
  done
  for side in kiv node; do
    [ "$(cat "$work/$name.$side.status")" = 0 ] && continue
    fail "$name: the $side side failed"; tail -n 15 "$work/$name.$side"
    return 1
  done
}
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
same() { # what, file, file
  diff -u "$2" "$3" >"$work/diff" && return 0
  fail "$1 differ (--- kiv, +++ node):"; head -n 30 "$work/diff"
  return 1
}

# 1. The packages, from the registry: the same folders and versions.
if step install install_kiv install_node; then
  same "the installed trees" <(node "$KIV_TEST_DIR/../install/installed_tree.js" "$work/kiv") \
    <(node "$KIV_TEST_DIR/../install/installed_tree.js" "$work/node") \
    && echo "install: $(ls "$work/kiv/node_modules" | wc -l) top-level folders, the same as npm's"
fi
# The usual tools run from npm's tree; kiv's tools need only their own.
[ -d "$work/node/node_modules" ] || { echo "npm's install failed: nothing more to compare"; exit 1; }

# 2. The suite: every test passes under both runners.
if step test test_kiv test_node; then
  kiv_passed=$(sed -n 's/^ *\([0-9]*\) pass$/\1/p' "$work/test.kiv")
  node_passed=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$work/test.node")
  [ -n "$kiv_passed" ] && [ "$kiv_passed" = "$node_passed" ] && echo "test: $kiv_passed passed under both" \
    || fail "test: $kiv_passed passed under kiv test, $node_passed under node --test"
fi

# 3. Package scripts through the shell: their output, arguments and npm's variables, and vite's
# build from node_modules/.bin (its output files named by their hashes).
step script script_kiv script_node && same "the script's outputs" "$work/script.kiv" "$work/script.node" && echo "run: the same output"

# 4. The front end built three ways renders the same pixels.
step build build_kiv build_esbuild && (cd "$work/node" && build_vite) >"$work/build.vite" 2>&1 \
  || { fail "vite build failed"; tail -n 15 "$work/build.vite"; }
if [ -f "$work/kiv/dist-kiv/index.html" ]; then
  timeout 180 node "$KIV_TEST_DIR/webapp/screenshot.mjs" "$webview" "$work/kiv/dist-kiv" "$work/node/dist-esbuild" "$work/node/dist-vite" \
    >"$work/screens" 2>&1 || { fail "the pages could not be rendered"; cat "$work/screens"; }
  shots=$(sed 's/^[^:]*: //' "$work/screens" | sort -u)
  if [ "$(wc -l <<<"$shots")" = 1 ] && [[ $shots == "Notes milk bread tea | sha256:"* ]]; then
    echo "build: kiv's, esbuild's and vite's pages render the same ($shots)"
  else
    fail "the built pages render differently:"; cat "$work/screens"
  fi
fi

# 5. The development server with a hot update seen in Chromium: vite's; kiv has none yet.
cd "$work/node" || exit 1
if dev_node >"$work/dev.node" 2>&1; then
  hot_update >>"$work/dev.node" 2>&1
  kill "${servers[-1]}" 2>/dev/null
fi
grep -qx "hot update: Notes -> Notes, updated" "$work/dev.node" && echo "dev: vite's page showed the new title" \
  || { fail "vite's development server: no hot update seen"; tail -n 15 "$work/dev.node"; }
cd "$work" || exit 1
echo "known gap: kiv has no development server for an HTML entry (\`kiv ./index.html\` says: $(cd "$work/kiv" && timeout 20 "$KIV" ./index.html 2>&1 </dev/null | head -n 1))"

# 6. The API compiled by kiv, run from a clean HOME, against node's: the same answers and rows. Node's
# source (pg, ioredis and the AWS SDK) is also run by kiv, the usual clients on kiv's built-ins.
if (cd "$work/kiv" && compile_kiv) >"$work/compile" 2>&1; then
  mkdir -p "$work/clean-home"
  webapp_serve kiv_pid kiv_port env -i HOME="$work/clean-home" PATH=/usr/bin:/bin "${services[@]}" APP_PREFIX=kiv \
    STATIC_DIR="$work/kiv/dist-kiv" "$work/kiv/app" || fail "the compiled API did not start"
else
  fail "kiv build --compile failed"; tail -n 15 "$work/compile"
fi
webapp_serve node_pid node_port env "${services[@]}" APP_PREFIX=node STATIC_DIR="$work/kiv/dist-kiv" \
  node "$work/node/api/serve_node.js" || fail "node's API did not start"
webapp_serve mixed_pid mixed_port env "${services[@]}" APP_PREFIX=mixed STATIC_DIR="$work/kiv/dist-kiv" \
  "$KIV" "$work/node/api/serve_node.js" || fail "node's API source did not start under kiv"
if [ -n "${node_port:-}" ]; then
  node "$KIV_TEST_DIR/webapp/requests.mjs" "http://127.0.0.1:$node_port" >"$work/answers.node" 2>&1
  for side in kiv mixed; do
    port_variable=${side}_port
    [ -n "${!port_variable:-}" ] || continue
    node "$KIV_TEST_DIR/webapp/requests.mjs" "http://127.0.0.1:${!port_variable}" >"$work/answers.$side" 2>&1
    same "the API's answers ($side)" "$work/answers.$side" "$work/answers.node" && echo "serve ($side): $(wc -l <"$work/answers.$side") answers the same as node's"
  done
  for prefix in kiv node mixed; do
    PGPASSWORD=$PG_TEST_PASSWORD psql -qAt -h 127.0.0.1 -p "$PG_TEST_PORT" -U kiv -d kiv -c "SELECT id, title FROM notes_$prefix ORDER BY id" >"$work/rows.$prefix" 2>&1
    redis-cli -p "$REDIS_PORT" get "$prefix/created" >>"$work/rows.$prefix"
  done
  same "the rows (kiv)" "$work/rows.kiv" "$work/rows.node" && same "the rows (mixed)" "$work/rows.mixed" "$work/rows.node" \
    && echo "rows: $(paste -sd' ' "$work/rows.kiv")"
fi
exit $((failures > 0))
