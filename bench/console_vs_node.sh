#!/usr/bin/env bash
# console.log of 100,000 small objects to a file, kiv against node. Usage:
#   bench/console_vs_node.sh [path/to/kiv] [count]
# Prints the best of three wall-clock times of each and the ratio kiv / node.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

KIV=${1:-${KIV:-$(dirname "$0")/../build/kiv}}
COUNT=${2:-100000}
NODE=${NODE:-node}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

cat > "$WORK/log_objects.js" <<SCRIPT
for (let i = 0; i < $COUNT; i++) console.log({ id: i, name: "item", tags: [1, 2], ok: true });
SCRIPT

best_of_three() {
    local best=""
    for _ in 1 2 3; do
        local start end elapsed
        start=$(date +%s.%N)
        "$@" "$WORK/log_objects.js" > "$WORK/out.txt"
        end=$(date +%s.%N)
        elapsed=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || (( $(echo "$elapsed < $best" | bc -l) )); then best=$elapsed; fi
    done
    echo "$best"
}

kiv_time=$(best_of_three "$KIV" run)
kiv_lines=$(wc -l < "$WORK/out.txt")
node_time=$(best_of_three "$NODE")
node_lines=$(wc -l < "$WORK/out.txt")

printf 'kiv:  %.3f s (%s lines)\n' "$kiv_time" "$kiv_lines"
printf 'node: %.3f s (%s lines)\n' "$node_time" "$node_lines"
printf 'ratio kiv/node: %.2f\n' "$(echo "$kiv_time / $node_time" | bc -l)"
bench_row "console.log of $COUNT small objects to a file" "$(printf '%.0f' "$(echo "$kiv_time * 1000" | bc -l)")" \
  "$(printf '%.0f' "$(echo "$node_time * 1000" | bc -l)")" ms
