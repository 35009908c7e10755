# Client-side navigation in the development server (framework_navigation/: a root layout with a
# counter around three pages): the route data a navigation asks for, then in headless Chromium
# (framework_navigation_page.mjs) links that change pages without a load, one React for all of
# them, and hot updates of a page reached by navigation.
command -v curl >/dev/null || { echo "skipped: curl is not installed"; exit 77; }
source "$(dirname "$0")/framework_lib.sh"
copy_app framework_navigation
serve_app

# A page names its script and styles in its data; asked for route data, the server answers the
# data alone, props and params included.
home=$(curl -sS "$base/")
[[ $home == *'self.__kiv_route={"params":{},"props":null,"script":"/_kiv/client/route-'*'","styles":["/_kiv/asset/'*'"perRequest":true}'* ]] \
  || fail "the page's data names no script and styles: $home"
data=$(curl -sS -D "$work/data.headers" -H 'Accept: application/vnd.kiv.route+json' "$base/team/ada")
grep -qi '^content-type: application/vnd.kiv.route+json' "$work/data.headers" || fail "the route data's type: $(cat "$work/data.headers")"
[[ $data == '{"params":{"name":"ada"},"props":{"greeting":"hello ada"},"script":"/_kiv/client/route-'*'.js","styles":[],"perRequest":true}' ]] \
  || fail "the route data: $data"
script=$(grep -o '/_kiv/client/route-[0-9a-f]\{16\}\.js' <<<"$data")
bad=$(curl -sS -o /dev/null -w '%{http_code}' "$base$script?have=x")
[ "$bad" = 400 ] || fail "a script asked for with a bad list of routes answered $bad"
# A navigation script links the map of the modules it brings: the page's, not the layout the
# home page already has.
nav=$(curl -sS "$base$script?have=0" | tail -n 1)
[ "$nav" = "//# sourceMappingURL=${script##*/}.map?have=0" ] || fail "the navigation script links: $nav"
curl -sS "$base$script.map?have=0" | node -e '
const { sources } = JSON.parse(require("fs").readFileSync(0, "utf8"));
if (!sources.some((source) => source.endsWith("/pages/team/%5Bname%5D.tsx")) || sources.some((source) => source.endsWith("/pages/_layout.tsx")))
  throw new Error("sources: " + sources.join(" "));
' || fail "the navigation script's map"
echo "served: the page's navigation data, route data on request with params and props, a bad route list refused, a navigation script's map"

in_browser 180 framework_navigation_page.mjs "$base" "$work/app"
finish
