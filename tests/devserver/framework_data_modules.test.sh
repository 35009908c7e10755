# The framework's data modules in the development server, with a framework of its own
# (framework_data_modules/): its server entry imports "kiv:tandor/server" (the manifests, empty
# without server components), its client entry registers a server-side reload through
# "kiv:tandor/client", which in headless Chromium (framework_data_modules_page.mjs) shows the
# server's new rendering after an edit.
command -v curl >/dev/null || { echo "skipped: curl is not installed"; exit 77; }
source "$(dirname "$0")/framework_lib.sh"
copy_app framework_data_modules
serve_app

page=$(curl -sS "$base/")
[[ $page == *'<p id="message">first (from the server)</p><pre id="manifests">[{},{},null]</pre>'* ]] || fail "the server's rendering: $page"
script=$(grep -o '/_kiv/client/route-[0-9a-f]\{16\}\.js' <<<"$page" | head -n 1)
curl -sS "$base$script" | grep -q '"kiv:tandor/client"' || fail "the client script does not import the client's data module"
echo "served: the server entry read the server's manifests, the client script imports the client's data module"

in_browser 180 framework_data_modules_page.mjs "$base" "$work/app"
finish
