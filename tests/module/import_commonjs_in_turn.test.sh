# import() of a file node reads as CommonJS (".cjs", or ".js" in a "type": "commonjs" package) loads
# it at once, as node does, so it settles before a process.nextTick queued beside it runs; an ES
# module may take a turn of the loop.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

project timing \
  a.cjs 'module.exports = 1;' \
  cjs/package.json '{ "type": "commonjs" }' \
  cjs/b.js 'module.exports = 2;' \
  main.mjs 'for (const file of ["./a.cjs", "./cjs/b.js"]) {
  let ticked = false;
  process.nextTick(() => { ticked = true; });
  await import(file);
  console.log(file, ticked);
}'
check_kiv in_turn 0 "./a.cjs false
./cjs/b.js false" "" run main.mjs

exit $((failures > 0))
