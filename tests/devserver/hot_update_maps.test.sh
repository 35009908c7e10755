# Source maps of the development server's client scripts (hot_update_maps/: a page whose module
# throws on a button press and accepts its own updates): a map for the page's script and for a
# hot-update chunk, read over curl, then in headless Chromium (hot_update_maps_page.mjs) an
# error's frame mapped to the module file's line before and after an edit.
command -v curl >/dev/null || { echo "skipped: curl is not installed"; exit 77; }
source "$(dirname "$0")/framework_lib.sh"
copy_app hot_update_maps
serve_app

page=$(curl -sS "$base/")
script=$(grep -o '/_kiv/client/index-[0-9a-f]\{16\}\.js' <<<"$page" | head -n 1)
[ -n "$script" ] || fail "the page names no client script: $page"
tail -n 1 <(curl -sS "$base$script") | grep -q "^//# sourceMappingURL=${script##*/}.map$" || fail "the client script links no map"
curl -sS -o "$work/map.json" -w '%{http_code} %{content_type}\n' "$base$script.map" >"$work/map.status"
grep -q '^200 application/json' "$work/map.status" || fail "the client script's map: $(cat "$work/map.status")"
curl -sS -o "$work/script.js" "$base$script"
# Each module's lines sit where its code starts in the script: a marker of every module maps to
# its own file's line, and the sources are file URLs as node writes them.
node -e '
const fs = require("fs"), { SourceMap } = require("module"), { pathToFileURL } = require("url");
const [mapFile, scriptFile, dir] = process.argv.slice(1);
const map = JSON.parse(fs.readFileSync(mapFile, "utf8"));
const want = ["thrower.ts", "main.ts", "odd~[name].ts"].map((name) => pathToFileURL(dir + "/" + name).href);
if (map.version !== 3 || want.some((source) => !map.sources.includes(source)) || map.sources.length !== map.sourcesContent.length)
  throw new Error("sources: " + JSON.stringify(map.sources));
const script = fs.readFileSync(scriptFile, "utf8").split("\n");
const sourceMap = new SourceMap(map);
for (const [marker, name] of [["\"boom v1\"", "thrower.ts"], ["\"odd marker\"", "odd~[name].ts"], ["dataset.mark", "main.ts"]]) {
  const line = script.findIndex((text) => text.includes(marker));
  const entry = sourceMap.findEntry(line, script[line].indexOf(marker));
  const fileLine = fs.readFileSync(dir + "/" + name, "utf8").split("\n").findIndex((text) => text.includes(marker));
  if (entry.originalSource !== pathToFileURL(dir + "/" + name).href || entry.originalLine !== fileLine)
    throw new Error(marker + " maps to " + JSON.stringify(entry) + ", not " + name + " line " + fileLine);
}
' "$work/map.json" "$work/script.js" "$(pwd -P)" || fail "the map's sources and lines"
echo "served: the client script links its map, whose sources are the page's files with their text; unknown maps 404"

in_browser 180 hot_update_maps_page.mjs "$base" "$(pwd -P)" "$work/server.log"
finish
