# Custom inspect functions through `kiv run`: the arguments Node gives them (remaining depth, options
# whose own keys are stylize, depth and colors, and the inspect function), at the top and nested.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > inspect.js <<'EOF2'
const custom = Symbol.for("nodejs.util.inspect.custom");
const o = { [custom](depth, options, inspect) {
  return [depth, Object.keys(options).join("+"), options.depth, options.colors, typeof options.stylize, inspect === Kiv.inspect].join(" ");
} };
console.log(o);
console.log([o]);
console.log(Kiv.inspect(o, { depth: 5 }));
EOF2
check_run arguments 0 "2 stylize+depth+colors 2 false function true
[
  1 stylize+depth+colors 2 false function true
]
5 stylize+depth+colors 5 false function true" "" inspect.js

exit $((failures > 0))
