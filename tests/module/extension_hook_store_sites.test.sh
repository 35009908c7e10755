# require.extensions hooks set from a store site that has run before are the ones require() uses (a
# cached store used to skip the hook table, so an earlier hook stayed in force).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

echo 'text' > a.txt
echo 'text' > b.data
echo 'text' > c.conf
cat > hooks.cjs <<'JS'
const set = (ext, tag) => { require.extensions[ext] = (module) => { module.exports = tag; }; };
const setTxt = (tag) => { require.extensions[".txt"] = (module) => { module.exports = tag; }; };
for (let i = 0; i < 100; i++) setTxt("txt" + i);
for (const ext of [".data", ".conf"]) for (let i = 0; i < 50; i++) set(ext, ext + i);
console.log(require("./a.txt"), require("./b.data"), require("./c.conf"));
// Removed, then set again from the hot site: a loaded module stays cached, a fresh load uses it.
delete require.extensions[".txt"];
setTxt("again");
console.log(require("./a.txt"));
delete require.cache[require.resolve("./a.txt")];
console.log(require("./a.txt"));
JS
check_run hooks 0 "txt99 .data49 .conf49
txt99
again" "" hooks.cjs

exit $((failures > 0))
