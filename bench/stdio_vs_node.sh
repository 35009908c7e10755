#!/usr/bin/env bash
# 1,000,000 short lines through console.log and through process.stdout.write, each to a file and to a
# pipe, kiv against node. Usage:
#   bench/stdio_vs_node.sh [path/to/kiv] [count]
# Prints the best of three wall-clock times of each case and the ratio kiv / node.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

KIV=${1:-${KIV:-$(dirname "$0")/../build/kiv}}
COUNT=${2:-1000000}
NODE=${NODE:-node}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

cat > "$WORK/console.js" <<SCRIPT
for (let i = 0; i < $COUNT; i++) console.log("line", i);
SCRIPT
cat > "$WORK/stdout.js" <<SCRIPT
for (let i = 0; i < $COUNT; i++) process.stdout.write("line " + i + "\n");
SCRIPT

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

best_of_three() {
    local best="" elapsed
    for _ in 1 2 3; do
        elapsed=$(seconds "$@")
        if [ -z "$best" ] || (( $(echo "$elapsed < $best" | bc -l) )); then best=$elapsed; fi
    done
    echo "$best"
}

to_file() { "$@" > "$WORK/out.txt"; }
to_pipe() { "$@" | cat > "$WORK/out.txt"; }

for script in console stdout; do
    for sink in to_file to_pipe; do
        kiv_time=$(best_of_three $sink "$KIV" "$WORK/$script.js")
        kiv_lines=$(wc -l < "$WORK/out.txt")
        node_time=$(best_of_three $sink "$NODE" "$WORK/$script.js")
        node_lines=$(wc -l < "$WORK/out.txt")
        printf '%-8s %-8s kiv %.3f s (%s lines)  node %.3f s (%s lines)  kiv/node %.2f\n' "$script" "${sink#to_}" \
            "$kiv_time" "$kiv_lines" "$node_time" "$node_lines" "$(echo "$kiv_time / $node_time" | bc -l)"
        bench_row "$COUNT lines, $( [ $script = console ] && echo console.log || echo process.stdout.write ) to a ${sink#to_}" \
            "$(printf '%.0f' "$(echo "$kiv_time * 1000" | bc -l)")" "$(printf '%.0f' "$(echo "$node_time * 1000" | bc -l)")" ms
    done
done
