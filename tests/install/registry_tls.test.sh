#!/usr/bin/env bash
# A registry served over HTTPS with a certificate of its own authority: without that authority
# the install fails naming the certificate error; with it (--cafile, --ca once or repeated, .npmrc
# "cafile", "ca" and "ca[]") packuments and tarballs are fetched and installed. The configured
# authorities replace the usual roots, so one that did not sign the registry's certificate fails.
# A missing or unreadable CA file and a CA text that is no certificate are refused before any
# request. npm against the same registry agrees on which settings reach it.
source "$KIV_TEST_DIR/install_lib.sh"

cd "$work" || exit 1
# The registry's authority, another one, and the registry's certificate for 127.0.0.1.
for name in ca other; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout $name-key.pem -out $name.pem -days 2 -subj "/CN=kiv test $name" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2> /dev/null || exit 1
done
openssl req -newkey rsa:2048 -nodes -keyout server-key.pem -out server.csr -subj /CN=127.0.0.1 2> /dev/null || exit 1
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -out server.pem -days 2 -extfile server.ext \
  2> /dev/null || exit 1
printf 'not a certificate\n' > junk.pem

printf '{"plain": {"version": "1.0.0", "files": {"index.js": "module.exports = 42;\\n"}}}\n' > packages.json
start_registry packages.json server.pem server-key.pem
registry="$registry/"

# project <folder> [.npmrc lines...]: a project that depends on plain, served by the registry.
project() {
  local dir=$1
  shift
  rm -rf "$dir" && mkdir -p "$dir"
  printf '{"name": "app", "dependencies": {"plain": "^1.0.0"}}\n' > "$dir/package.json"
  { printf 'registry=%s\n' "$registry"; for line in "$@"; do printf '%s\n' "$line"; done; } > "$dir/.npmrc"
}
# One line of PEM, as npm's "ca" setting is written.
one_line() { awk 'BEGIN { ORS = "" } { print $0 "\\n" }' "$1"; }

ca_text=$(cat ca.pem)
other_text=$(cat other.pem)
# Each case: a name | flags | .npmrc lines (separated by ";") | ok or the text of the failure.
cases=(
  "no authority|||UNABLE_TO_VERIFY_LEAF_SIGNATURE"
  "--cafile|--cafile $work/ca.pem||ok"
  "--cafile relative|--cafile=ca.pem||ok"
  "--ca|--ca CA||ok"
  "--ca twice|--ca OTHER --ca CA||ok"
  ".npmrc cafile||cafile=$work/ca.pem|ok"
  ".npmrc ca||ca=\"$(one_line ca.pem)\"|ok"
  ".npmrc ca[]||ca[]=\"$(one_line other.pem)\";ca[]=\"$(one_line ca.pem)\"|ok"
  "--cafile over .npmrc|--cafile $work/ca.pem|cafile=$work/other.pem|ok"
  "another authority|--cafile $work/other.pem||UNABLE_TO_VERIFY_LEAF_SIGNATURE"
  ".npmrc ca of another authority||ca=\"$(one_line other.pem)\"|UNABLE_TO_VERIFY_LEAF_SIGNATURE"
  "missing CA file|--cafile $work/none.pem||could not find CA file: '$work/none.pem'"
  "CA file without certificates|--cafile $work/junk.pem||invalid CA file: '$work/junk.pem'"
  "CA text without certificates|--ca JUNK||the CA is invalid"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name flags npmrc wanted <<< "$case"
  dir=$work/project
  IFS=';' read -r -a lines <<< "$npmrc"
  project "$dir" "${lines[@]}"
  rm -rf "$work/cache"
  # --ca takes whole PEM texts: build the arguments as an array.
  arguments=()
  for word in $flags; do
    case $word in
      CA) arguments+=("$ca_text") ;;
      OTHER) arguments+=("$other_text") ;;
      JUNK) arguments+=("not a certificate") ;;
      *) arguments+=("$word") ;;
    esac
  done
  # A relative CA file is found from where the command starts.
  out=$(cd "$work" && "$KIV" install --cwd "$dir" "${arguments[@]}" 2>&1)
  status=$?
  if [ "$wanted" = ok ]; then
    [ $status -eq 0 ] && [ "$(cat "$dir/node_modules/plain/index.js" 2> /dev/null)" = "module.exports = 42;" ] \
      || fail "$name: exit $status, plain not installed: $out"
  else
    [ $status -ne 0 ] && [[ "$out" == *"$wanted"* ]] || fail "$name: exit $status, wanted a failure saying: $wanted
$out"
    [ ! -e "$dir/node_modules/plain" ] || fail "$name: installed plain anyway"
  fi
done
# "--cafile relative" above was relative to $work; from the project's folder the same name is not found.
project "$work/project"
out=$(cd "$work/project" && "$KIV" install --cafile ca.pem 2>&1) \
  && fail "a relative --cafile was found outside the starting directory: $out"
[[ "$out" == *"could not find CA file: '$work/project/ca.pem'"* ]] || fail "relative --cafile from the project: $out"

# npm against the same registry: no authority fails, --cafile and .npmrc ca work.
if ! command -v npm > /dev/null; then
  echo "skipped the comparison with npm: npm is not installed"
else
  for case in "fails|" "works|--cafile=$work/ca.pem" "works|--ca=$ca_text"; do
    wanted=${case%%|*}
    flag=${case#*|}
    project "$work/npm-project"
    (cd "$work/npm-project" && npm install --cache "$work/npm-cache" --no-audit --no-fund --fetch-retries=0 ${flag:+"$flag"} > "$work/npm.log" 2>&1)
    status=$?
    if [ "$wanted" = works ]; then
      [ $status -eq 0 ] && [ -f "$work/npm-project/node_modules/plain/index.js" ] || fail "npm ${flag%%=*}: $(cat "$work/npm.log")"
    else
      [ $status -ne 0 ] || fail "npm trusted the registry without its authority"
    fi
  done
fi

[ "$failures" -eq 0 ] || exit 1
echo ok
