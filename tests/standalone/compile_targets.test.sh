# A compile for another target downloads its runtime package (here from a local server standing in
# for the registry), extracts the executable into the install cache and reuses it; archives whose
# entries or links would leave their folder are refused, naming the entry, and write nothing outside.
set -u
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

mkdir -p served package/bin cache
cp "$KIV" package/bin/kiv
echo '{"name":"@frelt/kiv-linux-x64","version":"1.2.3"}' > package/package.json
tar czf served/runtime.tgz package
python3 - "$work/served" <<'EOF'
import sys, tarfile, io
root = sys.argv[1]
def archive(name, members):
    with tarfile.open(f"{root}/{name}.tgz", "w:gz") as tar:
        for info, data in members:
            tar.addfile(info, io.BytesIO(data) if data is not None else None)
def entry(name, data=b"x", kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type, info.linkname, info.mode = kind, link, 0o755
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    return info, data if kind == tarfile.REGTYPE else None
archive("climbing", [entry("package/../../climbed")])
archive("absolute", [entry("/" + root + "/../absolute-entry")])
archive("symlink", [entry("package/bin/kiv", kind=tarfile.SYMTYPE, link="../../../../outside")])
archive("hardlink", [entry("package/bin/kiv", kind=tarfile.LNKTYPE, link="/etc/passwd")])
archive("device", [entry("package/bin/kiv", kind=tarfile.CHRTYPE)])
# An entry that claims more bytes than the archive holds.
buffer = io.BytesIO()
with tarfile.open(fileobj=buffer, mode="w") as tar:
    info = tarfile.TarInfo("package/bin/kiv"); info.size = 1 << 24
    tar.addfile(info, io.BytesIO(b"\0" * (1 << 24)))
import gzip
open(f"{root}/oversized.tgz", "wb").write(gzip.compress(buffer.getvalue()[: 1 << 16]))
EOF
# Serves served/ on a free loopback port: $server is its process, $port its port.
serve() {
    rm -f "$work/port"
    python3 -c '
import http.server, socketserver, sys, os
os.chdir(sys.argv[1])
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a): pass
with socketserver.TCPServer(("127.0.0.1", 0), Quiet) as s:
    open(sys.argv[2] + ".part", "w").write(str(s.server_address[1]))
    os.rename(sys.argv[2] + ".part", sys.argv[2])
    s.serve_forever()' "$work/served" "$work/port" &
    server=$!
    for _ in $(seq 1 200); do [ -s "$work/port" ] && break; sleep 0.05; done
    port=$(cat "$work/port")
}
serve

echo 'console.log("hello from", process.argv[1]);' > hello.ts
compile() {
    local archive=$1 version=$2
    shift 2
    KIV_COMPILE_TARGET_TARBALL_URL="http://127.0.0.1:$port/$archive" KIV_INSTALL_CACHE_DIR="$work/cache" \
        "$KIV" build --compile hello.ts --target="kiv-linux-x64-v$version" "$@" 2>&1
}

out=$(compile runtime.tgz 1.2.3 --outfile hello) || fail "a downloaded target compiles: $out"
[ "$(./hello)" = "hello from /\$kivfs/root/hello.js" ] || fail "the compiled program runs on the downloaded runtime"
[ -x cache/kiv-linux-x64-v1.2.3 ] || fail "the runtime is kept in the install cache as the target's name"
[ -z "$(ls -A cache | grep -v '^kiv-linux-x64-v1.2.3$')" ] || fail "no extraction folder is left in the cache: $(ls -A cache)"
kill "$server"
wait "$server" 2>/dev/null
server=
out=$(compile runtime.tgz 1.2.3 --outfile again) || fail "a cached runtime needs no download: $out"
[ "$(./again)" = "hello from /\$kivfs/root/hello.js" ] || fail "the cached runtime runs"
# The server is gone: a target not in the cache is a network error.
out=$(compile runtime.tgz 1.2.4 --outfile never)
echo "$out" | grep -q "Network error downloading executable for 'kiv-linux-x64-v1.2.4'" || fail "network error: $out"

serve

out=$(compile missing.tgz 1.3.0 --outfile never)
echo "$out" | grep -q "Target platform 'kiv-linux-x64-v1.3.0' is not available for download" || fail "404: $out"

version=0
while IFS='|' read -r archive expected; do
    version=$((version + 1))
    out=$(compile "$archive.tgz" "1.4.$version" --outfile never)
    [ $? = 1 ] || fail "$archive: exit code"
    echo "$out" | grep -qF "Failed to extract executable for 'kiv-linux-x64-v1.4.$version'." || fail "$archive: $out"
    echo "$out" | grep -qF "$expected" || fail "$archive names what it refused: $out"
    [ ! -e cache/kiv-linux-x64-v1.4.$version ] || fail "$archive: nothing lands in the cache"
done <<'EOF'
climbing|has an entry outside its folder: package/../../climbed
absolute|has an entry outside its folder: /
symlink|has a link out of its folder: package/bin/kiv -> ../../../../outside
hardlink|has a link out of its folder: package/bin/kiv -> /etc/passwd
device|The download may be incomplete.
oversized|is truncated
EOF
[ ! -e climbed ] && [ ! -e "$work/../climbed" ] && [ ! -e "$work/absolute-entry" ] && [ ! -e outside ] || fail "an entry was written outside its folder"
[ -z "$(ls -A cache | grep -v '^kiv-linux-x64-v1.2.3$')" ] || fail "refused archives leave nothing in the cache: $(ls -A cache)"
[ ! -e never ] || fail "no executable is written when the runtime cannot be had"

# A windows target: the payload becomes a ".kiv" section of the given PE32+ runtime, checked by
# structure (no windows runtime runs here); ".exe" is added to the output's name.
python3 - <<'EOF2'
import struct
image = bytearray(0x400)
image[0:2] = b"MZ"; struct.pack_into("<I", image, 60, 64); image[64:68] = b"PE\0\0"
struct.pack_into("<HHIIIHH", image, 68, 0x8664, 1, 0, 0, 0, 240, 0x22)
o = 88
struct.pack_into("<H", image, o, 0x20B)
struct.pack_into("<IIII", image, o + 16, 0x1000, 0x1000, 0x140000000 & 0xFFFFFFFF, 0x1)
struct.pack_into("<Q", image, o + 24, 0x140000000)
struct.pack_into("<II", image, o + 32, 0x1000, 0x200)
struct.pack_into("<HH", image, o + 48, 6, 0)
struct.pack_into("<II", image, o + 56, 0x2000, 0x200)
struct.pack_into("<HH", image, o + 68, 3, 0x8160)
struct.pack_into("<I", image, o + 108, 16)
s = o + 240
image[s:s + 8] = b".text\0\0\0"
struct.pack_into("<IIII", image, s + 8, 0x100, 0x1000, 0x200, 0x200)
struct.pack_into("<I", image, s + 36, 0x60000020)
open("runtime.exe", "wb").write(image)
EOF2
out=$("$KIV" build --compile hello.ts --target=kiv-windows-x64 --compile-executable-path=runtime.exe --outfile winapp 2>&1) || fail "windows target: $out"
[ -f winapp.exe ] || fail "the windows executable's name ends in .exe"
if command -v llvm-readobj >/dev/null; then
    sections=$(llvm-readobj --sections winapp.exe 2>&1)
    echo "$sections" | grep -q 'Name: .kiv' || fail "llvm-readobj sees the .kiv section: $sections"
    echo "$sections" | grep -A12 'Name: .kiv' | grep -q 'IMAGE_SCN_MEM_READ' || fail ".kiv is readable data: $sections"
fi
python3 - winapp.exe <<'EOF2' || fail "the .kiv section holds the payload block"
import struct, sys
image = open(sys.argv[1], "rb").read()
sections = struct.unpack_from("<H", image, 70)[0]
table = 88 + struct.unpack_from("<H", image, 84)[0]
for i in range(sections):
    name, vsize, vaddr, raw_size, raw = struct.unpack_from("<8sIIII", image, table + 40 * i)
    if name.rstrip(b"\0") == b".kiv":
        length = struct.unpack_from("<Q", image, raw)[0]
        block = image[raw + 8 : raw + 8 + length]
        assert vsize == length + 8 and block.endswith(b"\n---- Kiv! ----\n"), (vsize, length)
        assert b"B:/~KIV/root/hello.js" in block
        sys.exit(0)
sys.exit(1)
EOF2
out=$("$KIV" build --compile hello.ts --target=kiv-windows-x64 --compile-executable-path=winapp.exe --outfile twice 2>&1)
echo "$out" | grep -q 'Error adding Kiv section to PE file: SectionExists' || fail "a PE that has a payload already: $out"
# A darwin target reads its runtime as Mach-O: a PE is no such thing.
out=$("$KIV" build --compile hello.ts --target=kiv-darwin-arm64 --compile-executable-path=runtime.exe --outfile mac 2>&1)
echo "$out" | grep -q 'Error writing standalone module graph: InvalidObject' || fail "darwin: $out"

# A darwin target: the payload fills the __kiv section of an arm64 runtime, which is signed ad hoc.
python3 - <<'EOF2'
import struct
image = bytearray(0x9000)
struct.pack_into("<IIIIII", image, 0, 0xFEEDFACF, 0x100000C, 0, 2, 0, 0)
at, count = 32, 0
def segment(name, vmaddr, offset, size, sections):
    global at, count
    struct.pack_into("<II16sQQQQIIII", image, at, 0x19, 72 + 80 * sections, name, vmaddr, size, offset, size, 5, 5, sections, 0)
    if sections:
        struct.pack_into("<16s16sQQIIIIIIII", image, at + 72, b"__kiv", name, vmaddr, 8, offset, 0, 0, 0, 0, 0, 0, 0)
    at += 72 + 80 * sections; count += 1
segment(b"__TEXT", 0x100000000, 0, 0x4000, 0)
segment(b"__KIV", 0x100004000, 0x4000, 0x4000, 1)
segment(b"__LINKEDIT", 0x100008000, 0x8000, 0x1000, 0)
struct.pack_into("<IIIIII", image, at, 0x2, 24, 0x8000, 0, 0x8100, 0); at += 24; count += 1
struct.pack_into("<IIII", image, at, 0x1D, 16, 0x8800, 0x100); at += 16; count += 1
struct.pack_into("<II", image, 16, count, at - 32)
open("runtime.macho", "wb").write(image)
EOF2
out=$("$KIV" build --compile hello.ts --target=kiv-darwin-arm64 --compile-executable-path=runtime.macho --outfile macapp 2>&1) || fail "darwin target: $out"
if command -v llvm-readobj >/dev/null; then
    headers=$(llvm-readobj --sections --macho-segment macapp 2>&1)
    echo "$headers" | grep -A8 'Name: __kiv' | grep -q 'Segment: __KIV' || fail "llvm-readobj sees __KIV,__kiv: $headers"
fi
python3 - macapp <<'EOF2' || fail "the __kiv section holds the block and the image is signed"
import struct, sys, hashlib
image = open(sys.argv[1], "rb").read()
ncmds = struct.unpack_from("<I", image, 16)[0]
at, found, signature = 32, False, None
for _ in range(ncmds):
    cmd, size = struct.unpack_from("<II", image, at)
    if cmd == 0x19 and image[at + 8 : at + 13] == b"__KIV":
        sect_size, offset = struct.unpack_from("<QI", image, at + 72 + 40)
        length = struct.unpack_from("<Q", image, offset)[0]
        assert sect_size == length + 8 and image[offset + 8 : offset + 8 + length].endswith(b"\n---- Kiv! ----\n")
        found = True
    if cmd == 0x1D:
        signature = struct.unpack_from("<II", image, at + 8)
    at += size
dataoff, datasize = signature
assert found and struct.unpack_from(">I", image, dataoff)[0] == 0xFADE0CC0
pages = (dataoff + 4095) // 4096
first = image[dataoff + 20 + 94 : dataoff + 20 + 94 + 32]
assert first == hashlib.sha256(image[:4096]).digest()
last = image[(pages - 1) * 4096 : dataoff].ljust(4096, b"\0")
assert image[dataoff + 20 + 94 + 32 * (pages - 1) : dataoff + 20 + 94 + 32 * pages] == hashlib.sha256(last).digest()
EOF2

exit $((failures > 0))
