# Data files read through Kiv.TOML/YAML/JSON5/JSONC.parse and through `import` of the same bytes:
# the cases of data_files.mjs (empty and non-string keys, NUL characters, merge keys, surrogate
# escapes, nesting too deep, the TOML dialect's limits) give one value or one failure on both roads.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir files
listing=$("$KIV" run "$KIV_TEST_DIR/data_files.mjs" list) || { echo "listing the cases failed"; exit 1; }
while read -r name bytes; do
  # Two hex digits per byte, written back as bytes (NUL included).
  printf "$(sed 's/../\\x&/g' <<< "$bytes")" > "files/$name"
done <<< "$listing"
check_timeout=120
check_kiv cases 0 "all passed" "" run "$KIV_TEST_DIR/data_files.mjs" check "$work/files"

# Bytes that are not UTF-8 read as U+FFFD in every data file, imported or required (a text file
# lost the bytes after a bad one and gained NULs; a JSON file failed to load).
mkdir latin
printf '{"a": "x\xffy"}' > latin/a.json
cp latin/a.json latin/a.jsonc
printf 'a = "x\xffy"\n' > latin/a.toml
printf 'a: x\xffy\n' > latin/a.yaml
printf "{a: 'x\xffy'}" > latin/a.json5
printf 'x\xc3"y\xe2\x82z\xff!' > latin/a.txt
cat > latin/import.mjs <<'EOF'
for (const type of ["json", "jsonc", "toml", "yaml", "json5", "txt"])
  console.log(type, JSON.stringify((await import(`./a.${type}`)).default));
EOF
check_kiv not-utf8-import 0 'json {"a":"x�y"}
jsonc {"a":"x�y"}
toml {"a":"x�y"}
yaml {"a":"x�y"}
json5 {"a":"x�y"}
txt "x�\"y�z�!"' "" run latin/import.mjs
# require reads JSON on a road of its own.
printf 'console.log(JSON.stringify(require("./a.json")));\n' > latin/require.cjs
check_kiv not-utf8-require 0 '{"a":"x�y"}' "" run latin/require.cjs
exit $((failures > 0))
