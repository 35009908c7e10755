# With node.fs.sync traced, synchronous fs calls write one span per system call, named as node's
# (fs.sync.open, fs.sync.unlink, ...). Calls of several system calls: readFileSync, writeFileSync
# and truncateSync give node's sequences (compared with node's where it is here; node reads text
# without an fstat), mkdirSync with `recursive` node's one span; rmSync one span per system call it
# makes (node's rmSync walks the tree in script with calls of its own, so the rows marked 0 are this
# runtime's sequences).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# spans <host> <code>: the names of the fs.sync spans the host writes for the code, without
# "fs.sync.", in order.
spans() {
  rm -rf run && mkdir run && (cd run && "$1" --trace-events-enabled --trace-event-categories node.fs.sync -e "$2" >/dev/null 2>&1) || { echo "failed"; return; }
  "$KIV" -e 'const events = JSON.parse(require("fs").readFileSync("run/node_trace.1.log", "utf8")).traceEvents;
    console.log(events.filter((e) => e.ph === "B" && e.cat === "node,node.fs,node.fs.sync").map((e) => e.name.slice(8)).join(" "))'
}

# case: name | node too (1) or this runtime's own (0) | spans | code
while IFS='|' read -r name as_node want code; do
  got=$(spans "$KIV" "$code")
  if [ "$got" != "$want" ]; then
    printf '%s:\n--- got:  %s\n--- want: %s\n' "$name" "$got" "$want"; failures=$((failures + 1))
  fi
  if [ "$as_node" = 1 ] && command -v node >/dev/null; then
    from_node=$(spans node "$code")
    [ "$from_node" = "$want" ] || { printf '%s: node now writes %s\n' "$name" "$from_node"; failures=$((failures + 1)); }
  fi
done <<'TABLE'
read_file|1|open write close open fstat read close|fs.writeFileSync("a", "123"); fs.readFileSync("a")
read_file_text|0|open write close open fstat read close|fs.writeFileSync("a", "123"); fs.readFileSync("a", "utf8")
write_file_bytes|1|open write close|fs.writeFileSync("a", Buffer.from("1"), { flag: "a" })
truncate|1|open write close open ftruncate close|fs.writeFileSync("a", "123"); fs.truncateSync("a", 1)
truncate_missing|1|open|try { fs.truncateSync("missing") } catch {}
rm_file|1|open write close lstat lstat unlink|fs.writeFileSync("a", "1"); fs.rmSync("a")
rm_missing_forced|0|lstat|fs.rmSync("missing", { force: true })
mkdir_recursive|1|mkdir|fs.mkdirSync("d/e/f", { recursive: true })
rm_tree|0|mkdir open write close lstat lstat readdir readdir unlink rmdir rmdir|fs.mkdirSync("d/e", { recursive: true }); fs.writeFileSync("d/e/x", "1"); fs.rmSync("d", { recursive: true })
rm_empty_folder|0|mkdir lstat lstat readdir rmdir|fs.mkdirSync("d"); fs.rmSync("d", { recursive: true })
TABLE

# truncate fails as node's does, through the open.
check_kiv truncate_folder 0 "EISDIR open" "" -e 'try { require("fs").truncateSync(".") } catch (e) { console.log(e.code, e.syscall) }'
check_kiv truncate_result 0 "1 ab" "" -e 'const fs = require("fs"); fs.writeFileSync("t", "abc"); fs.truncateSync("t", 2); fs.truncate("t", 1, () => { fs.promises.truncate("t", 2).then(() => console.log(fs.statSync("t").size - 1, fs.readFileSync("t", "latin1").replace("\0", "b"))) })'

exit $((failures > 0))
