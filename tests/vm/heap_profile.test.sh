# --heap-prof and --heap-prof-md: the heap profile written at exit, its file name and directory,
# the line that says where it went, the failure line; and the Markdown profile of a script that
# keeps 10,000 objects of one class in a Map, which it must show as what retains the most.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat >leak.js <<'JS'
class Leaky { constructor(i) { this.i = i; this.payload = ["item", i].join(" "); } }
globalThis.keep = new Map();
for (let i = 0; i < 10000; i++) keep.set(i, new Leaky(i));
console.log(keep.size);
JS

check_kiv snapshot_default 0 "10000" "Heap profile written to: $work/Heap." --heap-prof leak.js
made=$(ls Heap.*.heapsnapshot 2>/dev/null | wc -l)
[ "$made" = 1 ] || { echo "snapshot_default: made $made files"; failures=$((failures + 1)); }
check_kiv markdown_in_new_dir 0 "10000" "Heap profile written to: $work/new/dir/leak.md" \
  --heap-prof-md --heap-prof-dir=new/dir --heap-prof-name=leak.md leak.js
check_kiv both_markdown_wins 0 "10000" "using --heap-prof-md (markdown format)" --heap-prof --heap-prof-md --heap-prof-dir=both leak.js
[ -n "$(ls both/Heap.*.md 2>/dev/null)" ] || { echo "both_markdown_wins: no .md"; failures=$((failures + 1)); }
touch plain_file
check_kiv unwritable 0 "10000" "WriteFailed: Failed to write heap profile" --heap-prof --heap-prof-dir=plain_file/sub leak.js

# The report: its sections in order; the Map (with the 10,000 objects and their strings) first in
# both rankings after the graph root and the global object that holds it; the class counted; the
# Map's chain from the global; the strings' text and the property names listed.
md=new/dir/leak.md
want_sections="# Kiv Heap Profile|## Summary|## Top 50 Types by Retained Size|## Top 50 Largest Objects|## Retainer Chains|## GC Roots|## All Objects|## All Edges|## String Values|## Complete Type Statistics|## Property Names"
sections=$(grep -E '^#{1,2} ' "$md" | tr '\n' '|' | sed 's/|$//')
[ "$sections" = "$want_sections" ] || { echo "sections: $sections"; failures=$((failures + 1)); }
# The first row of a table whose type is neither the root's nor the global object's: rank and type.
first_below_global() {
  awk -F'|' -v title="$1" -v column="$2" '$0 ~ "^## " title {on=1; next} on && /^## / {exit}
    on && $2+0 > 0 && $column !~ /`(<root>|GlobalObject)`/ {gsub(/[ `]/, "", $column); print $2+0, $column; exit}' "$md"
}
top_type=$(first_below_global "Top 50 Types" 3)
top_object=$(first_below_global "Top 50 Largest" 4)
leaky=$(awk -F'|' '/^## Top 50 Types/{on=1} on && $3 ~ /`Leaky`/ {print $4; exit}' "$md" | tr -d ' ')
rank=${top_object%% *}
map_retained=$(awk -F'|' -v rank="$rank" '/^## Top 50 Largest/{on=1} on && $2+0==rank {print $6; exit}' "$md" | tr -d ' ')
chain=$(awk -v rank="$rank" '$0 ~ "^### " rank "\\. Object" {on=1; next} on && /^```$/ {n++; if (n==2) exit; next} on {print}' "$md")
[ "${top_type#* } ${top_object#* } $leaky" = "Map Map 10000" ] && [ "$rank" -le 3 ] || { echo "ranking: '$top_type' '$top_object' '$leaky'"; failures=$((failures + 1)); }
case $map_retained in *MB) ;; *) echo "map retained: $map_retained"; failures=$((failures + 1)) ;; esac
if ! grep -q '^GlobalObject#[0-9]* \[ROOT\] ([^)]*) \.keep -> $' <<<"$chain" || ! grep -q '^    Map#[0-9]* ' <<<"$chain"; then
  printf 'chain:\n%s\n' "$chain"
  failures=$((failures + 1))
fi
grep -q '^| [0-9]* | [0-9]* | `item 9999` |$' "$md" || { echo "no string value row for 'item 9999'"; failures=$((failures + 1)); }
grep -q '^| [0-9]* | `payload` |$' "$md" || { echo "no property name row for payload"; failures=$((failures + 1)); }

exit $((failures > 0))
