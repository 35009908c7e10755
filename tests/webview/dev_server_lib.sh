# The development server tests' set-up, after check_lib.sh: the peers they need (skipping
# without them), the server started on the project made in the current folder, and the node
# driver run with tests/webview/dev_server_page.cjs.
peers=${KIV_NPM_WEBVIEW_DIR:-}/node_modules
if [ ! -d "$peers/puppeteer-core" ] || ! command -v node >/dev/null || [ ! -x /usr/bin/chromium ]; then
  echo "puppeteer-core, node or chromium missing: skipped"
  exit 77
fi

# start_dev_server [option...]: `kiv ./index.html` on a free port in the background; sets $url.
start_dev_server() {
  "$KIV" ./index.html --port=0 "$@" >serve.log 2>serve.err </dev/null &
  servers+=($!)
  wait_for_lines serve.log 3 || { echo "kiv index.html did not start: $(cat serve.err)"; exit 1; }
  url=$(sed -n 's/^url: //p' serve.log)
}

# drive_pages <script>: the script's output (it requires the page helpers from $PAGES).
drive_pages() {
  PEERS="$peers" PAGES="$KIV_TEST_DIR/dev_server_page.cjs" PROFILE="$work/profile" URL="$url" timeout 120 node "$1" 2>&1
}

# expect_output <got> <wanted>: counts a failure when they differ.
expect_output() {
  [ "$1" = "$2" ] && return 0
  printf -- '--- got:\n%s\n--- wanted:\n%s\n--- server:\n%s\n' "$1" "$2" "$(cat serve.err)"
  failures=$((failures + 1))
}
