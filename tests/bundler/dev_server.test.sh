# The development server without a browser: `kiv page.html` prints where it serves, answers each
# page with its HTML shell (the page's sheets from /_kiv/asset/, one client script from
# /_kiv/client/), serves those internal paths, refuses a foreign Host header and a foreign page's
# hot-reload socket, and Kiv.serve does the
# same for a route whose value is an imported HTML file.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

fail() { printf '%s\n' "$*"; failures=$((failures + 1)); }
# body <url> [curl options]: the body, or "status N" for anything but 200.
body() {
  local url=$1; shift
  curl -s -o "$work/body" -w '%{http_code}' "$@" "$url" >"$work/status"
  [ "$(cat "$work/status")" = 200 ] && cat "$work/body" || { echo "status $(cat "$work/status")"; cat "$work/body"; }
}
# serve_pages <name> <args...>: starts `kiv <args>` in the current folder and sets `url`.
serve_pages() {
  local log="$work/$1.log"; shift
  "$KIV" "$@" --port=0 >"$log" 2>"$log.err" </dev/null &
  servers+=($!)
  wait_for_lines "$log" 3 || { fail "kiv $* did not start: $(cat "$log.err")"; return 1; }
  url=$(sed -n 's/^url: //p' "$log")
}

page() {
  printf '<!doctype html>\n<html>\n<head><title>%s</title><link rel="stylesheet" href="./%s.css"></head>\n<body><div id="out">x</div><script type="module" src="./%s.js"></script></body>\n</html>\n' "$1" "$1" "$1" >"$1.html"
  printf '#out { color: rgb(255, 0, 0); }\n' >"$1.css"
  printf 'document.getElementById("out").textContent = "%s " + (1 + 1);\n' "$1" >"$1.js"
}

# One page: served at every path, the start message without a route list.
project one
page index
serve_pages one ./index.html || exit 1
got=$(sed -e 's/ready in [0-9.]* ms/ready in N ms/' -e 's/ v[0-9][^ ]*/ vX/' -e 's|localhost:[0-9]*|localhost:P|' "$work/one.log")
want=$'kiv vX dev server ready in N ms\n\nurl: http://localhost:P/'
[ "$got" = "$want" ] || fail $'start message:\n'"$got"
shell=$(body "$url")
case "$shell" in
  *'<head><title>index</title><link rel="stylesheet" href="/_kiv/asset/0000000000000000.css"><script type="module" crossorigin src="/_kiv/client/index-00000000'????????'.js" data-kiv-dev-server-script></script><script>((a)=>{'*'</script></head>'*) ;;
  *) fail $'shell of /:\n'"$shell" ;;
esac
case "$shell" in *'src="./index.js"'*|*'href="./index.css"'*) fail "the built tags stayed: $shell" ;; esac
[ "$(body "${url}deep/path")" = "$shell" ] || fail "a single page is not served at every path"
script=$(printf '%s' "$shell" | grep -o '/_kiv/client/[^"]*')
client=$(body "${url}${script#/}")
case "$client" in *'"index "'*) ;; *) fail $'client script:\n'"${client:0:300}" ;; esac
case "$client" in *'/_kiv/hmr'*) ;; *) fail "the client script has no hot-reload runtime" ;; esac
[ "$(body "${url}_kiv/asset/0000000000000000.css" | tr -d ' \n')" = "/*index.css*/#out{color:red;}" ] || fail "sheet: $(body "${url}_kiv/asset/0000000000000000.css")"
stale=$(body "${url}${script:1:-11}00000000.js")
[ "$stale" = "location.reload();" ] || fail "a script of another generation: $stale"
port=${url#http://localhost:}; port=${port%/}
for host in "evil.example:$port" "localhost:1" "127.0.0.1.evil.example:$port"; do
  got=$(body "$url" -H "Host: $host")
  [ "$got" = $'status 403\nBlocked: Host header does not match the dev server' ] || fail "Host $host: $got"
done
for host in "127.0.0.1:$port" "[::1]:$port" "app.localhost:$port"; do
  [ "$(body "$url" -H "Host: $host")" = "$shell" ] || fail "Host $host is refused"
done
[ "$(body "${url}_kiv/nothing")" = $'status 404\nNot Found' ] || fail "/_kiv/nothing: $(body "${url}_kiv/nothing")"

# The hot-reload socket also checks the Origin, so that a page of another site cannot open it;
# clients that send no Origin (not browsers) are let through. Ports are not compared.
# upgrade <host> [origin]: the status code of a WebSocket upgrade, then the body when refused.
upgrade() {
  local headers=(-H "Host: $1" -H "Connection: Upgrade" -H "Upgrade: websocket" -H "Sec-WebSocket-Version: 13" -H "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==")
  [ $# -gt 1 ] && headers+=(-H "Origin: $2")
  curl -s -o "$work/upgrade" -w '%{http_code}' --max-time 1 "${headers[@]}" "${url}_kiv/hmr" >"$work/upgrade.status"
  printf '%s' "$(cat "$work/upgrade.status")"
  [ "$(cat "$work/upgrade.status")" = 101 ] || printf ' %s' "$(cat "$work/upgrade")"
}
refused=$'403 Blocked: Origin header does not match the dev server'
while IFS='|' read -r host origin want; do
  [ -n "$host" ] || continue
  if [ "$origin" = "-" ]; then got=$(upgrade "${host//P/$port}"); else got=$(upgrade "${host//P/$port}" "${origin//P/$port}"); fi
  [ "$got" = "${want/refused/$refused}" ] || fail "upgrade with Host $host and Origin $origin: $got"
done <<'CASES'
localhost:P|-|101
localhost:P||101
localhost:P|http://localhost:P|101
localhost:P|http://LOCALHOST:1|101
localhost:P|http://app.localhost:3000|101
127.0.0.1:P|http://localhost:3000|101
127.0.0.1:P|http://127.0.0.1:9999|101
[::1]:P|http://[::1]:P|101
app.localhost:P|https://App.Localhost|101
localhost:P|http://evil.example|refused
localhost:P|http://evil.example:P|refused
localhost:P|http://127.0.0.1:P|refused
localhost:P|http://localhost.evil.example|refused
localhost:P|http://evil.localhost.example|refused
localhost:P|http://localhost:abc|refused
localhost:P|null|refused
localhost:P|localhost:P|refused
127.0.0.1:P|http://[::1]:P|refused
evil.example:P|http://evil.example|403 Blocked: Host header does not match the dev server
CASES

# A taken port: the next free one of the five after it.
"$KIV" ./index.html --port="$port" >"$work/next.log" 2>"$work/next.err" </dev/null &
servers+=($!)
if wait_for_lines "$work/next.log" 3; then
  next=$(sed -n 's|^url: http://localhost:\([0-9]*\)/$|\1|p' "$work/next.log")
  { [ "${next:-0}" -gt "$port" ] && [ "$next" -le $((port + 5)) ]; } || fail "with port $port taken: $(cat "$work/next.log")"
else
  fail "with port $port taken: $(cat "$work/next.err")"
fi

# Two pages of one folder: / and /about, listed root first, bundled in sorted order (about is
# bundle 0); other paths are not found.
project two
page index
page about
serve_pages two ./about.html ./index.html || exit 1
got=$(sed -e '1d' -e 's|localhost:[0-9]*|localhost:P|' "$work/two.log")
want=$'\nurl: http://localhost:P/\n\nRoutes:\n  ├── / → index.html\n  └── /about → about.html'
[ "$got" = "$want" ] || fail $'start message of two pages:\n'"$got"
case "$(body "${url}about")" in *'<title>about</title>'*'src="/_kiv/client/about-00000000'*) ;; *) fail "/about: $(body "${url}about")" ;; esac
case "$(body "$url")" in *'<title>index</title>'*'src="/_kiv/client/index-01000000'*) ;; *) fail "/: $(body "$url")" ;; esac
[ "$(body "${url}missing")" = $'status 404\nNot found' ] || fail "/missing: $(body "${url}missing")"

# An HTML target that names no file goes to the server too: a brace pattern is matched there, a
# pattern matching nothing and a missing page are reported, not taken for a script.
project braces
page index
page about
serve_pages braces './{about,index}.html' || exit 1
got=$(sed -e '1d' -e 's|localhost:[0-9]*|localhost:P|' "$work/braces.log")
[ "$got" = "$want" ] || fail $'start message of a brace pattern:\n'"$got"
check_kiv no_match 1 "" 'No HTML files found matching "'"$PWD"'/{x,y}.html"' './{x,y}.html'
check_kiv missing_page 1 "" "Cannot find module '$PWD/gone.html'" gone.html

# Kiv.serve with an imported page, beside routes of its own.
project served
page app
cat >server.js <<'JS'
import app from "./app.html";
const server = Kiv.serve({ port: 0, hostname: "127.0.0.1", routes: { "/": app, "/api": () => Response.json({ ok: true }) } });
const base = `http://127.0.0.1:${server.port}`;
const shell = await (await fetch(base + "/")).text();
const script = shell.match(/src="(\/_kiv\/client\/app-[0-9a-f]{16}\.js)"/)?.[1];
const client = script ? await (await fetch(base + script)).text() : "";
console.log(shell.includes('<link rel="stylesheet" href="/_kiv/asset/0000000000000000.css">'), client.includes('"app "'),
  JSON.stringify(await (await fetch(base + "/api")).json()));
server.stop(true);
JS
check_kiv served 0 'true true {"ok":true}' "" server.js

exit $((failures > 0))
