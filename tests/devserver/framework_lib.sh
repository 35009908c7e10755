# What the framework app tests share: the React that scripts/setup installs, a copy of one fixture
# app in a scratch folder (copy_app), its serve.js started on a free port (serve_app), a Chromium
# page script (in_browser), `fail` and `finish`.
set -u
react=${KIV_NPM_NEXT_DIR:-}/node_modules
[ -d "$react/react-dom" ] || { echo "skipped: react-dom is missing (run scripts/setup)"; exit 77; }
webview=${KIV_NPM_WEBVIEW_DIR:-}/node_modules
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

copy_app() { # fixture folder: becomes $work/app, the working folder
  cp -r "$KIV_TEST_DIR/$1" "$work/app"
  ln -s "$react" "$work/app/node_modules"
  cd "$work/app"
}

serve_app() { # [script and arguments, serve.js if none]: sets $server, $port and $base once it printed its port
  [ $# -gt 0 ] || set -- serve.js
  (exec "$KIV" "$@" >"$work/port" 2>"$work/server.log" </dev/null) &
  server=$!
  for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.1
  done
  port=$(head -n 1 "$work/port")
  [ -n "$port" ] || { echo "FAIL: the server did not start"; cat "$work/server.log"; exit 1; }
  base=http://127.0.0.1:$port
}

in_browser() { # seconds, page script in this folder, its arguments after the webview folder
  if [ -d "$webview/puppeteer-core" ] && [ -x /usr/bin/chromium ] && command -v node >/dev/null; then
    local seconds=$1 page=$2
    shift 2
    if timeout "$seconds" node "$KIV_TEST_DIR/$page" "$webview" "$@" >"$work/browser" 2>&1; then
      cat "$work/browser"
    else
      fail "in the browser: $(cat "$work/browser")"
    fi
  else
    echo "browser part skipped: chromium, node or puppeteer-core is missing (run scripts/setup)"
  fi
}

finish() { # the server's log on a failure, and the test's status
  [ $status = 0 ] || { echo "server log:"; tail -n 30 "$work/server.log"; }
  exit $status
}
