# The side-by-side benchmarks of bench/ against bench/all.sh, which runs them for the README's one
# table: every script is on its list (a new one left off would silently miss the table), every name
# on the list is a script that parses and prints rows, and the table turns rows into the right ratios.
set -euo pipefail
root=${KIV_SOURCE_DIR:?run this through ctest}
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }

listed=$(sed -n '/^benchmarks=(/,/^)/p' "$root/bench/all.sh" | sed -n 's/^  "\([a-z0-9_]*\)|.*/\1/p')
for script in "$root"/bench/*.sh; do
  name=$(basename "$script" .sh)
  # all.sh and goals_table.sh run the others.
  case $name in lib | all | goals_table) continue ;; esac
  grep -qx "$name" <<<"$listed" || fault "bench/$name.sh is not on bench/all.sh's list"
done
bash -n "$root/bench/goals_table.sh" || fault "bench/goals_table.sh does not parse"
for name in $listed; do
  script=$root/bench/$name.sh
  [ -f "$script" ] || { fault "bench/all.sh lists $name, which is no script of bench/"; continue; }
  bash -n "$script" || fault "bench/$name.sh does not parse"
  grep -qE 'bench_row|bench_vs_node|bench_rows_vs_node|ROW' "$script" || fault "bench/$name.sh prints no rows"
done

# One benchmark of each kind of row: a time and a rate each way, an even one, no peer, a named peer;
# then a benchmark that ran out of time.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' $'BENCH\tfirst\t1.00\t2.00\t0\t5\tfirst things' \
  $'ROW\ta quicker time\t10\t25\tms\tnode' \
  $'ROW\ta slower time\t30\t10\tns\tnode' \
  $'ROW\ta higher rate\t3000\t1000\trequests/s\tnode' \
  $'ROW\ta lower rate\t500\t2000\tMB/s\tnode' \
  $'ROW\tan even one\t1000\t1001\tms\tnode' \
  $'ROW\tkiv alone\t42\t-\tms\t-' \
  $'ROW\tanother peer\t12.5\t25\tms\tesbuild 0.25' \
  $'BENCH\tsecond\t2.00\t3.00\t124\t300\tsecond things' > "$work/rows.tsv"
python3 "$root/bench/rows_table.py" "$work/rows.tsv" "today" 6 15 v20 abc 0 > "$work/table.md"
while IFS= read -r want; do
  grep -qxF -- "$want" "$work/table.md" || fault "table lacks: $want"
done <<'ROWS'
| **first** | | | | 1.00 → 2.00 |
| a quicker time | 10.0 ms | 25.0 ms | 2.50x faster | |
| a slower time | 30.0 ns | 10.0 ns | 3.00x slower | |
| a higher rate | 3,000 requests/s | 1,000 requests/s | 3.00x faster | |
| a lower rate | 500 MB/s | 2,000 MB/s | 4.00x slower | |
| an even one | 1,000 ms | 1,001 ms | even | |
| kiv alone | 42.0 ms | | | |
| another peer | 12.5 ms | esbuild 0.25: 25.0 ms | 2.00x faster | |
| **second** | | | | 2.00 → 3.00 |
| ran out of time after 300 s: rows may be missing | | | | |
- `bench/first.sh`: first things.
ROWS
[ "$faults" = 0 ] || { cat "$work/table.md"; exit 1; }
echo "bench scripts: all listed, all parse, the table is right"
