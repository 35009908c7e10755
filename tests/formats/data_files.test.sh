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
exit $((failures > 0))
