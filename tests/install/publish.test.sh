#!/usr/bin/env bash
# kiv publish and kiv pm whoami against a registry the test starts (publish_registry.py records
# each request): the PUT beside npm publish's on the same package (path, token, dist-tag, access,
# the manifest's dist fields, the attachment and its digests), --dry-run sending nothing, the token
# never printed, private packages and bad options refused; a workspace member published with its
# workspace: and catalog: ranges made versions and its publishConfig applied; a registry's
# one-time-password challenge answered with --otp, on the terminal or through its web sign-in; a republished version refused
# or, with --tolerate-republish, skipped.
set -uo pipefail
work=$(mktemp -d)
registry_pid=
trap '[ -n "$registry_pid" ] && kill "$registry_pid" 2>/dev/null; rm -rf "$work"' EXIT
export NO_COLOR=1 npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false
export HOME="$work/home"
export KIV_INSTALL_CACHE_DIR="$work/cache"
mkdir -p "$HOME"
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
python3 "$KIV_TEST_DIR/publish_registry.py" "$work/requests" > "$work/port" &
registry_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
pkg="$work/pkg"
mkdir -p "$pkg"
printf '{\n  "name": "@scope/thing",\n  "version": "1.2.3",\n  "description": "a thing",\n  "main": "index.js"\n}\n' > "$pkg/package.json"
printf 'module.exports = 1;\n' > "$pkg/index.js"
printf 'registry=http://127.0.0.1:%s/\n//127.0.0.1:%s/:_authToken=secret-token\n' "$port" "$port" > "$pkg/.npmrc"

out=$(cd "$pkg" && "$KIV" pm whoami 2>&1) && [ "$out" = tester ] || fail "whoami: $out"
out=$(cd "$work" && "$KIV" whoami --registry "http://127.0.0.1:$port/" 2>&1); status=$?
[ "$status" -ne 0 ] && [[ "$out" == *"missing authentication"* ]] || fail "whoami without a token: $status $out"

out=$(cd "$pkg" && "$KIV" publish --dry-run 2>&1) || fail "publish --dry-run failed: $out"
[[ "$out" == *"+ @scope/thing@1.2.3 (dry-run)"* ]] || fail "dry run report: $out"
! grep -q '"PUT"' "$work/requests" 2> /dev/null || fail "--dry-run sent the package"

out=$(cd "$pkg" && "$KIV" publish --tag next --access public 2>&1) || fail "publish failed: $out"
[[ "$out" == *"+ @scope/thing@1.2.3"* ]] || fail "publish report: $out"
[[ "$out" != *secret-token* ]] || fail "the token was printed"
grep '"PUT"' "$work/requests" | tail -1 > "$work/kiv.json"
mv "$work/requests" "$work/kiv-requests"

if command -v npm > /dev/null; then
  (cd "$pkg" && npm publish --tag next --access public > "$work/npm.log" 2>&1) || fail "npm publish failed: $(tail -5 "$work/npm.log")"
  grep '"PUT"' "$work/requests" | tail -1 > "$work/npm.json"
  python3 - "$work/kiv.json" "$work/npm.json" <<'PY' || fail "the PUT differs from npm's"
import base64, hashlib, json, sys
kiv, npm = (json.load(open(p)) for p in sys.argv[1:3])
problems = []
def same(what, a, b):
    if a != b:
        problems.append(f"{what}: kiv {a!r} / npm {b!r}")
same("path", kiv["path"], npm["path"])
for header in ("authorization", "content-type", "npm-command"):
    same(header, kiv["headers"].get(header), npm["headers"].get(header))
k, n = kiv["body"], npm["body"]
for key in ("_id", "name", "description", "dist-tags", "access"):
    same(key, k.get(key), n.get(key))
same("versions", list(k["versions"]), list(n["versions"]))
kv, nv = k["versions"]["1.2.3"], n["versions"]["1.2.3"]
for key in ("_id", "name", "version", "description", "main"):
    same("version " + key, kv.get(key), nv.get(key))
same("tarball", kv["dist"]["tarball"], nv["dist"]["tarball"])
same("attachments", list(k["_attachments"]), list(n["_attachments"]))
for body, version in ((k, kv), (n, nv)):
    attachment = next(iter(body["_attachments"].values()))
    data = base64.b64decode(attachment["data"])
    same("content_type", attachment["content_type"], "application/octet-stream")
    same("length", attachment["length"], len(data))
    same("integrity", version["dist"]["integrity"], "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode())
    same("shasum", version["dist"]["shasum"], hashlib.sha1(data).hexdigest())
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY
else
  echo "npm is not installed: the PUT is checked alone"
  grep -q '"path": "/@scope%2fthing"' "$work/kiv.json" && grep -q '"dist-tags": {"next": "1.2.3"}' "$work/kiv.json" || fail "the PUT: $(head -c 400 "$work/kiv.json")"
fi

# A workspace member: the published manifest and the archive's package.json carry the versions
# its workspace: and catalog: ranges stand for (as pnpm publishes them), and publishConfig names
# the registry (its token from .npmrc), the dist-tag and the access.
mono="$work/mono"
member() { # folder, package.json
  mkdir -p "$mono/packages/$1" && printf '%s\n' "$2" > "$mono/packages/$1/package.json"
}
mkdir -p "$mono"
printf '{"name": "mono", "private": true, "workspaces": ["packages/*"], "catalog": {"left-pad": "^1.3.0"}, "catalogs": {"legacy": {"right-pad": "~1.0.0"}}}\n' > "$mono/package.json"
# The default registry is one that answers nothing: publishConfig's is the one to use.
printf 'registry=http://127.0.0.1:9/\n//127.0.0.1:%s/:_authToken=secret-token\n' "$port" > "$mono/.npmrc"
member lib '{"name": "@scope/lib", "version": "2.5.0"}'
member caret '{"name": "caret", "version": "0.4.1"}'
member tilde '{"name": "tilde", "version": "3.0.1"}'
member exact '{"name": "exact", "version": "1.2.3"}'
member app '{"name": "@scope/app", "version": "1.0.0"}'
# The lockfile records the members' versions and the catalogs; the ranges naming them come after.
(cd "$mono" && "$KIV" install > install.log 2>&1) || fail "workspace install failed: $(tail -3 "$mono/install.log")"
member app '{"name": "@scope/app", "version": "1.0.0",
  "dependencies": {"@scope/lib": "workspace:*", "caret": "workspace:^", "left-pad": "catalog:"},
  "devDependencies": {"tilde": "workspace:~", "right-pad": "catalog:legacy"},
  "optionalDependencies": {"exact": "workspace:1.2.3"},
  "peerDependencies": {"@scope/lib": "workspace:^2.0.0"},
  "publishConfig": {"registry": "http://127.0.0.1:'"$port"'/", "tag": "beta", "access": "public"}}'
rm -f "$work/requests"
out=$(cd "$mono/packages/app" && "$KIV" publish 2>&1) || fail "publish of a workspace member failed: $out"
[[ "$out" == *"with tag beta and public access"* ]] || fail "publishConfig's tag and access: $out"
grep '"PUT"' "$work/requests" 2> /dev/null | tail -1 > "$work/member.json"
python3 - "$work/member.json" <<'PY' || fail "the workspace member's PUT"
import base64, gzip, io, json, sys, tarfile
put = json.load(open(sys.argv[1]))
body = put["body"]
problems = []
def same(what, a, b):
    if a != b:
        problems.append(f"{what}: {a!r}, wanted {b!r}")
same("path", put["path"], "/@scope%2fapp")
same("dist-tags", body["dist-tags"], {"beta": "1.0.0"})
same("access", body["access"], "public")
attachment = next(iter(body["_attachments"].values()))
archive = tarfile.open(fileobj=io.BytesIO(base64.b64decode(attachment["data"])), mode="r:gz")
packed = json.load(archive.extractfile("package/package.json"))
wanted = {
    "dependencies": {"@scope/lib": "2.5.0", "caret": "^0.4.1", "left-pad": "^1.3.0"},
    "devDependencies": {"tilde": "~3.0.1", "right-pad": "~1.0.0"},
    "peerDependencies": {"@scope/lib": "^2.0.0"},
    "optionalDependencies": {"exact": "1.2.3"},
}
for source, manifest in (("manifest", body["versions"]["1.0.0"]), ("archive", packed)):
    for group, ranges in wanted.items():
        same(f"{source} {group}", manifest.get(group), ranges)
if problems:
    print("\n".join(problems))
sys.exit(1 if problems else 0)
PY
# The command line wins over publishConfig; a bad access there is refused, as is restricting an unscoped name.
rm -f "$work/requests"
out=$(cd "$mono/packages/app" && "$KIV" publish --tag rc 2>&1) || fail "publish --tag over publishConfig failed: $out"
grep -q '"dist-tags": {"rc": "1.0.0"}' "$work/requests" 2> /dev/null || fail "--tag did not win over publishConfig: $out"
refused() { # folder, package.json, wanted message
  member "$1" "$2"
  out=$(cd "$mono/packages/$1" && "$KIV" publish --dry-run 2>&1); status=$?
  [ "$status" -ne 0 ] && [[ "$out" == *"$3"* ]] || fail "$1: $status $out"
}
refused bad-access '{"name": "@scope/x", "version": "1.0.0", "publishConfig": {"access": "everyone"}}' "invalid \`access\` value: 'everyone'"
refused restricted '{"name": "plain", "version": "1.0.0", "publishConfig": {"access": "restricted"}}' "Can't restrict access to unscoped packages"

# A registry that asks for a one-time password (401, "www-authenticate: OTP"): refused without one
# or with a wrong one, saying how to give it; --otp sends it as npm-otp, as npm does; on a
# terminal the code is asked for and the publish goes through.
python3 "$KIV_TEST_DIR/publish_registry.py" "$work/otp-requests" otp=123456 > "$work/otp-port" &
otp_pid=$!
for _ in $(seq 50); do [ -s "$work/otp-port" ] && break; sleep 0.1; done
otp_pkg="$work/otp-pkg"
mkdir -p "$otp_pkg"
printf '{"name": "guarded", "version": "1.0.0"}\n' > "$otp_pkg/package.json"
printf 'registry=http://127.0.0.1:%s/\n//127.0.0.1:%s/:_authToken=secret-token\n' "$(cat "$work/otp-port")" "$(cat "$work/otp-port")" > "$otp_pkg/.npmrc"
otp_cases=(
  "|1|requires a one-time password from your authenticator: pass it with --otp=<code>"
  "--otp=000000|1|did not accept the one-time password"
  "--otp=123456|0|+ guarded@1.0.0"
)
for case in "${otp_cases[@]}"; do
  IFS='|' read -r flag wanted message <<< "$case"
  out=$(cd "$otp_pkg" && "$KIV" publish $flag < /dev/null 2>&1); status=$?
  [ "$((status > 0))" = "$wanted" ] && [[ "$out" == *"$message"* ]] || fail "publish $flag to a registry asking for a code: $status $out"
  if command -v npm > /dev/null; then
    (cd "$otp_pkg" && npm publish $flag < /dev/null > /dev/null 2>&1); npm_status=$?
    [ "$((npm_status > 0))" = "$wanted" ] || fail "publish $flag: npm exits $npm_status, kiv $status"
  fi
done
python3 - "$work/otp-requests" <<'PY' || fail "the one-time password was not sent as npm sends it"
import json, sys
puts = [json.loads(line) for line in open(sys.argv[1]) if '"PUT"' in line]
codes = [put["headers"].get("npm-otp") for put in puts]
# One PUT per case from kiv, then one from npm when it ran.
each = max(1, len(codes) // 3)
if codes != [code for code in (None, "000000", "123456") for _ in range(each)]:
    print("npm-otp headers:", codes)
    sys.exit(1)
PY
printf '{"name": "guarded", "version": "1.0.1"}\n' > "$otp_pkg/package.json"
python3 - "$KIV" "$otp_pkg" <<'PY' || fail "publish on a terminal did not ask for the code"
import os, pty, select, sys, time
kiv, folder = sys.argv[1:3]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(folder)
    os.execv(kiv, [kiv, "publish"])
seen, answered, deadline = b"", False, time.time() + 60
while time.time() < deadline:
    ready, _, _ = select.select([fd], [], [], 1)
    if not ready:
        continue
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    if not answered and b"Enter OTP:" in seen:
        os.write(fd, b"123456\n")
        answered = True
_, status = os.waitpid(pid, 0)
text = seen.decode("utf-8", "replace")
if not answered or os.waitstatus_to_exitcode(status) != 0 or "+ guarded@1.0.1" not in text:
    print(text)
    sys.exit(1)
PY
kill "$otp_pid" 2> /dev/null
# The registry's web sign-in: its page is shown, its done address polled until it gives the code.
python3 "$KIV_TEST_DIR/publish_registry.py" "$work/web-requests" otp=654321 web > "$work/web-port" &
web_pid=$!
for _ in $(seq 50); do [ -s "$work/web-port" ] && break; sleep 0.1; done
sed -i "s/127.0.0.1:[0-9]*/127.0.0.1:$(cat "$work/web-port")/g" "$otp_pkg/.npmrc"
out=$(cd "$otp_pkg" && "$KIV" publish < /dev/null 2>&1); status=$?
[ "$status" -eq 0 ] && [[ "$out" == *"Authenticate your account at:"$'\n'"http://127.0.0.1:$(cat "$work/web-port")/-/auth"* && "$out" == *"+ guarded@1.0.1"* ]] \
  || fail "publish through the web sign-in: $status $out"
[ "$(grep -c '"/-/done"' "$work/web-requests")" = 2 ] && grep '"PUT"' "$work/web-requests" | tail -1 | grep -q '"npm-otp": "654321"' \
  && grep '"/-/done"' "$work/web-requests" | grep -q '"authorization": "Bearer secret-token"' \
  || fail "the web sign-in's requests: $(cat "$work/web-requests" | cut -c1-300)"
kill "$web_pid" 2> /dev/null

# A version the registry has already: refused as the registry says; --tolerate-republish asks first
# and skips it (exit 0), and takes the registry's refusal as the same answer.
python3 "$KIV_TEST_DIR/publish_registry.py" "$work/again-requests" refuse-republish > "$work/again-port" &
again_pid=$!
for _ in $(seq 50); do [ -s "$work/again-port" ] && break; sleep 0.1; done
sed -i "s/127.0.0.1:[0-9]*/127.0.0.1:$(cat "$work/again-port")/g" "$otp_pkg/.npmrc"
(cd "$otp_pkg" && "$KIV" publish > /dev/null 2>&1) || fail "first publish to the refusing registry failed"
out=$(cd "$otp_pkg" && "$KIV" publish 2>&1); status=$?
[ "$status" -ne 0 ] && [[ "$out" == *"403 publishing guarded@1.0.1: You cannot publish over the previously published versions: 1.0.1."* ]] \
  || fail "a republish: $status $out"
puts=$(grep -c '"PUT"' "$work/again-requests")
out=$(cd "$otp_pkg" && "$KIV" publish --tolerate-republish 2>&1); status=$?
[ "$status" -eq 0 ] && [[ "$out" == *"guarded@1.0.1 is already in the registry"*"skipped (--tolerate-republish)"* ]] \
  && [ "$(grep -c '"PUT"' "$work/again-requests")" = "$puts" ] || fail "--tolerate-republish: $status $out"
printf '{"name": "guarded", "version": "1.0.2"}\n' > "$otp_pkg/package.json"
out=$(cd "$otp_pkg" && "$KIV" publish --tolerate-republish --gzip-level 1 2>&1) && [[ "$out" == *"+ guarded@1.0.2"* ]] \
  || fail "--tolerate-republish of a new version: $out"
kill "$again_pid" 2> /dev/null

printf '{"name": "hidden", "version": "1.0.0", "private": true}\n' > "$pkg/package.json"
out=$(cd "$pkg" && "$KIV" publish 2>&1); status=$?
[ "$status" -ne 0 ] && [[ "$out" == *"private package"* ]] || fail "a private package: $status $out"
printf '{"name": "open", "version": "1.0.0"}\n' > "$pkg/package.json"
out=$(cd "$pkg" && "$KIV" publish --access everyone 2>&1); status=$?
[ "$status" -ne 0 ] && [[ "$out" == *"--access must be"* ]] || fail "a bad --access: $status $out"
sed -i 's/secret-token/wrong-token/' "$pkg/.npmrc"
out=$(cd "$pkg" && "$KIV" pm whoami 2>&1); status=$?
[ "$status" -ne 0 ] && [[ "$out" == *"failed to authenticate"* && "$out" != *wrong-token* ]] || fail "whoami with a bad token: $status $out"
echo "kiv publish and whoami: the registry request as npm's"
exit $((failures > 0))
