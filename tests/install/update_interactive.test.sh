#!/usr/bin/env bash
# kiv update --interactive in a terminal (tmux, 120x40 unless a case says otherwise) against a
# local registry: the selector's screens, selecting with space, the arrows and "l", confirming with
# Enter (package.json ranges keep their operators, the tree and kiv.lock follow), Ctrl-C (nothing
# changed, the terminal mode restored), "a" then "l" under --dry-run, a narrow terminal, workspaces
# sharing a catalog entry (--recursive), the colours of a change, and a project that is up to date.
set -uo pipefail
command -v tmux > /dev/null || { echo "skipped: tmux is not installed"; exit 0; }
work=$(mktemp -d)
socket=
registry_pid=
cleanup() {
  [ -n "$socket" ] && tmux -S "$socket" kill-server 2> /dev/null
  [ -n "$registry_pid" ] && kill "$registry_pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

# registry <packages.json>: serves it on a free loopback port; sets $registry_pid and $port.
registry() {
  [ -n "$registry_pid" ] && kill "$registry_pid" 2> /dev/null
  rm -f "$work/port"
  python3 "$KIV_TEST_DIR/local_registry.py" "$1" > "$work/port" &
  registry_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  port=$(cat "$work/port")
}
cat > "$work/old.json" << 'JSON'
{"alpha": {"versions": {"1.0.0": {}}, "latest": "1.0.0"},
 "beta": {"versions": {"1.0.0": {}}, "latest": "1.0.0"},
 "gamma": {"versions": {"0.1.0": {}}, "latest": "0.1.0"},
 "delta": {"versions": {"3.0.0": {}}, "latest": "3.0.0"}}
JSON
cat > "$work/new.json" << 'JSON'
{"alpha": {"versions": {"1.0.0": {}, "1.2.0": {}, "2.0.0": {}}, "latest": "2.0.0"},
 "beta": {"versions": {"1.0.0": {}, "1.0.1": {}}, "latest": "1.0.1"},
 "gamma": {"versions": {"0.1.0": {}, "0.1.5": {}, "0.2.0": {}}, "latest": "0.2.0"},
 "delta": {"versions": {"3.0.0": {}}, "latest": "3.0.0"}}
JSON

# The project is installed while the registry has only the first versions; then newer ones appear.
registry "$work/old.json"
mkdir -p "$work/base"
cat > "$work/base/package.json" << 'JSON'
{
  "name": "app",
  "dependencies": {
    "alpha": "^1.0.0",
    "beta": "~1.0.0",
    "delta": "3.0.0"
  },
  "devDependencies": {
    "gamma": "^0.1.0"
  }
}
JSON
# Workspaces sharing a catalog entry.
mkdir -p "$work/workspaces/packages/app" "$work/workspaces/packages/web"
cat > "$work/workspaces/package.json" << 'JSON'
{
  "name": "root",
  "workspaces": {
    "packages": ["packages/*"],
    "catalog": {
      "alpha": "^1.0.0"
    }
  }
}
JSON
printf '{"name": "app", "version": "1.0.0", "dependencies": {"alpha": "catalog:"}}\n' > "$work/workspaces/packages/app/package.json"
printf '{"name": "web", "version": "1.0.0", "dependencies": {"alpha": "catalog:", "beta": "~1.0.0"}}\n' > "$work/workspaces/packages/web/package.json"
for folder in base workspaces; do
  printf 'registry=http://127.0.0.1:%s/\n' "$port" > "$work/$folder/.npmrc"
  (cd "$work/$folder" && KIV_INSTALL_CACHE_DIR="$work/cache-old" "$KIV" install > install.log 2>&1) \
    || { fail "the first install of $folder failed: $(tail -3 "$work/$folder/install.log")"; exit 1; }
done
registry "$work/new.json"
for folder in base workspaces; do
  printf 'registry=http://127.0.0.1:%s/\n' "$port" > "$work/$folder/.npmrc"
done
export KIV_INSTALL_CACHE_DIR="$work/cache-new"

# start <case> <columns> [flags]: a copy of the project ($project, else base) and the command in a
# tmux window; the window's shell records the terminal mode before and after, and the exit code.
start() {
  local name=$1 columns=$2
  shift 2
  rm -rf "$work/$name"
  cp -r "$work/${project:-base}" "$work/$name"
  # A server of its own per case: a server that is still shutting down must not take the session.
  [ -n "$socket" ] && tmux -S "$socket" kill-server 2> /dev/null
  socket="$work/tmux-$name.sock"
  local colour_switch="NO_COLOR=1"
  [ -n "${colours:-}" ] && colour_switch="TERM=xterm-256color"
  tmux -S "$socket" new-session -d -x "$columns" -y 40 -s ui \
    "cd '$work/$name/${inside:-}' && stty -g > '$work/$name/mode.before'; $colour_switch '$KIV' update -i $*; echo \$? > '$work/$name/exit.code'; stty -g > '$work/$name/mode.after'; sleep 600"
}
screen() { tmux -S "$socket" capture-pane -p -t ui 2> /dev/null | sed -e 's/ *$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
# wait_for <text>: until the screen shows it (at most 20 s).
wait_for() {
  for _ in $(seq 200); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the screen never showed \"$1\":
$(screen)"
  return 1
}
wait_exit() {
  for _ in $(seq 300); do [ -s "$work/$1/exit.code" ] && return 0; sleep 0.1; done
  fail "$1: kiv did not end: $(screen)"
  return 1
}
keys() { tmux -S "$socket" send-keys -t ui "$@"; }
expect_screen() { # label, expected text
  local got
  got=$(screen)
  [ "$got" = "$2" ] || fail "$1: the screen differs:
$(diff <(printf '%s\n' "$2") <(printf '%s\n' "$got"))"
}
version_of() { node -p "require('$work/$1/node_modules/$2/package.json').version"; }

# Space selects alpha (its range's best), Right points beta at latest, "l" on gamma selects it at
# latest; Enter applies.
start apply 120
wait_for "Select packages"
expect_screen "the first screen" "? Select packages to update - Space to toggle, Enter to confirm, a to select all, n to select none, i to invert, l to t…

  dependencies   Current  Target  Latest
  ❯ □ alpha      1.0.0    1.2.0   2.0.0
    □ beta       1.0.0    1.0.1   1.0.1

  devDependencies Current  Target  Latest
    □ gamma dev  0.1.0    0.1.5   0.2.0"
keys Space j Right j l
wait_for "devDependencies 1"
expect_screen "three selected" "? Select packages to update - Space to toggle, Enter to confirm, a to select all, n to select none, i to invert, l to t…

  dependencies 2 Current  Target  Latest
    ■ alpha      1.0.0    1.2.0   2.0.0
    ■ beta       1.0.0    1.0.1   1.0.1

  devDependencies 1 Current  Target  Latest
  ❯ ■ gamma dev  0.1.0    0.1.5   0.2.0"
keys Enter
wait_exit apply && {
  out=$(screen)
  [[ "$out" == *"✓ Selected 3 packages to update"*"Installing updates..."* ]] || fail "apply: $out"
  [ "$(cat "$work/apply/exit.code")" = 0 ] || fail "apply: exit $(cat "$work/apply/exit.code"): $out"
  ranges=$(node -p "const p = require('$work/apply/package.json'); [p.dependencies.alpha, p.dependencies.beta, p.dependencies.delta, p.devDependencies.gamma].join(' ')")
  [ "$ranges" = "^1.2.0 ~1.0.1 3.0.0 ^0.2.0" ] || fail "apply: package.json ranges $ranges"
  installed="$(version_of apply alpha) $(version_of apply beta) $(version_of apply gamma) $(version_of apply delta)"
  [ "$installed" = "1.2.0 1.0.1 0.2.0 3.0.0" ] || fail "apply: installed $installed"
  grep -q '"alpha@1.2.0"' "$work/apply/kiv.lock" || fail "apply: kiv.lock: $(grep alpha "$work/apply/kiv.lock")"
  cmp -s "$work/apply/mode.before" "$work/apply/mode.after" || fail "apply: the terminal mode was not restored"
}

# Ctrl-C after selecting: nothing written, exit 0, the terminal as it was.
start cancel 120
wait_for "Select packages"
keys a
wait_for "dependencies 2"
keys C-c
wait_exit cancel && {
  out=$(screen)
  [[ "$out" == *"x Cancelled"* ]] || fail "cancel: $out"
  [[ "$out" != *"Select packages"* ]] || fail "cancel: the list was not erased: $out"
  [ "$(cat "$work/cancel/exit.code")" = 0 ] || fail "cancel: exit $(cat "$work/cancel/exit.code")"
  cmp -s "$work/base/package.json" "$work/cancel/package.json" || fail "cancel: package.json changed"
  cmp -s "$work/base/kiv.lock" "$work/cancel/kiv.lock" || fail "cancel: kiv.lock changed"
  cmp -s "$work/cancel/mode.before" "$work/cancel/mode.after" || fail "cancel: the terminal mode was not restored"
}

# Up wraps to the last row; "a" then "l" flips every row to the opposite of the cursor row's
# latest flag; --dry-run only reports.
start dry 120 --dry-run
wait_for "Select packages"
keys Up
wait_for "❯ □ gamma"
keys a l Enter
wait_exit dry && {
  out=$(screen)
  expected="✓ Selected 3 packages to update

Dry run mode: showing what would be updated
→ Would update alpha to 2.0.0 in root (dependencies)
→ Would update beta to 1.0.1 in root (dependencies)
→ Would update gamma to 0.2.0 in root (devDependencies)

Dry run complete - no changes made"
  [[ "$out" == *"$expected"* ]] || fail "dry run: $out"
  cmp -s "$work/base/package.json" "$work/dry/package.json" || fail "dry run: package.json changed"
}

# 50 columns: the help is cut to 20 columns and the name column to 12.
start narrow 50
wait_for "Select packages"
first=$(screen | head -1)
[ "$first" = "? Select packages to update - Space to toggle, En…" ] || fail "narrow: $first"
screen | grep -qxF "    □ gamma dev  0.1.0    0.1.5   0.2.0" || fail "narrow: $(screen)"
keys C-d
wait_exit narrow

# --recursive over workspaces: the catalog's users share one row; "a" then "l" moves everything to
# latest: the catalog entry in the root package.json, beta's range in web's.
project=workspaces start catalog 120 -r
wait_for "Select packages"
expect_screen "the catalog row" "? Select packages to update - Space to toggle, Enter to confirm, a to select all, n to select none, i to invert, l to t…

  dependencies Current  Target  Latest  Workspace
  ❯ □ alpha    1.0.0    1.2.0   2.0.0   catalog (app, web)
    □ beta     1.0.0    1.0.1   1.0.1   web"
keys a l Enter
wait_exit catalog && {
  got=$(node -p "const r = require('$work/catalog/package.json'), w = require('$work/catalog/packages/web/package.json'); [r.workspaces.catalog.alpha, w.dependencies.alpha, w.dependencies.beta].join(' ')")
  [ "$got" = "^2.0.0 catalog: ~1.0.1" ] || fail "catalog: package.json files say $got"
  [ "$(node -p "require('$work/catalog/node_modules/alpha/package.json').version")" = 2.0.0 ] || fail "catalog: alpha was not installed at 2.0.0: $(screen)"
}

# In a member's folder: the workspace's lockfile, and only that member's dependencies.
project=workspaces inside=packages/web start member 120 --dry-run
wait_for "Select packages"
expect_screen "the member's rows" "? Select packages to update - Space to toggle, Enter to confirm, a to select all, n to select none, i to invert, l to t…

  dependencies Current  Target  Latest  Workspace
  ❯ □ alpha    1.0.0    1.2.0   2.0.0   catalog (web)
    □ beta     1.0.0    1.0.1   1.0.1   web"
keys a Enter
wait_exit member && [ "$(cat "$work/member/exit.code")" = 0 ] || fail "member: $(screen)"

# Colours: a selected row's box and name take the colour of its change (yellow for a minor, green
# for a patch), the cursor mark is cyan, and a group's count is bold.
colours=1 start colours 120
wait_for "Select packages"
keys Space j Space
wait_for "dependencies 2"
painted=$(tmux -S "$socket" capture-pane -e -p -t ui)
for fragment in $'\e[33m■\e[39m \e[33malpha' $'\e[36m❯\e[39m \e[32m■\e[39m \e[32mbeta' $'dependencies \e[1m2'; do
  [[ "$painted" == *"$fragment"* ]] || fail "colours: no $(printf '%q' "$fragment") in $(printf '%q' "$painted")"
done
keys C-c
wait_exit colours

# Up to date: no selector at all.
mkdir -p "$work/current"
cp "$work/base/.npmrc" "$work/current/"
printf '{"name": "current", "dependencies": {"alpha": "^2.0.0", "beta": "1.0.1"}}\n' > "$work/current/package.json"
(cd "$work/current" && "$KIV" install > install.log 2>&1 && NO_COLOR=1 "$KIV" update -i < /dev/null > up-to-date.log 2>&1)
grep -qxF "✓ All packages are up to date!" "$work/current/up-to-date.log" || fail "up to date: $(cat "$work/current/up-to-date.log")"
# Bad input.
out=$(cd "$work/base" && "$KIV" update -i --bogus 2>&1 < /dev/null)
[[ $? = 1 && "$out" == *"unknown option for kiv update --interactive: --bogus"* ]] || fail "an unknown flag: $out"
mkdir -p "$work/empty"
out=$(cd "$work/empty" && "$KIV" update -i 2>&1 < /dev/null)
[[ $? = 1 && "$out" == *"missing package.json, nothing outdated"*"MissingPackageJSON"* ]] || fail "no package.json: $out"
# A registry that is gone is an error, not "up to date", for the selector and for kiv outdated.
kill "$registry_pid" 2> /dev/null
wait "$registry_pid" 2> /dev/null
registry_pid=
for command in "update -i" outdated; do
  # shellcheck disable=SC2086
  out=$(cd "$work/base" && KIV_INSTALL_CACHE_DIR="$work/cache-gone" "$KIV" $command 2>&1 < /dev/null)
  [[ $? = 1 && "$out" == *"could not get "*" from the registry: ConnectionRefused"* ]] || fail "$command with the registry gone: $out"
done
echo "kiv update --interactive: apply, cancel, dry run, narrow, catalog, colour and up-to-date cases"
exit $((failures > 0))
