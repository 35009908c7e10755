# A data file that starts with a UTF-8 byte-order mark (as editors on Windows save them) imports and
# requires as the same file without it; a JSON file that does not parse names itself in the error.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

bom=$'\xEF\xBB\xBF'
printf '%s{ "a": 1, "b": [true] }\n' "$bom" > data.json
printf '%s// settings\n{ "a": 1, "b": [true], }\n' "$bom" > data.jsonc
printf '%sa = 1\nb = [true]\n' "$bom" > data.toml
printf '%sa: 1\nb: [true]\n' "$bom" > data.yaml
printf '%s{ a: 1, b: [true] }\n' "$bom" > data.json5

for extension in json jsonc toml yaml json5; do
  printf 'import data from "./data.%s";\nconsole.log(JSON.stringify(data));\n' "$extension" > "import_$extension.mjs"
  check_run "import_$extension" 0 '{"a":1,"b":[true]}' "" "import_$extension.mjs"
  printf 'console.log(JSON.stringify(require("./data.%s")));\n' "$extension" > "require_$extension.cjs"
  check_run "require_$extension" 0 '{"a":1,"b":[true]}' "" "require_$extension.cjs"
done

printf '{ "a": 1, }\n' > broken.json
printf 'import data from "./broken.json";\n' > import_broken.mjs
check_run import_broken 1 "" "$work/broken.json: JSON Parse error" import_broken.mjs
printf 'require("./broken.json");\n' > require_broken.cjs
check_run require_broken 1 "" "$work/broken.json: JSON Parse error" require_broken.cjs

exit $((failures > 0))
