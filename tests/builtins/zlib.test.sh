# node:zlib against case files: each zlib/<name>.js prints its results, compared with zlib/<name>.out
# (node's output, except that a brotli decoding error's code names brotli's error in full, where
# node prints "ERR__ERROR_...", and that node 20 has no zstd).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
# same_bytes.js compresses at every level: seconds alone, minutes on a loaded machine.
check_timeout=600

for case in "$KIV_TEST_DIR"/zlib/*.js; do
  name=$(basename "$case" .js)
  check_run "$name" 0 "$(cat "$KIV_TEST_DIR/zlib/$name.out")" "" "$case"
done
# Node 20 has no zstd: the frames are compared with the zstd tool's, which uses the same libzstd
# (no checksum, as node's default), at every level on text and on random bytes. scripts/setup
# installs the tool; without it the comparison fails rather than passing unchecked.
if ! command -v zstd >/dev/null; then
  echo "the zstd tool is missing (scripts/setup installs it): zstd frames not compared"
  failures=$((failures + 1))
else
  cat > zstd_frames.cjs <<'EOF2'
const zlib = require("zlib"), fs = require("fs");
let text = "";
for (let i = 0; text.length < 300000; i++) text += "line " + i + " of " + ["text", "prose", "words"][i % 3] + (i % 7 ? " " : "\n");
fs.writeFileSync("text.in", text);
fs.writeFileSync("random.in", require("crypto").randomBytes(100000));
for (const name of ["text", "random"])
  for (let level = 1; level <= 22; level++)
    fs.writeFileSync(name + "." + level + ".zst", zlib.zstdCompressSync(fs.readFileSync(name + ".in"), { params: { [zlib.constants.ZSTD_c_compressionLevel]: level } }));
EOF2
  check_kiv zstd_frames 0 "" "" zstd_frames.cjs
  differ=""
  for name in text random; do
    for level in $(seq 1 22); do
      timeout 60 zstd -q -T1 --ultra "-$level" --no-check -c "$name.in" | cmp -s - "$name.$level.zst" || differ="$differ $name.$level"
    done
  done
  if [ -n "$differ" ]; then echo "zstd frames differ from the zstd tool's:$differ"; failures=$((failures + 1)); fi
fi
exit $((failures > 0))
