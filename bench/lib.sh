# Shared set-up of the benchmark scripts; source it after `set -euo pipefail`:
#   bench_need <tool>...      stops with a message when a tool is not installed
#   bench_kiv <path> [base]   $kiv: the path, else $KIV, else build/kiv; $base: an optional baseline
#                             kiv (empty when not given); both must be executables, made absolute
#   bench_work [what]         $work: a scratch folder removed at exit; with a name, KEEP=1 keeps it
#                             and says where ("<what> in <folder>")
#   bench_vs_node <warmup> <runs> <width> <workload>...
#                             runs $work/<workload>.mjs with $kiv, $base (when given) and node, the
#                             commands taking turns: ROUNDS rounds of RUNS (default <runs>) runs after
#                             <warmup>; prints one line of medians per workload (its name <width>
#                             wide) with the load average
#   bench_rows_vs_node <script> <title> <unit> <divisor>
#                             runs <script> (which prints {"rows": [[name, ns]...]}) with $kiv and node,
#                             taking turns ROUNDS times (default 3), and prints each row's best time
#                             in <unit> (ns / <divisor>) for both, with node / kiv
#   bench_deno                $deno: the Deno scripts/setup installed, else deno on PATH, else empty
#   bench_ts_graph <folder> <count>
#                             writes a synthetic TypeScript app of <count> modules to <folder> (each
#                             imports two later ones, with a class, an enum and re-exports) with
#                             entry.ts, which prints the first module's value
#   bench_row <what> <kiv> <peer> <unit> [peer name]
#                             with BENCH_ROWS=1, one line "ROW<TAB>what<TAB>kiv<TAB>peer<TAB>unit<TAB>peer
#                             name" (default node; peer "-" when there is none) for bench/all.sh; a
#                             unit ending in /s is a rate (higher is faster), any other a time
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bench_need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      if [ "$tool" = hyperfine ]; then
        echo "hyperfine is missing (scripts/setup installs it)" >&2
      else
        echo "$tool is missing" >&2
      fi
      exit 1
    fi
  done
}

bench_ts_graph() {
  mkdir -p "$1"
  node -e '
const fs = require("fs");
const [root, count] = [process.argv[1], Number(process.argv[2])];
for (let i = 0; i < count; i++) {
  const deps = [2 * i + 1, 2 * i + 2].filter((j) => j < count);
  const lines = deps.map((j) => `import { value${j}, Shape${j} } from "./m${j}";`);
  lines.push(`export enum Kind${i} { A = ${i}, B, C }`);
  lines.push(`export class Shape${i} { constructor(public side: number = ${i % 7}) {} area(): number { return this.side * this.side + Kind${i}.B; } }`);
  const sum = deps.map((j) => `value${j} + new Shape${j}().area()`).join(" + ") || "0";
  lines.push(`export const value${i}: number = (${sum}) % 1000003;`);
  fs.writeFileSync(`${root}/m${i}.ts`, lines.join("\n") + "\n");
}
fs.writeFileSync(`${root}/entry.ts`, `import { value0 } from "./m0";\nconsole.log(value0);\n`);
' "$1" "$2"
}

bench_row() {
  [ "${BENCH_ROWS:-0}" = 1 ] || return 0
  printf 'ROW\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "${5:-node}"
}

bench_absolute() {
  echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}

bench_kiv() {
  kiv=${1:-${KIV:-$bench_root/build/kiv}}
  base=${2:-}
  [ -x "$kiv" ] || { echo "no kiv executable at $kiv" >&2; exit 1; }
  kiv=$(bench_absolute "$kiv")
  if [ -n "$base" ]; then
    [ -x "$base" ] || { echo "no baseline kiv executable at $base" >&2; exit 1; }
    base=$(bench_absolute "$base")
  fi
}

bench_work() {
  work=$(mktemp -d)
  if [ -n "${1:-}" ] && [ "${KEEP:-0}" = 1 ]; then
    echo "$1 in $work"
  else
    trap 'rm -rf "$work"' EXIT
  fi
}

# The HTTP/3 benches' common ground: ngtcp2's example client and server built by scripts/setup
# ($client, $reference), a scratch folder whose servers ($pids) stop at exit, a loopback
# certificate and a htdocs folder with a 5-byte "small" and a SIZE-byte "large" file.
bench_http3_setup() { # <name> <size>
  quic_dir=$(sed -n 's/^KIV_QUIC_DIR:PATH=//p' "$bench_root/build/CMakeCache.txt")
  client=$quic_dir/bin/quic-example-client
  reference=$quic_dir/bin/quic-example-server
  [ -x "$client" ] && [ -x "$reference" ] || { echo "the example client and server are missing: run scripts/setup" >&2; exit 1; }
  bench_work "$1"
  pids=()
  trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  mkdir -p "$work/htdocs" "$work/out"
  printf 'hello' >"$work/htdocs/small"
  head -c "$2" /dev/urandom >"$work/htdocs/large"
}

bench_vs_node() {
  local warmup=$1 runs=$2 width=$3 workload round
  shift 3
  for workload in "$@"; do
    local commands=(-n kiv "$kiv $work/$workload.mjs")
    [ -n "$base" ] && commands+=(-n base "$base $work/$workload.mjs")
    commands+=(-n node "node $work/$workload.mjs")
    for round in $(seq "${ROUNDS:-1}"); do
      hyperfine --shell=none --warmup "$warmup" --runs "${RUNS:-$runs}" --export-json "$work/$workload.$round.json" "${commands[@]}" >/dev/null
    done
    python3 - "$workload" "$width" "$(cut -d' ' -f1-3 /proc/loadavg)" "$work/$workload".*.json <<'PY'
import json, os, statistics, sys
times = {}
for path in sys.argv[4:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
median = {name: statistics.median(t) * 1e3 for name, t in times.items()}
line = f"{sys.argv[1]:<{int(sys.argv[2])}} kiv {median['kiv']:8.1f} ms  node {median['node']:8.1f} ms  node / kiv {median['node'] / median['kiv']:.2f}x"
if "base" in median:
    line += f"  (base {median['base']:.1f} ms, {median['node'] / median['base']:.2f}x)"
print(line + f"  load {sys.argv[3]}")
if os.environ.get("BENCH_ROWS") == "1":
    print(f"ROW\t{sys.argv[1]}\t{median['kiv']:.1f}\t{median['node']:.1f}\tms\tnode")
PY
  done
}

bench_rows_vs_node() {
  local script=$1 title=$2 unit=$3 divisor=$4 round load_before load_after
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  for round in $(seq "${ROUNDS:-3}"); do
    "$kiv" "$script" > "$work/kiv.$round.json"
    node "$script" > "$work/node.$round.json"
  done
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  python3 - "$work" "${ROUNDS:-3}" "$load_before" "$load_after" "$title" "$unit" "$divisor" <<'PY'
import json, os, sys
work, rounds, title, unit, divisor = sys.argv[1], int(sys.argv[2]), sys.argv[5], sys.argv[6], float(sys.argv[7])
best = {}
for who in ("kiv", "node"):
    for r in range(1, rounds + 1):
        for name, ns in json.load(open(f"{work}/{who}.{r}.json"))["rows"]:
            best[(who, name)] = min(best.get((who, name), ns), ns)
names = [name for name, _ in json.load(open(f"{work}/kiv.1.json"))["rows"]]
print(f"{title}, best of {rounds} rounds (load average before {sys.argv[3]}, after {sys.argv[4]})")
print(f"{'':30} {'kiv ' + unit:>11} {'node ' + unit:>11}  node / kiv")
for name in names:
    k, n = best[("kiv", name)], best[("node", name)]
    print(f"{name:30} {k / divisor:11.3f} {n / divisor:11.3f}  {n / k:6.2f}x")
if os.environ.get("BENCH_ROWS") == "1":
    for name in names:
        print(f"ROW\t{name}\t{best[('kiv', name)] / divisor:.4g}\t{best[('node', name)] / divisor:.4g}\t{unit}\tnode")
PY
}

# The calls of the addon benchmarks (bench/napi_calls_vs_node.sh, bench/v8_calls_vs_node.sh), as a
# script at $1 loading ./bench_addon.node; $2 names the object-making row. Prints the rows as JSON.
bench_addon_calls_script() {
  cat >"$1" <<JS
const addon = require("./bench_addon.node");
const rows = [];
let sink = 0;
function time(name, count, body) {
  body(Math.min(count, 100000));
  const start = process.hrtime.bigint();
  body(count);
  rows.push([name, Number(process.hrtime.bigint() - start) / count]);
}
time("add(a, b) x 10M", 1e7, (n) => { for (let i = 0; i < n; i++) sink += addon.add(i, 1); });
time("text() x 10M", 1e7, (n) => { for (let i = 0; i < n; i++) sink += addon.text().length; });
time("$2 x 1M", 1e6, (n) => { for (let i = 0; i < n; i++) sink += addon.object().x; });
time("new Point() wrapped x 1M", 1e6, (n) => { for (let i = 0; i < n; i++) if (new addon.Point()) sink++; });
console.log(JSON.stringify({ rows, sink: sink > 0 }));
JS
}

# bench_deno: $deno, the Deno that scripts/setup installed (its npm platform package's binary), else
# `deno` on PATH, else empty. Deno never checks for updates here: a bench touches loopback only.
bench_deno() {
  local installed
  deno=""
  # The platform package npm picked (linux-x64-glibc, linux-arm64-glibc, ...).
  for installed in "${KIV_CACHE_DIR:-$HOME/.cache/kiv}"/npm-bench/deno@2/node_modules/@deno/*/deno; do
    [ -x "$installed" ] && deno=$installed && break
  done
  if [ -z "$deno" ] && command -v deno >/dev/null; then
    deno=$(command -v deno)
  fi
  export DENO_NO_UPDATE_CHECK=1 DENO_NO_PROMPT=1
}
