# Sourced by the install tests: a scratch folder removed at exit (with the local registry, when
# one was started), the install cache inside it, plain output, and fail().
set -uo pipefail
# Tests of other areas source this file too.
install_lib_dir=$(dirname "${BASH_SOURCE[0]}")
# Without a scratch folder every "$work/..." below would be a path under / (a full disk does that).
work=$(mktemp -d) && [ -d "$work" ] || { echo "cannot make a scratch folder"; exit 1; }
registry_pid=
trap '[ -n "$registry_pid" ] && kill "$registry_pid" 2>/dev/null; rm -rf "$work"' EXIT
export NO_COLOR=1
export KIV_INSTALL_CACHE_DIR="$work/cache"
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

# start_registry <packages.json> [<certificate> <key>]: local_registry.py on a free loopback port,
# over HTTPS when given a certificate; sets $registry (without a trailing slash).
start_registry() {
  # A registry started again must not be found by the last one's port: the redirection below
  # empties the file only once the new process runs.
  rm -f "$work/port"
  python3 "$install_lib_dir/local_registry.py" "$@" > "$work/port" 2> "$work/registry.log" &
  registry_pid=$!
  for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
  [ -s "$work/port" ] || { echo "the local registry did not start:"; cat "$work/registry.log"; exit 1; }
  registry="$([ $# -gt 1 ] && echo https || echo http)://127.0.0.1:$(cat "$work/port")"
}

# seen <folder>: for the root and each member ($members, else "." and every folder of packages/),
# every dependency it lists and what Node's lookup finds for it from there: a member's folder
# relative to the project, or a registry package's version.
seen() {
  node -e '
    const fs = require("fs"), path = require("path");
    const root = fs.realpathSync(process.argv[1]);
    const folders = process.argv[2] ? process.argv[2].split(" ")
      : ["."].concat(fs.readdirSync(root + "/packages").map((name) => "packages/" + name));
    const lines = [];
    for (const folder of folders) {
      const json = JSON.parse(fs.readFileSync(path.join(root, folder, "package.json"), "utf8"));
      const names = new Set();
      for (const group of ["dependencies", "devDependencies", "optionalDependencies", "peerDependencies"])
        for (const name of Object.keys(json[group] || {})) names.add(name);
      for (const name of [...names].sort()) {
        let found = "missing";
        for (let dir = path.join(root, folder); ; dir = path.dirname(dir)) {
          const candidate = path.join(dir, "node_modules", name);
          if (fs.existsSync(candidate)) {
            const real = path.relative(root, fs.realpathSync(candidate));
            found = real.split(path.sep).includes("node_modules") ? "registry " + JSON.parse(fs.readFileSync(candidate + "/package.json", "utf8")).version : real;
            break;
          }
          if (dir === root) break;
        }
        lines.push(folder + " " + name + " -> " + found);
      }
    }
    console.log(lines.join("\n"));' "$1" "${members:-}"
}

# links_like_pnpm: pnpm installs `fixture <folder>` in both layouts, and `seen <folder>` of each
# must print $expected. Returns 1 after saying so when pnpm is not installed; sets $pnpm otherwise.
links_like_pnpm() {
  pnpm=${KIV_NPM_LOCKFILE_TOOLS_DIR:-}/node_modules/pnpm/bin/pnpm.cjs
  if [ -z "${KIV_NPM_LOCKFILE_TOOLS_DIR:-}" ] || [ ! -f "$pnpm" ]; then
    echo "skipped the comparison with pnpm: pnpm is not installed (scripts/setup installs it)"
    return 1
  fi
  local linker dir out got
  for linker in hoisted isolated; do
    dir=$work/pnpm-$linker
    fixture "$dir"
    if ! out=$(cd "$dir" && node "$pnpm" install --config.node-linker=$linker --store-dir "$work/pnpm-store" \
        --cache-dir "$work/pnpm-cache" --ignore-scripts --reporter=silent 2>&1); then
      fail "pnpm ($linker) failed on the fixture: $out"
      continue
    fi
    got=$(seen "$dir")
    [ "$got" = "$expected" ] || fail "pnpm ($linker) links otherwise than kiv:
$got"
  done
  return 0
}
