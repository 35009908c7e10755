#!/usr/bin/env bash
# The install's status line: on a terminal with colours, an install that takes more than half a
# second shows the package being downloaded ("🚚 name [n/total]") and the one running its
# scripts ("⚙️  name"), redrawn in place and erased at the end, before the summary; a quick
# install, a pipe, NO_COLOR, --no-progress, --silent, KIV_INSTALL_PROGRESS=0 and CI without
# KIV_INSTALL_PROGRESS draw nothing. A package installed on import shows the same line while its
# registry document loads ("🔍 name") and while it downloads, erased before the program goes on.
source "$KIV_TEST_DIR/install_lib.sh"
cat > "$work/packages.json" <<'JSON'
{
  "late-a": {"version": "1.0.0", "answer": "late", "files": {"index.js": "module.exports = 'a';\n"}},
  "late-b": {"version": "1.0.0", "answer": "late"},
  "slow-document": {"version": "1.0.0", "document": "late", "files": {"index.js": "module.exports = 'd';\n"}},
  "builder": {"version": "1.0.0", "scripts": {"postinstall": "sleep 1"}},
  "many-files": {"version": "1.0.0", "random_files": {}}
}
JSON
# A package whose files take a while to copy: its placing is the last report of the linking line.
python3 -c '
import json, sys
path = sys.argv[1]
packages = json.load(open(path))
packages["many-files"]["random_files"] = {"f/%05d.txt" % i: 1 for i in range(10000)}
json.dump(packages, open(path, "w"))
' "$work/packages.json"
start_registry "$work/packages.json"

# on_terminal <command...>: runs it with standard output and error on a new terminal, prints what
# the terminal received.
on_terminal() {
  python3 -c '
import os, pty, subprocess, sys
master, slave = pty.openpty()
child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
os.close(slave)
received = b""
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:
        break
    if not chunk:
        break
    received += chunk
sys.stdout.buffer.write(received)
sys.exit(child.wait())
' "$@"
}

project() {
  rm -rf "$work/app" "$work/cache"
  mkdir -p "$work/app"
  printf 'registry=%s/\n' "$registry" > "$work/app/.npmrc"
  printf '{"name": "app", "dependencies": {"late-a": "1.0.0", "late-b": "1.0.0", "builder": "1.0.0"}, "trustedDependencies": ["builder"]}\n' > "$work/app/package.json"
}

esc=$'\x1b'
# Colours on: NO_COLOR from install_lib.sh is left out of these runs.
project
out=$(cd "$work/app" && env -u NO_COLOR -u CI -u FORCE_COLOR KIV_INSTALL_PROGRESS=1 bash -c "$(declare -f on_terminal); on_terminal '$KIV' install") \
  || fail "install on a terminal failed: $out"
[[ "$out" == *"  🚚 "*" ["[1-3]"/3] "* ]] || fail "no download line: $(printf '%q' "$out")"
[[ "$out" == *"  ⚙️  builder ["* ]] || fail "no scripts line: $(printf '%q' "$out")"
# Each draw after the first goes back over the last one and erases it; the last erase comes
# before the summary, which then starts at the left edge.
[[ "$out" == *"${esc}[0K"* ]] || fail "the line is not redrawn in place: $(printf '%q' "$out")"
summary=${out##*${esc}[0K}
[[ "$summary" != *"🚚"* && "$summary" != *"⚙️"* && "$summary" == *"3 packages installed"* ]] \
  || fail "the line is not erased before the summary: $(printf '%q' "$summary")"
[ -e "$work/app/node_modules/late-a/package.json" ] && [ -e "$work/app/node_modules/builder/package.json" ] || fail "not installed"

# The linking line counts placed packages, never past the total: with a package whose copy is slow
# after a late download, the line is drawn when that last package is placed.
rm -rf "$work/app" "$work/cache"
mkdir -p "$work/app"
printf 'registry=%s/\n' "$registry" > "$work/app/.npmrc"
printf '{"name": "app", "dependencies": {"late-a": "1.0.0", "many-files": "1.0.0"}}\n' > "$work/app/package.json"
out=$(cd "$work/app" && env -u NO_COLOR -u CI -u FORCE_COLOR KIV_INSTALL_PROGRESS=1 bash -c "$(declare -f on_terminal); on_terminal '$KIV' install --backend=copyfile") \
  || fail "install with a slow copy failed: $out"
[[ "$out" == *"Linking [2/2]"* ]] || fail "the last package placed is not drawn as [2/2]: $(printf '%q' "$out" | tail -c 600)"
while read -r bracket; do
  shown=${bracket#[}; shown=${shown%]}
  [ "${shown%/*}" -le "${shown#*/}" ] || fail "a count past its total: $bracket"
done < <(grep -ao '\[[0-9]*/[0-9]*\]' <<<"$out")

# Nothing drawn: a quick install (everything in place), and every way progress is turned off.
out=$(cd "$work/app" && env -u NO_COLOR -u CI -u FORCE_COLOR KIV_INSTALL_PROGRESS=1 bash -c "$(declare -f on_terminal); on_terminal '$KIV' install")
[[ "$out" != *"$esc["*"D"* && "$out" != *"🔍"* && "$out" != *"🚚"* ]] || fail "a quick install drew a line: $(printf '%q' "$out")"
cases=(
  "NO_COLOR=1|install"
  "KIV_INSTALL_PROGRESS=0|install"
  "CI=true|install"
  "KIV_INSTALL_PROGRESS=1|install --no-progress"
  "KIV_INSTALL_PROGRESS=1|install --silent"
)
for case in "${cases[@]}"; do
  setting=${case%%|*}
  flags=${case#*|}
  project
  out=$(cd "$work/app" && env -u NO_COLOR -u CI -u FORCE_COLOR -u KIV_INSTALL_PROGRESS "$setting" bash -c "$(declare -f on_terminal); on_terminal '$KIV' $flags") \
    || fail "$setting kiv $flags failed: $out"
  [[ "$out" != *"🚚"* && "$out" != *"⚙️"* && "$out" != *"${esc}[0K"* ]] || fail "$setting kiv $flags drew a line: $(printf '%q' "$out")"
done
# Not a terminal: plain output only.
project
err=$(cd "$work/app" && env -u NO_COLOR -u CI -u FORCE_COLOR KIV_INSTALL_PROGRESS=1 "$KIV" install 2>&1 >/dev/null) || fail "piped install failed: $err"
[[ "$err" != *"$esc"* ]] || fail "escape sequences on a pipe: $(printf '%q' "$err")"

# Installed on import: the line while the tarball downloads, erased before the program prints.
mkdir -p "$work/script"
printf 'registry=%s/\n' "$registry" > "$work/script/.npmrc"
printf 'console.log("loaded " + require("late-a"));\n' > "$work/script/main.js"
rm -rf "$work/cache"
out=$(cd "$work/script" && env -u NO_COLOR -u CI -u FORCE_COLOR bash -c "$(declare -f on_terminal); on_terminal '$KIV' --install=force main.js") \
  || fail "install on import failed: $out"
[[ "$out" == *"  🚚 late-a [1/1] "*"${esc}[0K"*"loaded a"* ]] || fail "install on import: $(printf '%q' "$out")"
# A registry document that is slow to come has its line too.
printf 'console.log("loaded " + require("slow-document"));\n' > "$work/script/document.js"
out=$(cd "$work/script" && env -u NO_COLOR -u CI -u FORCE_COLOR bash -c "$(declare -f on_terminal); on_terminal '$KIV' --install=force document.js") \
  || fail "install on import of a slow document failed: $out"
[[ "$out" == *"  🔍 slow-document [1/1] "*"${esc}[0K"*"loaded d"* ]] || fail "install on import, slow document: $(printf '%q' "$out")"
# Piped, with colours forced or not: the line is for a terminal, not for a log.
for colours in "-u FORCE_COLOR" "FORCE_COLOR=1"; do
  rm -rf "$work/cache"
  out=$(cd "$work/script" && env -u NO_COLOR -u CI $colours "$KIV" --install=force main.js 2>&1) || fail "install on import, piped ($colours): $out"
  [ "$out" = "loaded a" ] || fail "install on import, piped ($colours): $(printf '%q' "$out")"
done

[ "$failures" -eq 0 ] || exit 1
echo ok
