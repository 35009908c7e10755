# Imported assets (files the loader does not read) export their path, or their URL when the run has
# an origin: --origin, --port alone (http://localhost:<port>/), or kivfig.toml's origin. The URL is
# the origin, "/" and the path relative to the working folder, escaped; files outside that folder
# keep their absolute path behind "/abs:"; require() of one gives the same text. Kiv.origin is
# the origin text. `kiv run` on small fixtures; standard output exactly.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p app/img shared cfg
: > app/img/logo.png
: > 'app/img/my pic#1.png'
: > app/img/site.css
: > app/img/required.css
printf 'console.log(require("./img/required.css"));\n' > app/req.cjs
: > app/img/mod.wasm
: > shared/icon.svg
cat > app/main.js <<'EOF'
import logo from "./img/logo.png";
import spaced from "./img/my pic#1.png";
import css from "./img/site.css";
import wasm from "./img/mod.wasm";
import icon from "../shared/icon.svg";
import "./req.cjs";
console.log(logo);
console.log(spaced);
console.log(css);
console.log(wasm);
console.log(icon);
EOF

cd app || exit 1
app=$(pwd -P)

# Without an origin (or with an empty one): the absolute paths.
check_kiv plain 0 "$app/img/required.css
$app/img/logo.png
$app/img/my pic#1.png
$app/img/site.css
$app/img/mod.wasm
$work/shared/icon.svg" "" run main.js

check_kiv empty-origin 0 "$app/img/required.css
$app/img/logo.png
$app/img/my pic#1.png
$app/img/site.css
$app/img/mod.wasm
$work/shared/icon.svg" "" run --origin "" main.js

# Table: name, options, the origin the URLs start with (the slash after it is written once).
while IFS='|' read -r name options base; do
  # shellcheck disable=SC2086
  check_kiv "$name" 0 "$base/img/required.css
$base/img/logo.png
$base/img/my%20pic%231.png
$base/img/site.css
$base/img/mod.wasm
$base/abs:$work/shared/icon.svg" "" run $options main.js
done <<'EOF'
port|--port 3000|http://localhost:3000
origin|--origin https://cdn.example.com|https://cdn.example.com
origin-with-path|--origin https://cdn.example.com/static/|https://cdn.example.com/static
origin-wins-over-port|--port 3000 --origin http://assets.test/|http://assets.test
short-option|-u http://u.test|http://u.test
EOF
cd .. || exit 1

# kivfig.toml's origin, and the command line's over it.
cd cfg || exit 1
: > pic.png
printf 'origin = "http://from-config.test/"\n' > kivfig.toml
printf 'import pic from "./pic.png";\nconsole.log(pic);\n' > main.js
check_kiv config 0 "http://from-config.test/pic.png" "" run main.js
check_kiv config-overridden 0 "http://cli.test/pic.png" "" run --origin http://cli.test main.js
cd .. || exit 1

# Kiv.origin: the run's origin text as given (empty without one).
printf 'console.log(JSON.stringify(Kiv.origin));\n' > origin.js
while IFS='|' read -r name options want; do
  # shellcheck disable=SC2086
  check_kiv "kiv-origin-$name" 0 "$want" "" run $options origin.js
done <<'EOF'
none||""
port|--port 8080|"http://localhost:8080/"
origin|--origin https://cdn.example.com/static|"https://cdn.example.com/static"
EOF
exit $((failures > 0))
