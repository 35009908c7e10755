#!/usr/bin/env bash
# kiv add of specifiers that carry no name (folders, tarball paths and URLs, git addresses) and of
# named ones: the dependency is named after the package's own package.json, written as npm writes
# it (paths as "file:" relative to the project) and installed. With npm on the machine, each form
# is also given to `npm install` in a copy of the project, and both must write the same entry.
# Bad forms exit 1 with what failed and leave package.json and node_modules as they were.
source "$KIV_TEST_DIR/install_lib.sh"
command -v git > /dev/null || { echo "git is not installed"; exit 77; }
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
mkdir -p "$work/tmp"
export KIV_TMPDIR="$work/tmp"

cat > "$work/packages.json" << 'JSON'
{"plain": {"version": "1.0.0"}}
JSON
start_registry "$work/packages.json"

mkdir -p "$work/lib" "$work/evil" "$work/nameless/package" "$work/tar/package"
printf '{"name": "libname", "version": "1.2.0"}\n' > "$work/lib/package.json"
printf '{"name": "../../escaped", "version": "1.0.0"}\n' > "$work/evil/package.json"
printf '{"name": "tarname", "version": "0.1.0"}\n' > "$work/tar/package/package.json"
printf '{"version": "0.1.0"}\n' > "$work/nameless/package/package.json"
git init -q -b main "$work/src"
printf '{"name": "gitname", "version": "3.0.0"}\n' > "$work/src/package.json"
git -C "$work/src" add . && git -C "$work/src" -c user.email=t@example.com -c user.name=t commit -qm one
git -C "$work/src" tag v1
git clone -q --bare "$work/src" "$work/repo.git"
tarball_url="$registry/plain/-/plain-1.0.0.tgz"

# A fresh project with a tarball and a folder of its own; $1 is its folder.
project() {
  rm -rf "$1"
  mkdir -p "$1/sub/inner"
  printf '{"name": "app", "version": "1.0.0"}\n' > "$1/package.json"
  printf 'registry=%s/\n' "$registry" > "$1/.npmrc"
  tar -czf "$1/pkg.tgz" -C "$work/tar" package
  tar -czf "$1/nameless.tgz" -C "$work/nameless" package
  printf 'not a tarball\n' > "$1/bad.tgz"
  printf '{"name": "innername", "version": "2.0.0"}\n' > "$1/sub/inner/package.json"
}
# The dependencies package.json lists, one "name=specifier" a line.
entries() { node -e 'const d = require(process.argv[1]).dependencies || {}; for (const k of Object.keys(d)) console.log(k + "=" + d[k])' "$1/package.json"; }

# Each case: what is typed | the entry written | the folder installed (under node_modules).
cases=(
  "../lib|libname=file:../lib|libname"
  "file:../lib|libname=file:../lib|libname"
  "$work/lib|libname=file:../lib|libname"
  "./sub/inner|innername=file:sub/inner|innername"
  "./pkg.tgz|tarname=file:pkg.tgz|tarname"
  "pkg.tgz|tarname=file:pkg.tgz|tarname"
  "file:./pkg.tgz|tarname=file:pkg.tgz|tarname"
  "$tarball_url|plain=$tarball_url|plain"
  "git+file://$work/repo.git#v1|gitname=git+file://$work/repo.git#v1|gitname"
  "git+file://$work/repo.git|gitname=git+file://$work/repo.git|gitname"
  "mine@../lib|mine=file:../lib|mine"
  "mine@git+file://$work/repo.git#v1|mine=git+file://$work/repo.git#v1|mine"
)
use_npm=$(command -v npm > /dev/null && echo 1)
for row in "${cases[@]}"; do
  typed=${row%%|*}
  rest=${row#*|}
  entry=${rest%%|*}
  folder=${rest#*|}
  app="$work/app"
  project "$app"
  out=$(cd "$app" && "$KIV" add "$typed" 2>&1 < /dev/null) || { fail "kiv add '$typed' failed: $out"; continue; }
  [ "$(entries "$app")" = "$entry" ] || fail "kiv add '$typed' wrote $(entries "$app"), not $entry"
  [ -f "$app/node_modules/$folder/package.json" ] || fail "kiv add '$typed' did not install node_modules/$folder: $out"
  if [ -n "$use_npm" ]; then
    project "$work/npm"
    npm_out=$(cd "$work/npm" && npm install --no-audit --no-fund --ignore-scripts --cache "$work/npm-cache" "$typed" 2>&1 < /dev/null) \
      || { fail "npm install '$typed' failed: $npm_out"; continue; }
    [ "$(entries "$work/npm")" = "$(entries "$app")" ] || fail "'$typed': npm wrote $(entries "$work/npm"), kiv $(entries "$app")"
  fi
done

# Several at once, beside a registry name: each named and installed.
app="$work/app"
project "$app"
out=$(cd "$app" && "$KIV" add ../lib ./pkg.tgz plain 2>&1 < /dev/null) || fail "kiv add of three failed: $out"
expected=$'libname=file:../lib\nplain=^1.0.0\ntarname=file:pkg.tgz'
[ "$(entries "$app" | sort)" = "$expected" ] || fail "kiv add of three wrote $(entries "$app")"

# From a folder inside the project: paths typed from there, written from the project.
project "$app"
out=$(cd "$app/sub" && "$KIV" add ../../lib ./inner 2>&1 < /dev/null) || fail "kiv add from sub/ failed: $out"
expected=$'innername=file:sub/inner\nlibname=file:../lib'
[ "$(entries "$app" | sort)" = "$expected" ] || fail "kiv add from sub/ wrote $(entries "$app")"

# Each bad form: what is typed | what the error says.
bad=(
  "../nope|error: folder \"../nope\" not found"
  "../outside|error: folder \"../outside\" not found"
  ".bin|error: folder \".bin\" not found"
  "..|error: folder \"..\" has no package.json"
  "./missing.tgz|error: tarball \"./missing.tgz\" not found"
  "./bad.tgz|error: \"./bad.tgz\" is not a package tarball"
  "./nameless.tgz|error: \"./nameless.tgz\"'s package.json gives no \"name\""
  "$registry/gone/-/gone-1.0.0.tgz|error: GET $registry/gone/-/gone-1.0.0.tgz - 404"
  "git+file://$work/none.git|error: \"git clone\" for \"file://$work/none.git\" failed"
  "git+file://$work/repo.git#nosuch|error: no commit matching \"nosuch\" found for \"file://$work/repo.git\""
  "../evil|error: Invalid package name \"../../escaped\": name cannot start with a period (the name \"../evil\" gives)"
)
for row in "${bad[@]}"; do
  typed=${row%%|*}
  message=${row#*|}
  project "$app"
  before=$(cat "$app/package.json")
  out=$(cd "$app" && "$KIV" add "$typed" 2>&1 < /dev/null)
  status=$?
  [ "$status" -eq 1 ] && [[ "$out" == *"$message"* ]] || fail "kiv add '$typed': exit $status, $out"
  [ "$(cat "$app/package.json")" = "$before" ] || fail "kiv add '$typed' changed package.json: $(cat "$app/package.json")"
  [ ! -e "$app/node_modules" ] || fail "kiv add '$typed' made node_modules"
done
[ -z "$(ls -A "$work/tmp" 2>/dev/null)" ] || fail "clones left in the temporary folder: $(ls "$work/tmp")"
[ "$failures" -eq 0 ] && echo "add specifiers: folders, tarballs, URLs and git addresses named and written as npm writes them"
exit $((failures > 0))
