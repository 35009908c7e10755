# import() in code node:vm compiled with the runtime's loader (USE_MAIN_CONTEXT_DEFAULT_LOADER), and
# so in node's REPL (--interactive), loads through the runtime's loader; a file name that is neither
# an absolute path nor a URL ("REPL1") resolves from the working directory, as node's does.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir sub
echo 'export const where = import.meta.url.slice(import.meta.url.lastIndexOf("/sub/"));' > sub/target.mjs
script='const vm = require("vm");
const run = (filename) => new vm.Script(`import("./sub/target.mjs").then((m) => console.log(${JSON.stringify(filename)}, m.where))`,
  { filename, importModuleDynamically: vm.constants.USE_MAIN_CONTEXT_DEFAULT_LOADER }).runInThisContext();
run("plain-name").then(() => run(process.cwd() + "/inner/code.js").catch((e) => console.log("absolute", e.code)));'
want='plain-name /sub/target.mjs
absolute ERR_MODULE_NOT_FOUND'
check_kiv vm_script 0 "$want" "" -e "$script"
if command -v node >/dev/null; then
  got=$(node -e "$script" 2>/dev/null)
  [ "$got" = "$want" ] || { echo "node gives: $got"; failures=$((failures + 1)); }
fi

# The REPL: a built-in and a file of the working directory.
repl_input='import("fs").then((ns) => ns.default === require("fs") ? import("./sub/target.mjs") : null).then((m) => process.exit(m ? 0 : 1), () => process.exit(2))'
printf '%s\n' "$repl_input" | timeout "$check_timeout" "$KIV" --interactive >/dev/null 2>"$work/repl.err"
status=$?
[ "$status" -eq 0 ] || { echo "repl import: exit $status"; cat "$work/repl.err"; failures=$((failures + 1)); }

exit $((failures > 0))
