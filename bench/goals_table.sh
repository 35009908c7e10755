#!/usr/bin/env bash
# The rows where kiv must not lose to node and where it must reach the machine's ceiling, each run
# by its own benchmark at that benchmark's sizes (medians of ROUNDS, default 5), then one table:
# node's figure, the ceiling (the same system calls in C, or `cat`) where there is one, kiv's, the
# ratios, the goal and whether kiv meets it.
#   await   bench/await_loop_vs_node.sh        3,000,000 awaits: kiv at least 1.5x node
#   fs      bench/fs_small_sync_vs_node.sh     readFileSync/writeFileSync 1 KB x 20,000, on disk and
#                                              on tmpfs: 2x node
#   crypto  bench/crypto_aead_vs_node.sh       chacha20-poly1305, 64 KB updates: 1.5x node
#   stream  bench/stream_pipeline_vs_node.sh   1 GiB file -> Transform -> file, and Response.body:
#                                              1.5x node; the file row at 80% of cat's speed. Beside
#                                              them, without a goal: each row's own byte loop alone
#                                              (the XOR, the sum) over 1 GiB in memory, its floor
#   tcp     bench/tcp_echo_vs_node.sh          echo of 1 GB: 90% of a C epoll echo. Beside node:net,
#                                              without a goal: C reading into a fresh buffer a read
#                                              and writing 64 KB chunks, as node:net's 'data' must
#   spawn   bench/spawn_vs_node.sh             sequential spawns of /bin/true: 90% of C posix_spawn
#   graph   bench/module_graph_startup.sh      a 1,000-module CommonJS graph run again: 1.5x node
# Usage: bench/goals_table.sh [path to kiv]   (default: build/kiv)
# Environment: BENCHES (default "await fs crypto stream tcp spawn graph"), ROUNDS, SIZE_MB and DIR
# (the stream benchmark's, when a disk has no room for its two files of 1 GiB), MB (the echo's);
# KEEP=1 keeps the benchmarks' outputs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}"
bench_work "the benchmarks' outputs"
rounds=$(( ${ROUNDS:-5} < 5 ? 5 : ${ROUNDS:-5} ))
benches=${BENCHES:-await fs crypto stream tcp spawn graph}
for bench in $benches; do
  case $bench in await | fs | crypto | stream | tcp | spawn | graph) ;; *) echo "no benchmark '$bench' (await fs crypto stream tcp spawn graph)" >&2; exit 1 ;; esac
done

run() { # run <name> <script> [environment...]: the script's ROW lines, tagged with the name
  local name=$1 script=$2
  shift 2
  echo "$name: bench/$script $(date -u +%H:%M:%S), load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  if ! env BENCH_ROWS=1 ROUNDS="$rounds" "$@" bash "$bench_root/bench/$script" "$kiv" > "$work/$name.out" 2>&1; then
    echo "bench/$script failed:" >&2
    tail -n 5 "$work/$name.out" >&2
  fi
  awk -F'\t' -v name="$name" '$1 == "ROW" { print name "\t" $0 }' "$work/$name.out" >> "$work/rows.tsv"
}
: > "$work/rows.tsv"
for bench in $benches; do
  case $bench in
    await) run await await_loop_vs_node.sh ;;
    fs) run fs fs_small_sync_vs_node.sh ;;
    crypto) run crypto crypto_aead_vs_node.sh ROWS=streamed ;;
    stream) run stream stream_pipeline_vs_node.sh ROWS="file body cat sum xor" ;;
    tcp) run tcp tcp_echo_vs_node.sh ;;
    spawn) run spawn spawn_vs_node.sh ROWS=sequential ;;
    graph) run graph module_graph_startup.sh ;;
  esac
done

python3 - "$work/rows.tsv" "$rounds" $benches <<'PY'
import os, sys
rows_file, rounds, ran = sys.argv[1], sys.argv[2], set(sys.argv[3:])
# The stream and echo benchmarks name their rows after their sizes.
file_mb, echo_mb = os.environ.get("SIZE_MB", "1024"), os.environ.get("MB", "1024")
found = {}
for line in open(rows_file):
    bench, _, what, kiv, peer, unit, peer_name = line.rstrip("\n").split("\t")[:7]
    # A row its benchmark did not run prints no figure.
    try:
        found[(bench, what)] = (float(kiv), float(peer) if peer not in ("", "-") else None, unit, peer_name)
    except ValueError:
        pass

# (benchmark, row, its name here, the row against the ceiling or None, goal against node, goal
# against the ceiling): a goal of None is no goal.
goals = [
    ("await", "top_level", "3,000,000 awaits at a module's top level", None, 1.5, None),
    ("await", "in_function", "3,000,000 awaits in an async function", None, 1.5, None),
    ("fs", "readFileSync 1 KB x 20,000", "readFileSync 1 KB x 20,000", "readFileSync 1 KB x 20,000, the same system calls in C", 2.0, None),
    ("fs", "writeFileSync 1 KB x 20,000", "writeFileSync 1 KB x 20,000", "writeFileSync 1 KB x 20,000, the same system calls in C", 2.0, None),
    ("fs", "readFileSync 1 KB x 20,000, tmpfs", "readFileSync 1 KB x 20,000 on tmpfs", "readFileSync 1 KB x 20,000, tmpfs, the same system calls in C", 2.0, None),
    ("fs", "writeFileSync 1 KB x 20,000, tmpfs", "writeFileSync 1 KB x 20,000 on tmpfs", "writeFileSync 1 KB x 20,000, tmpfs, the same system calls in C", 2.0, None),
    ("crypto", "chacha20-poly1305 streamed encrypt, 64 KB updates", "chacha20-poly1305 encrypt, 64 KB updates", None, 1.5, None),
    ("crypto", "chacha20-poly1305 streamed decrypt, 64 KB updates", "chacha20-poly1305 decrypt, 64 KB updates", None, 1.5, None),
    ("stream", f"{file_mb} MiB file -> XOR Transform -> file (stream.pipeline)", f"{file_mb} MiB file -> XOR Transform -> file", f"{file_mb} MiB file -> XOR Transform -> file (stream.pipeline), against cat", 1.5, 0.8),
    ("stream", f"{file_mb} MiB XORed in memory (the file row's loop)", f"{file_mb} MiB XORed in memory, the file row's loop alone", None, None, None),
    ("stream", f"{file_mb} MiB file through Response.body (Readable.toWeb)", f"{file_mb} MiB file through Response.body", None, 1.5, None),
    ("stream", f"{file_mb} MiB summed in memory (the body row's loop)", f"{file_mb} MiB summed in memory, the body row's loop alone", None, None, None),
    ("tcp", f"echo of {echo_mb} MB, node:net", f"TCP echo of {echo_mb} MB, node:net", f"echo of {echo_mb} MB, node:net against C epoll", None, 0.9),
    ("tcp", f"echo of {echo_mb} MB, node:net", f"TCP echo of {echo_mb} MB, node:net, against C reading into a fresh buffer a read", f"echo of {echo_mb} MB, node:net against C epoll with a fresh buffer a read", None, None),
    ("tcp", f"echo of {echo_mb} MB, Kiv.connect/Kiv.listen against node:net", f"TCP echo of {echo_mb} MB, Kiv.connect", f"echo of {echo_mb} MB, Kiv.connect/Kiv.listen against C epoll", None, 0.9),
    ("spawn", "child_process.spawn, sequential", "spawn /bin/true one after another, child_process", "child_process.spawn against posix_spawn in C, sequential", None, 0.9),
    ("spawn", "Kiv.spawn against child_process.spawn, sequential", "spawn /bin/true one after another, Kiv.spawn", "Kiv.spawn against posix_spawn in C, sequential", None, 0.9),
    ("graph", "CJS graph, cache warm (median)", "1,000-module CommonJS graph, second run", None, 1.5, None),
]

def faster(kiv, peer, unit):
    # A rate is better higher, a time lower: how many times kiv's is the better one.
    return kiv / peer if unit.endswith("/s") else peer / kiv

def figure(value, unit):
    return f"{value:,.0f} {unit}" if value >= 100 else f"{value:.1f} {unit}"

print(f"medians of {rounds} rounds each; kiv/node and kiv/ceiling are how many times kiv's figure is the better one")
print()
print("| row | node | ceiling | kiv | kiv/node | kiv/ceiling | goal | met |")
print("|---|---|---|---|---|---|---|---|")
for bench, what, name, ceiling_row, node_goal, ceiling_goal in goals:
    row = found.get((bench, what))
    if not row:
        if bench in ran:
            print(f"| {name} | | | (no figure: see its benchmark's output) | | | | no |")
        continue
    kiv, node, unit, _ = row
    ceiling = found.get((bench, ceiling_row)) if ceiling_row else None
    c = ceiling[1] if ceiling else None
    vs_node = faster(kiv, node, unit) if node else None
    vs_ceiling = faster(kiv, c, unit) if c else None
    wanted, met = [], True
    if node_goal is not None:
        wanted.append(f"{node_goal:g}x node")
        met = met and vs_node is not None and vs_node >= node_goal
    if ceiling_goal is not None:
        wanted.append(f"{ceiling_goal:.0%} of the ceiling")
        met = met and vs_ceiling is not None and vs_ceiling >= ceiling_goal
    cells = [name, figure(node, unit) if node else "", figure(c, unit) if c else "", figure(kiv, unit),
             f"{vs_node:.2f}x" if vs_node else "", f"{vs_ceiling:.0%}" if vs_ceiling else "", ", ".join(wanted) or "none (a floor)",
             ("yes" if met else "no") if wanted else ""]
    print("| " + " | ".join(cells) + " |")
PY
