#!/usr/bin/env bash
# Installs the npm packages built against Node's V8 interface that tests/napi/v8_packages.test.sh
# runs (better-sqlite3; bcrypt's last release on nan, re2, node-expat and fs-ext, all on nan's
# newest), with the machine's npm and without their install scripts (those fetch prebuilt
# binaries), then builds each from
# source with node-gyp against the machine's Node headers. Once per machine (compiling SQLite takes
# minutes): scripts/setup runs it, and the test when the folder is missing. Prints the folder.
set -euo pipefail
packages="better-sqlite3@12.9.0 bcrypt@3.0.8 re2@1.24.0 node-expat@2.4.1 fs-ext@2.1.1 nan@2.30.0"
dir=${KIV_CACHE_DIR:-$HOME/.cache/kiv}/v8-packages/${packages// /+}
if [ ! -f "$dir/.built" ]; then
  gyp=$(dirname "$(readlink -f "$(command -v npm)")")/../node_modules/node-gyp/bin/node-gyp.js
  [ -f "$gyp" ] || { echo "node-gyp (bundled with npm) is missing" >&2; exit 1; }
  mkdir -p "$(dirname "$dir")"
  exec 9>"$dir.lock"
  flock 9
  if [ ! -f "$dir/.built" ]; then
    # Built aside, then moved into place: a broken build never looks finished.
    staging=$dir.staging-$$
    rm -rf "$staging" && mkdir -p "$staging"
    cat > "$staging/package.json" <<'JSON'
{ "name": "v8-interface-packages", "version": "1.0.0", "private": true, "overrides": { "nan": "2.30.0" } }
JSON
    (cd "$staging" && npm install --no-audit --no-fund --ignore-scripts --no-package-lock --loglevel=error $packages >&2)
    build() { # <package folder> <node-gyp arguments...>
      local package=$1
      shift
      (cd "$staging/node_modules/$package" && node "$gyp" rebuild --release --nodedir=/usr --jobs 4 "$@" >&2)
    }
    build better-sqlite3
    build re2
    build node-expat
    build fs-ext
    # bcrypt finds its library where its prebuilt-binary tool would put it.
    build bcrypt --module_name=bcrypt_lib --module_path=lib/binding
    mkdir -p "$staging/node_modules/bcrypt/lib/binding"
    cp "$staging/node_modules/bcrypt/build/Release/bcrypt_lib.node" "$staging/node_modules/bcrypt/lib/binding/"
    touch "$staging/.built"
    rm -rf "$dir"
    mv "$staging" "$dir"
  fi
fi
echo "$dir"
