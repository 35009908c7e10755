#!/usr/bin/env bash
# kiv upgrade against a stand-in release service on loopback: the stable and canary channels, a
# dry run, a release without this platform's asset, and the downloads that must be refused (size
# or digest that does not match, a damaged archive, a cut transfer, a build that reports another
# version, an unsafe tag) with the installed executable left as it was; package names refused.
set -uo pipefail
command -v unzip > /dev/null || { echo "skipped: unzip is not installed"; exit 0; }
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}
case "$(uname -m)" in aarch64) platform=linux-aarch64 ;; *) platform=linux-x64 ;; esac
mkdir -p "$work/release/assets" "$work/bin" "$work/home"
python3 "$KIV_TEST_DIR/upgrade_server.py" "$work/release" > "$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
origin="http://127.0.0.1:$(cat "$work/port")"
export GITHUB_API_DOMAIN="$origin" HOME="$work/home" KIV_TMPDIR="$work/tmp" NO_COLOR=1
mkdir -p "$KIV_TMPDIR"

# asset <name> <file to put at kiv-<platform>/kiv>: a release archive.
asset() {
  python3 - "$work/release/assets/$1" "$2" "kiv-$platform/kiv" << 'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    info = zipfile.ZipInfo(sys.argv[3])
    info.external_attr = 0o755 << 16
    z.writestr(info, open(sys.argv[2], "rb").read())
PY
}
# release <file> <tag> <asset file> [size offset] [digest]: the release document.
release() {
  local file=$1 tag=$2 asset_file=$3 offset=${4:-0} digest=${5:-}
  local size=$(($(stat -c %s "$work/release/assets/$asset_file") + offset))
  [ -z "$digest" ] && digest="sha256:$(sha256sum "$work/release/assets/$asset_file" | cut -d' ' -f1)"
  printf '{"tag_name": "%s", "assets": [{"name": "kiv-%s.zip", "content_type": "application/zip", "size": %s, "digest": "%s", "browser_download_url": "%s/assets/%s"}]}\n' \
    "$tag" "$platform" "$size" "$digest" "$origin" "$asset_file" > "$work/release/$file"
}
# The installed executable: a link to the build (the upgrade renames over it, never writes into it).
fresh_install() { rm -f "$work/bin/kiv"; ln "$KIV" "$work/bin/kiv" 2> /dev/null || cp "$KIV" "$work/bin/kiv"; }
upgrade() { out=$(cd "$work" && "$work/bin/kiv" upgrade "$@" 2>&1); status=$?; }
unchanged() { cmp -s "$KIV" "$work/bin/kiv" || fail "$1: the installed executable changed"; }

printf '#!/bin/sh\n[ "$1" = --version ] && echo "9.9.9 (a stand-in build)"\nexit 0\n' > "$work/stable-build"
printf '#!/bin/sh\n[ "$1" = --version ] && echo 1.2.3\nexit 0\n' > "$work/wrong-build"
printf '#!/bin/sh\n[ "$1" = --revision ] && echo 0.2.0+abcdef123\nexit 0\n' > "$work/canary-build"
asset good.zip "$work/stable-build"
asset wrong.zip "$work/wrong-build"
asset canary.zip "$work/canary-build"
asset same.zip "$KIV"
head -c 200 "$work/release/assets/good.zip" > "$work/release/assets/damaged.zip"
head -c 300 /dev/urandom >> "$work/release/assets/damaged.zip"
cp "$work/release/assets/good.zip" "$work/release/assets/good.zip.cut"

fresh_install
upgrade react
[[ $status = 1 && "$out" == *"does not take package names"*'Use `kiv update react` instead.'* ]] || fail "a package name: $status $out"
upgrade --stable react
[[ $status = 1 && "$out" == *'Use `kiv update --stable react` instead.'* ]] || fail "a package name after a flag: $status $out"

# Refusals: label | release arguments | expected text. Each leaves the installed file alone.
refusals=(
  "size|kiv-v9.9.9 good.zip 1|has $(($(stat -c %s "$work/release/assets/good.zip"))) bytes, but the release lists"
  "digest|kiv-v9.9.9 good.zip 0 sha256:0000|does not match the release's sha256 digest"
  "damaged archive|kiv-v9.9.9 damaged.zip 0|Unzip failed"
  "cut transfer|kiv-v9.9.9 good.zip.cut 0|Failed to download Kiv v9.9.9"
  "another version|kiv-v9.9.9 wrong.zip 0|The downloaded version of Kiv (1.2.3"
  "unsafe tag|../x good.zip 0|Refusing to use release tag as a directory name: ../x"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r label arguments expected <<< "$row"
  # shellcheck disable=SC2086
  release latest.json $arguments
  fresh_install
  upgrade --stable
  [[ $status = 1 && "$out" == *"$expected"* ]] || fail "$label: $status $out"
  unchanged "$label"
done

# A release service that is gone (nothing listens on port 9 of loopback).
fresh_install
out=$(cd "$work" && GITHUB_API_DOMAIN=http://127.0.0.1:9 "$work/bin/kiv" upgrade --stable 2>&1); status=$?
[[ $status = 1 && "$out" == *"Kiv upgrade failed with error: ConnectionRefused"*"Please upgrade manually"* ]] || fail "no service: $status $out"
unchanged "no service"

rm -f "$work/release/latest.json"
upgrade --stable
[[ $status = 1 && "$out" == *"Kiv upgrade failed with error: HTTP404"* ]] || fail "no release: $status $out"
printf '{"tag_name": "kiv-v9.9.9", "assets": [{"name": "kiv-other.zip", "browser_download_url": "%s/assets/good.zip"}]}\n' "$origin" > "$work/release/latest.json"
upgrade --stable
[[ $status = 0 && "$out" == *"Kiv v9.9.9 is out, but not for this platform ($platform) yet."* ]] || fail "no asset: $status $out"
unchanged "no asset"

release latest.json kiv-v9.9.9 good.zip
KIV_DRY_RUN=1 upgrade --stable
[[ $status = 0 && "$out" == *"Welcome to Kiv v9.9.9!"* ]] || fail "dry run: $status $out"
unchanged "dry run"
upgrade --stable
[[ $status = 0 && "$out" == *"Upgraded."*"Welcome to Kiv v9.9.9!"*"/compare/kiv-v"*"...kiv-v9.9.9"* ]] || fail "stable: $status $out"
cmp -s "$work/stable-build" "$work/bin/kiv" || fail "stable: the new build was not installed"
[ -x "$work/bin/kiv" ] || fail "stable: the new build is not executable"
ls "$work/bin" | grep -q upgrade- && fail "stable: a temporary file was left: $(ls "$work/bin")"

# Canary: the same build is kept; another one is installed.
release canary.json canary same.zip
fresh_install
upgrade
[[ $status = 0 && "$out" == *"Congrats! You're already on the latest canary build of Kiv"* ]] || fail "canary, same build: $status $out"
unchanged "canary, same build"
release canary.json canary canary.zip
upgrade --canary
[[ $status = 0 && "$out" == *"Welcome to Kiv's latest canary build!"*"...abcdef123"* ]] || fail "canary: $status $out"
cmp -s "$work/canary-build" "$work/bin/kiv" || fail "canary: the new build was not installed"
rm -f "$work/release/canary.json"
fresh_install
upgrade
[[ $status = 1 && "$out" == *"Canary builds are not available for this platform yet"* ]] || fail "no canary: $status $out"
unchanged "no canary"
echo "kiv upgrade: $((${#refusals[@]} + 10)) cases"
exit $((failures > 0))
