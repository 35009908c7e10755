# node:module's global search paths: Module._initPaths computes Module.globalPaths from NODE_PATH
# (entries first, unresolved, empty ones dropped), HOME (.node_modules, .node_libraries) and the
# folder two levels above the executable (lib/node); require("module") starts with that list.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

prefix=$(dirname "$(dirname "$(readlink -f "$KIV")")")
[ "$prefix" = / ] && prefix=""

cat > show.js <<'EOF2'
const Module = require("module");
console.log(JSON.stringify(Module.globalPaths));
EOF2

# name | HOME (- unset) | NODE_PATH (- unset) | expected globalPaths
cases=(
  "both|/h|/a::/b|[\"/a\",\"/b\",\"/h/.node_modules\",\"/h/.node_libraries\",\"$prefix/lib/node\"]"
  "neither|-|-|[\"$prefix/lib/node\"]"
  "empty_values||:|[\"$prefix/lib/node\"]"
  "relative_entries|-|rel:./x/|[\"rel\",\"./x/\",\"$prefix/lib/node\"]"
  "home_folded|/h/../k//|-|[\"/k/.node_modules\",\"/k/.node_libraries\",\"$prefix/lib/node\"]"
  "home_root|/|-|[\"/.node_modules\",\"/.node_libraries\",\"$prefix/lib/node\"]"
  "home_relative|dir/./h|-|[\"$work/dir/h/.node_modules\",\"$work/dir/h/.node_libraries\",\"$prefix/lib/node\"]"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name home node_path want <<<"$row"
  # env takes its -u options before the assignments.
  args=(env -u HOME -u NODE_PATH)
  [ "$home" = - ] || args+=("HOME=$home")
  [ "$node_path" = - ] || args+=("NODE_PATH=$node_path")
  out=$(timeout 60 "${args[@]}" "$KIV" run show.js 2>&1 </dev/null)
  if [ "$out" != "$want" ]; then
    printf '%s:\n--- got:\n%s\n--- wanted:\n%s\n' "$name" "$out" "$want"
    failures=$((failures + 1))
  fi
done

# The function itself: a plain data property, no name, no parameters, not a constructor; a detached
# call still writes Module.globalPaths, replacing a script's own value.
cat > again.js <<'EOF2'
const Module = require("module");
const d = Object.getOwnPropertyDescriptor(Module, "_initPaths");
console.log(typeof d.value, d.writable, d.enumerable, d.configurable, JSON.stringify(d.value.name), d.value.length);
try { new Module._initPaths(); console.log("constructed"); } catch (e) { console.log("new:", e.constructor.name); }
Module.globalPaths = "mine";
Kiv.env.NODE_PATH = "/z:/y";
const init = Module._initPaths;
console.log(init(), JSON.stringify(Module.globalPaths.slice(0, 3)));
EOF2
HOME=/h NODE_PATH=/a check_run again 0 "function true true true \"\" 0
new: TypeError
undefined [\"/z\",\"/y\",\"/h/.node_modules\"]" "" again.js

exit $((failures > 0))
