#!/usr/bin/env bash
# kiv install killed (SIGKILL) at a random moment while it moves a project from one set of
# dependencies to another, 20 times per layout (hoisted, isolated, and isolated with the global
# store in the cache, whose entries are shared by every project): afterwards kiv.lock is byte for byte the old one
# or the new one (never a part of either), and the next `kiv install` leaves node_modules (every
# file, its bytes, the .bin links and what a postinstall script built) and kiv.lock exactly as a
# clean install of the new set does.
# The install cache is left as the killed run left it, so a half-filled cache must be mended too.
source "$KIV_TEST_DIR/install_lib.sh"
trials=${KIV_KILL_TRIALS:-20}
# The temporary folder is the test's own: what a killed install leaves there, the next install
# removes, and the folder goes with the test.
export KIV_TMPDIR="$work/tmp"
mkdir -p "$KIV_TMPDIR"

# 60 packages of 24 files each; p<i> depends on q<i>; several ship an executable. The new set
# bumps some of them, drops some and adds others, so the install both replaces and removes.
python3 - "$work/packages.json" << 'PY'
import json, sys
packages = {}
def files(name, version):
    return {"lib/f%02d.js" % k: "module.exports = %r;\n" % (name + "@" + version + "#" + str(k)) * 40 for k in range(24)}
for i in range(60):
    q = "q%02d" % i
    packages[q] = {"versions": {v: {"files": files(q, v)} for v in ("1.0.0", "2.0.0")}, "latest": "2.0.0"}
    p = "p%02d" % i
    entry = lambda v: dict({"files": dict(files(p, v), **({"bin/run.js": "#!/usr/bin/env node\nconsole.log(%r)\n" % v} if i % 7 == 0 else {})),
                            "dependencies": {q: "^" + v}}, **({"bin": {p + "-run": "bin/run.js"}} if i % 7 == 0 else {}))
    packages[p] = {"versions": {v: entry(v) for v in ("1.0.0", "2.0.0")}, "latest": "2.0.0"}
# A trusted package of the new set builds a file in its postinstall script, which takes a moment.
packages["p50"]["versions"]["2.0.0"]["scripts"] = {"postinstall": "sleep 0.1 && echo built > built.txt"}
json.dump(packages, open(sys.argv[1], "w"))
PY
start_registry "$work/packages.json"

# manifest <version of the bumped half>: p00-p39 (old) or p20-p59 (new), the even ones bumped in
# the new set; the root also names q05 at another major than p05's.
manifest() {
  python3 -c '
import json, sys
new = sys.argv[1] == "new"
deps = {}
for i in (range(20, 60) if new else range(40)):
    deps["p%02d" % i] = "^2.0.0" if new and i % 2 == 0 else "^1.0.0"
deps["q05"] = "^1.0.0" if new else "^2.0.0"
print(json.dumps({"name": "app", "version": "1.0.0", "dependencies": deps, "trustedDependencies": ["p50"]}))' "$1"
}

# digest <project> [<cache>]: every entry of node_modules with its kind and content (links by
# target), and kiv.lock's checksum; with a cache, the same of each global-store entry the project
# reaches (other projects' entries and folders being filled left aside), the cache's own path
# written as CACHE.
digest() {
  (cd "$1" && find node_modules \( -type f -printf 'f %p %m\n' \) -o \( -type l -printf 'l %p -> %l\n' \) -o \( -type d -printf 'd %p\n' \) \
     | LC_ALL=C sort && find node_modules -type f -print0 | LC_ALL=C sort -z | xargs -0 sha1sum && sha1sum kiv.lock) \
    | if [ -n "${2:-}" ]; then sed "s#$2#CACHE#g"; else cat; fi
  [ -n "${2:-}" ] || return 0
  python3 - "$1" "$2/links" << 'PY'
import hashlib, os, sys
project, store = sys.argv[1], os.path.realpath(sys.argv[2])
def entry_of(path):
    real = os.path.realpath(path)
    return real[len(store) + 1:].split("/")[0] if real.startswith(store + "/") else None
todo, seen, lines = [], set(), []
for folder, dirs, files in os.walk(os.path.join(project, "node_modules")):
    for name in dirs + files:
        path = os.path.join(folder, name)
        if os.path.islink(path) and entry_of(path):
            todo.append(entry_of(path))
while todo:
    entry = todo.pop()
    if entry in seen:
        continue
    seen.add(entry)
    for folder, dirs, files in os.walk(os.path.join(store, entry)):
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            shown = os.path.relpath(path, store)
            if os.path.islink(path):
                lines.append("l %s -> %s" % (shown, os.readlink(path)))
                if entry_of(path):
                    todo.append(entry_of(path))
            elif os.path.isfile(path):
                lines.append("f %s %o %s" % (shown, os.stat(path).st_mode & 0o777, hashlib.sha1(open(path, "rb").read()).hexdigest()))
            else:
                lines.append("d " + shown)
print("\n".join(sorted(lines)))
PY
}

install() { # <project> <cache> [flags]
  local dir=$1 cache=$2
  shift 2
  (cd "$dir" && KIV_INSTALL_CACHE_DIR="$cache" KIV_INSTALL_GLOBAL_STORE=$global_store "$KIV" install --registry "$registry/" "$@" < /dev/null > install.log 2>&1)
}

for layout in hoisted isolated global; do
  linker=$([ "$layout" = hoisted ] && echo hoisted || echo isolated)
  global_store=$([ "$layout" = global ] && echo 1 || echo 0)
  base="$work/$layout"
  # The new set installed afresh: the tree and kiv.lock every trial must end with.
  mkdir -p "$base/clean"
  manifest new > "$base/clean/package.json"
  install "$base/clean" "$base/clean-cache" --linker $linker || { fail "$layout: a clean install failed: $(tail -3 "$base/clean/install.log")"; continue; }
  digest "$base/clean" $([ "$layout" = global ] && echo "$base/clean-cache") > "$base/clean.digest"
  grep -q "p50/built.txt" "$base/clean.digest" || fail "$layout: the clean install did not run p50's script"
  # The global store holds the packages without scripts; p50 (a script) stays in the project.
  if [ "$layout" = global ]; then
    grep -q '^f p20@2.0.0-[0-9a-f]\{16\}/node_modules/p20/lib/f00.js ' "$base/clean.digest" \
      && grep -q '^l node_modules/p20 -> CACHE/links/p20@2.0.0-' "$base/clean.digest" \
      && grep -q '^d node_modules/.kiv/p50@2.0.0/node_modules/p50$' "$base/clean.digest" || fail "global: the store is not used as it should be"
  fi
  cp "$base/clean/kiv.lock" "$base/new.lock"
  # The old set installed: where every trial starts, its cache included.
  mkdir -p "$base/old"
  manifest old > "$base/old/package.json"
  install "$base/old" "$base/old-cache" --linker $linker || { fail "$layout: the old install failed: $(tail -3 "$base/old/install.log")"; continue; }
  cp "$base/old/kiv.lock" "$base/old.lock"
  manifest new > "$base/old/package.json"
  # How long the change takes uninterrupted: the kills fall inside it.
  cp -a "$base/old" "$base/timed" && cp -a "$base/old-cache" "$base/timed-cache"
  start=$(date +%s%N)
  install "$base/timed" "$base/timed-cache" --linker $linker || fail "$layout: the change failed: $(tail -3 "$base/timed/install.log")"
  span_us=$((($(date +%s%N) - start) / 1000))
  cmp -s "$base/timed/kiv.lock" "$base/new.lock" || fail "$layout: the change wrote another kiv.lock than a clean install"
  rm -rf "$base/timed" "$base/timed-cache"

  kinds=""
  left_behind=0
  for trial in $(seq "$trials"); do
    dir="$base/t$trial" cache="$base/c$trial"
    cp -a "$base/old" "$dir" && cp -a "$base/old-cache" "$cache"
    delay_us=$(((RANDOM * 32768 + RANDOM) % (span_us + 1)))
    (cd "$dir" && exec env KIV_INSTALL_CACHE_DIR="$cache" KIV_INSTALL_GLOBAL_STORE=$global_store "$KIV" install --registry "$registry/" --linker $linker < /dev/null > killed.log 2>&1) &
    pid=$!
    sleep "$(printf '0.%06d' "$delay_us")" 2> /dev/null || sleep "$((delay_us / 1000000))"
    kill -KILL "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    [ -n "$(ls -A "$KIV_TMPDIR")" ] && left_behind=$((left_behind + 1))
    if cmp -s "$dir/kiv.lock" "$base/old.lock"; then kinds+="o"
    elif cmp -s "$dir/kiv.lock" "$base/new.lock"; then kinds+="n"
    else
      fail "$layout trial $trial (killed after ${delay_us}us): kiv.lock is neither the old nor the new one: $(head -c 200 "$dir/kiv.lock")"
      continue
    fi
    install "$dir" "$cache" --linker $linker || { fail "$layout trial $trial: the install after the kill failed: $(tail -3 "$dir/install.log")"; continue; }
    [ -z "$(ls -A "$KIV_TMPDIR")" ] || fail "$layout trial $trial: left in the temporary folder: $(ls -A "$KIV_TMPDIR" | head -3)"
    if ! diff <(digest "$dir" $([ "$layout" = global ] && echo "$cache")) "$base/clean.digest" > "$dir.diff"; then
      fail "$layout trial $trial (killed after ${delay_us}us): the tree after the next install differs from a clean one (< after, > clean):"
      head -8 "$dir.diff"
    fi
    ls -a "$dir" | grep -q '^\.lock.*\.tmp$' && [ ! -e "$dir/kiv.lock" ] && fail "$layout trial $trial: only a temporary lockfile is left"
    rm -rf "$dir" "$cache"
  done
  echo "$layout: $trials kills within a ${span_us}us install (o = old kiv.lock left, n = new): $kinds; $left_behind left a temporary folder"
done
exit $((failures > 0))
