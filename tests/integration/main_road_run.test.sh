# The ways a user starts a program: `kiv FILE` and `kiv run FILE` on every file kind, arguments after
# the file, a shebang line, a file without an extension, kivfig.toml and command-line preloads
# written in TypeScript, and the README's first program.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

echo 'const n: number = 1; console.log("ts", n, typeof require, process.argv.slice(2).join(","));' > a.ts
printf '/** @jsxRuntime classic @jsx h */\nconst h = (t: string): string => "<" + t + ">";\nconsole.log("tsx", <b />, process.argv.slice(2).join(","));\n' > a.tsx
printf '/** @jsxRuntime classic @jsx h */\nconst h = (t) => "<" + t + ">";\nconsole.log("jsx", <i />, process.argv.slice(2).join(","));\n' > a.jsx
echo 'console.log("js", typeof module, process.argv.slice(2).join(","));' > a.js
echo 'console.log("mjs", typeof module, process.argv.slice(2).join(","));' > a.mjs
echo 'console.log("cjs", typeof module, process.argv.slice(2).join(","));' > a.cjs
echo 'const n: number = 2; export {}; console.log("mts", typeof module, process.argv.slice(2).join(","));' > a.mts
echo 'const n: number = 3; console.log("cts", typeof module, process.argv.slice(2).join(","));' > a.cts
printf '#!/usr/bin/env kiv\nconst s: string = "shebang";\nconsole.log(s, process.argv.slice(2).join(","));\n' > shebang.ts
echo 'console.log("no extension", typeof module, process.argv.slice(2).join(","));' > noext

# entry | expected output with the arguments "x --flag"
while IFS='|' read -r entry want; do
  [ -n "$entry" ] || continue
  name=${entry//./_}
  name=${name//\//_}
  check_kiv "file_$name" 0 "$want" "" "$entry" x --flag
  check_kiv "run_$name" 0 "$want" "" run "$entry" x --flag
done <<'TABLE'
a.ts|ts 1 function x,--flag
a.tsx|tsx <b> x,--flag
a.jsx|jsx <i> x,--flag
a.js|js object x,--flag
a.mjs|mjs undefined x,--flag
a.cjs|cjs object x,--flag
a.mts|mts undefined x,--flag
a.cts|cts object x,--flag
shebang.ts|shebang x,--flag
noext|no extension object x,--flag
./a.ts|ts 1 function x,--flag
TABLE
check_kiv absolute_path 0 "ts 1 function " "" "$work/a.ts"

# Preloads run before the entry, the kivfig.toml ones first; TypeScript preloads are transpiled.
mkdir preloads
cat > preloads/first.ts <<'EOF'
const order: string[] = ((globalThis as any).order ??= []);
order.push("kivfig");
EOF
echo '(globalThis as any).order.push("flag");' > preloads/second.ts
echo 'console.log((globalThis as any).order.join(","), "main");' > preloads/main.ts
echo 'preload = ["./first.ts"]' > preloads/kivfig.toml
cd preloads
check_kiv kivfig_preload 0 "kivfig main" "" main.ts
check_kiv both_preloads 0 "kivfig,flag main" "" --preload ./second.ts run main.ts
cd "$work"

# Runtime options on the command line: --define replaces names (process.env.NODE_ENV too) in
# TypeScript; --tsconfig-override takes the paths of another config file.
cat > define.ts <<'EOF'
declare const BUILD: string;
declare const DEBUG_FLAG: boolean;
console.log(BUILD, process.env.NODE_ENV ?? "unset", typeof DEBUG_FLAG === "undefined" ? "no flag" : DEBUG_FLAG);
EOF
unset NODE_ENV
check_kiv define 0 "v1 unset true" "" --define 'BUILD:"v1"' --define DEBUG_FLAG:true define.ts
check_kiv define_node_env 0 "v3 test no flag" "" --define 'process.env.NODE_ENV:"test"' --define 'BUILD:"v3"' run define.ts
mkdir override
echo '{ "compilerOptions": { "paths": { "~x": ["./x.ts"] } } }' > override/other.json
echo 'export const x: string = "x via override";' > override/x.ts
echo 'import { x } from "~x"; console.log(x);' > override/main.ts
cd override
check_kiv tsconfig_override 0 "x via override" "" --tsconfig-override ./other.json main.ts
cd "$work"

# The README's first command runs examples/hello.ts.
hello="$KIV_TEST_DIR/../../examples/hello.ts"
check_kiv hello 0 "Hello, world!
Running on Kiv $("$KIV" --version)" "" "$hello"
check_kiv hello_argument 0 "Hello, you!
Running on Kiv $("$KIV" --version)" "" "$hello" you

exit $((failures > 0))
