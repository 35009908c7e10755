# Expressions a hundred thousand terms long or deep, in JavaScript and TypeScript files: a sum runs
# (also inside a function), and nesting past the parser's depth limit is node's RangeError "Maximum
# call stack size exceeded" naming the file and line (it was a build message, no Error), caught by
# require() and import() or printed when uncaught. The caught rows are node's output.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
terms=$(printf '1+%.0s' $(seq 99999))1
opens=$(printf '(%.0s' $(seq 100000))
closes=$(printf ')%.0s' $(seq 100000))
echo "console.log($terms);" > sum.js
echo "function f() { return $terms; }
console.log(f());" > fsum.js
echo "const y = ${opens}1${closes};" > nest.js
cp nest.js nest.ts
cat > main.cjs <<'JS'
require("./sum.js");
require("./fsum.js");
for (const file of ["./nest.js", "./nest.ts"]) {
  try {
    require(file);
  } catch (error) {
    console.log(file, error.name, error instanceof RangeError, error.message);
  }
}
import("./nest.js").catch((error) => console.log("import", error.name, error instanceof RangeError, error.message));
JS
want='100000
100000
./nest.js RangeError true Maximum call stack size exceeded
./nest.ts RangeError true Maximum call stack size exceeded
import RangeError true Maximum call stack size exceeded'
check 0 "$want" main.cjs
if command -v node >/dev/null; then
  got=$(node main.cjs 2>&1)
  [ "$got" = "$want" ] || { printf 'node printed:\n%s\n' "$got"; failures=$((failures + 1)); }
fi
printf 'try { require("./nest.js"); } catch (error) { console.log(error.stack.split("\\n")[1].replace(/:[0-9]+$/, "")); }\n' > where.cjs
check 0 "    at $work/nest.js:1" where.cjs
for file in nest.js nest.ts; do
  check_kiv "uncaught $file" 1 "" "RangeError: Maximum call stack size exceeded" "$file"
  grep -qF "$work/$file:1:" "$work/uncaught $file.err" || { echo "uncaught $file: no location"; failures=$((failures + 1)); }
done
exit $((failures > 0))
