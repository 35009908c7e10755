# Which specifiers runtime plugins' onResolve callbacks are offered, through `kiv run`: bare names
# without a dot, names whose last dot starts a word, and "namespace:path" forms reach the callbacks;
# "./dir" (the text after its last dot starts with "/") and "@scope/pkg" (starts with "@") do not.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# A table of specifiers: each line the specifier and what its import gave (the path the load callback
# saw, or the failure); the last line the paths the resolve callback was offered, in order.
mkdir -p offered/dir
echo 'export default "file";' > offered/dir/index.js
cat > offered/main.mjs <<'EOF2'
const offered = [];
Kiv.plugin({
  setup(build) {
    build.onResolve({ filter: /.*/ }, (args) => {
      offered.push(args.path);
      if (args.path.startsWith(".")) return undefined;
      return { path: "/" + args.path.replace(/[^a-z]/g, "-"), namespace: "made" };
    });
    build.onResolve({ filter: /.*/, namespace: "virt" }, (args) => ({ path: "/virt-" + args.path, namespace: "made" }));
    build.onLoad({ filter: /.*/, namespace: "made" }, (args) => ({ contents: `export default ${JSON.stringify(args.path)};`, loader: "js" }));
  },
});
for (const specifier of ["bare-thing", "bare", "@scope/pkg", "dotted.name", "virt:inside", "./dir"]) {
  try { console.log(specifier, (await import(specifier)).default); } catch (error) { console.log(specifier, "failed:", error.message); }
}
console.log(offered.join(" "));
EOF2
check_run offered 0 "bare-thing /bare-thing
bare /bare
@scope/pkg failed: Cannot find module '@scope/pkg' from '$work/offered/main.mjs'
dotted.name /dotted-name
virt:inside /virt-inside
./dir file
bare-thing bare dotted.name" "" offered/main.mjs

exit $((failures > 0))
