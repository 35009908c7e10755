#!/usr/bin/env bash
# The pointer tables (.data.rel.ro) and .data are relocated by the program before its
# constructors, not by the loader (src/startup/table_relocations.h), and `--version` is answered before that. Checks the
# file (the loader's packed list leaves the tables out, the program's table covers only them), that
# programs run with the tables in place however they are loaded, and that the early answer is the
# command line's own in every case where it is given, and stands aside in every other.
set -euo pipefail
case "$KIV" in /*) ;; *) KIV=$PWD/$KIV ;; esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 1. The file. Without packed relocations (an older linker) nothing was moved: nothing to check.
# The loader keeps the GOT, the thread-local data and the constructor arrays, which it reads itself.
if readelf -dW "$KIV" | grep -q '(RELR)'; then
  python3 - "$KIV" <<'PY' || failures=$((failures + 1))
import struct, sys
data = open(sys.argv[1], "rb").read()
phoff, shoff = struct.unpack_from("<QQ", data, 0x20)
phentsize, phnum, shentsize, shnum, shstrndx = struct.unpack_from("<HHHHH", data, 0x36)
headers = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
names = headers[shstrndx][4]
section = {data[names + h[0]:data.index(b"\0", names + h[0])].decode(): h for h in headers}
segments = [struct.unpack_from("<IIQQQQQQ", data, phoff + i * phentsize) for i in range(phnum)]
def offset(address):
    return next(s[2] + address - s[3] for s in segments if s[0] == 1 and s[3] <= address < s[3] + s[5])
def decode(words):
    out, where = [], 0
    for w in words:
        if w & 1 == 0:
            out.append(w); where = w + 8
        else:
            out += [where + 8 * i for i in range(63) if w >> (i + 1) & 1]; where += 63 * 8
    return out
dynamic = next(s for s in segments if s[0] == 2)
tags = {}
for at in range(dynamic[2], dynamic[2] + dynamic[5], 16):
    tag, value = struct.unpack_from("<qQ", data, at)
    tags.setdefault(tag, value)
kept = decode(struct.unpack_from(f"<{tags[35] // 8}Q", data, offset(tags[36])))
ranges = [(section[n][3], section[n][3] + section[n][5]) for n in (".data.rel.ro", ".data")]
def moved_here(address):
    return any(low <= address < high for low, high in ranges)
*bounds, count = struct.unpack_from("<5Q", data, section[".kiv_table_relocations"][4])
moved = decode(struct.unpack_from(f"<{count}Q", data, section[".kiv_table_relocations"][4] + 40))
problems = []
if bounds != [b for r in ranges for b in r]:
    problems.append(f"the program's table names the ranges {[hex(b) for b in bounds]}, the sections are {ranges}")
if not moved:
    problems.append("the program's table is empty")
if any(moved_here(a) for a in kept):
    problems.append(f"{sum(moved_here(a) for a in kept)} of the loader's relocations are in the moved ranges")
if any(not moved_here(a) for a in moved):
    problems.append("the program's table relocates outside its ranges")
if len(set(moved)) != len(moved) or moved != sorted(moved):
    problems.append("the program's table repeats or is out of order")
for name in (".init_array", ".got"):
    low, high = section[name][3], section[name][3] + section[name][5]
    if not any(low <= a < high for a in kept):
        problems.append(f"{name} is not in the loader's list")
for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
PY
fi

# 2. Programs run with their tables in place: virtual calls, class records and the engine's tables
# are all read through relocated pointers. Loaded at a random address, at a fixed one, and with
# every symbol bound at start.
echo 'class A { f() { return 1 } } console.log(new A().f() + [1, 2].map(x => x * 2).length, new Map([[1, 2]]).size, JSON.stringify({ a: [1] }), typeof require("node:crypto").createHash("sha1").update("x").digest("hex"))' > "$scratch/run.js"
want="3 1 {\"a\":[1]} string"
for how in plain bind_now no_randomization; do
  case $how in
    plain) out=$("$KIV" "$scratch/run.js" 2>&1) ;;
    bind_now) out=$(LD_BIND_NOW=1 "$KIV" "$scratch/run.js" 2>&1) ;;
    no_randomization)
      command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null || continue
      out=$(setarch "$(uname -m)" -R "$KIV" "$scratch/run.js" 2>&1) ;;
  esac
  [ "$out" = "$want" ] || fail "$how: printed '$out' (want '$want')"
done

# 3. The early answer is the usual one: each case against the usual path, which KIV_OPTIONS (set,
# even empty) takes.
ln -s "$KIV" "$scratch/node"
ln -s "$KIV" "$scratch/kivx"
cases=("$KIV --version" "$KIV -v" "$KIV --version extra" "$KIV --revision" "$scratch/node --version" "$scratch/kivx -v")
for command in "${cases[@]}"; do
  # shellcheck disable=SC2086
  out=$($command 2>&1) || fail "$command exited $?"
  # shellcheck disable=SC2086
  usual=$(KIV_OPTIONS= $command 2>&1) || true
  [ "$out" = "$usual" ] || fail "$command printed '$out' (the usual path prints '$usual')"
done
[ "$("$scratch/node" --version)" != "$("$KIV" --version)" ] || fail "run as node, --version printed kiv's version"
# Exit status 0 whatever happens to the line, as on the usual path.
"$KIV" --version > /dev/full || fail "--version into a full device exited $?"
"$KIV" --version >&- || fail "--version with standard output closed exited $?"

exit $((failures > 0))
