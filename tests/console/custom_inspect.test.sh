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

# The first coloured call in a global object makes its stylize function; when that throws (here: at
# the stack limit), the error goes to the caller like any other and the process goes on.
cat > deep.js <<'EOF2'
const o = { [Symbol.for("nodejs.util.inspect.custom")]() { return 1; } };
let deepest = 0;
function r(n) { try { r(n + 1); } catch { deepest = n; Kiv.inspect(o, { colors: true }); } }
r(0);
console.log(deepest > 0, Kiv.inspect(o, { colors: true }).includes("\x1b[33m1"));
EOF2
check_run near_stack_limit 0 "true true" "" deep.js

# A custom inspector's text of several lines: its later lines start at the indentation where it is
# printed, as node lays them out (in arrays, objects and console groups alike).
cat > lines.js <<'EOF2'
const o = { [Symbol.for("nodejs.util.inspect.custom")]() { return "V {\n  a: 1,\n}"; } };
console.log(o);
console.log([{ k: o }]);
console.group("g");
console.log([o]);
console.groupEnd();
EOF2
check_run multi_line_text 0 "V {
  a: 1,
}
[
  {
    k: V {
      a: 1,
    },
  }
]
g
  [
    V {
      a: 1,
    }
  ]" "" lines.js

exit $((failures > 0))
