#!/usr/bin/env bash
# The install flags and environment settings that change what an install does or says: --trust
# (and what it cannot go with), --quiet, --no-verify, --analyze, KIV_CONFIG_HTTP_RETRY_COUNT,
# KIV_INSTALL_PROGRESS; and each package-manager command's own --help page.
source "$KIV_TEST_DIR/install_lib.sh"
cat > "$work/packages.json" <<'JSON'
{
  "scripted": {"version": "1.0.0", "scripts": {"postinstall": "node -e \"require('fs').writeFileSync('ran.txt', 'yes')\""}},
  "lib": {"version": "1.0.0"},
  "flaky": {"version": "1.0.0", "answer": "500-once"},
  "tampered": {"version": "1.0.0", "integrity": "bad"}
}
JSON
start_registry "$work/packages.json"
new_app() {
  rm -rf "$work/$1"
  mkdir -p "$work/$1"
  printf 'registry=%s/\n' "$registry" > "$work/$1/.npmrc"
  printf '{"name": "%s", "version": "1.0.0"}\n' "$1" > "$work/$1/package.json"
}

# --trust: the added package goes into trustedDependencies and its script runs; without it the
# script is blocked.
new_app plain
(cd "$work/plain" && "$KIV" add scripted > add.log 2>&1) || fail "add: $(cat "$work/plain/add.log")"
[ ! -e "$work/plain/node_modules/scripted/ran.txt" ] || fail "an untrusted postinstall ran"
new_app trusted
(cd "$work/trusted" && "$KIV" add --trust scripted lib > add.log 2>&1) || fail "add --trust: $(cat "$work/trusted/add.log")"
[ "$(cat "$work/trusted/node_modules/scripted/ran.txt" 2>/dev/null)" = yes ] || fail "add --trust: the postinstall did not run: $(cat "$work/trusted/add.log")"
[ "$(node -p 'JSON.stringify(require(process.argv[1]).trustedDependencies)' "$work/trusted/package.json")" = '["scripted","lib"]' ] \
  || fail "add --trust: package.json is $(cat "$work/trusted/package.json")"
# Trusting again adds no second entry.
(cd "$work/trusted" && "$KIV" add --trust scripted > again.log 2>&1) || fail "second add --trust: $(cat "$work/trusted/again.log")"
[ "$(node -p 'require(process.argv[1]).trustedDependencies.length' "$work/trusted/package.json")" = 2 ] || fail "a second --trust repeated the name"
# kiv.lock records the trusted names its packages use, and follows package.json when they change.
trusted_of() { sed -n '/"trustedDependencies": \[/,/\]/p' "$work/trusted/kiv.lock" | grep -o '"[a-z]*",' | tr -d '",' | tr '\n' ' '; }
[ "$(trusted_of)" = "lib scripted " ] || fail "kiv.lock records the trusted names '$(trusted_of)': $(head -20 "$work/trusted/kiv.lock")"
node -e 'const f = process.argv[1], p = JSON.parse(require("fs").readFileSync(f)); p.trustedDependencies = ["scripted", "not-installed"]; require("fs").writeFileSync(f, JSON.stringify(p))' "$work/trusted/package.json"
out=$(cd "$work/trusted" && "$KIV" install --verbose 2>&1) || fail "install after editing trustedDependencies: $out"
[ "$(trusted_of)" = "scripted " ] || fail "kiv.lock keeps the trusted names '$(trusted_of)'"
# --trust changes what the lockfile records: not with a lockfile that must stay as it is.
for flags in "ci --trust" "install --frozen-lockfile --trust" "install --production --trust"; do
  # shellcheck disable=SC2086
  out=$(cd "$work/trusted" && "$KIV" $flags 2>&1); status=$?
  want=$([[ "$flags" == *production* ]] && echo "'--production' and '--trust'" || echo "'--frozen-lockfile' and '--trust'")
  [ "$status" -eq 1 ] && [[ "$out" == *"$want flags together are not supported"* ]] || fail "kiv $flags: $status $out"
done

# --quiet: no summary, only the lines of the resolution and the save; a failure still says what failed.
new_app quiet
printf '{"name": "quiet", "dependencies": {"lib": "1.0.0"}}\n' > "$work/quiet/package.json"
out=$(cd "$work/quiet" && "$KIV" install --quiet 2>&1) || fail "install --quiet failed: $out"
[[ "$out" == "Resolving dependencies"$'\n'"Resolved, downloaded and extracted ["[0-9]"]"$'\n'"Saved lockfile" ]] || fail "install --quiet printed: $out"
[ -f "$work/quiet/node_modules/lib/package.json" ] || fail "install --quiet installed nothing"
# The bracket counts the tasks the install scheduled: per package a document request and its
# parse, a tarball request and its extraction, a retry again; cached documents cost a parse only.
count_cases=(
  "lib|fresh|4"
  "lib|cached|1"
  "lib flaky|fresh|9"
)
for case in "${count_cases[@]}"; do
  IFS='|' read -r names cache want <<< "$case"
  new_app counted
  deps=$(for name in $names; do printf '"%s": "1.0.0",' "$name"; done)
  printf '{"name": "counted", "dependencies": {%s}}\n' "${deps%,}" > "$work/counted/package.json"
  [ "$cache" = fresh ] && rm -rf "$work/counted-cache"
  out=$(cd "$work/counted" && KIV_INSTALL_CACHE_DIR="$work/counted-cache" "$KIV" install --quiet 2>&1) || fail "install of $names failed: $out"
  [[ "$out" == *"Resolved, downloaded and extracted [$want]"* ]] || fail "$names ($cache cache): want [$want], got $out"
done
printf '{"name": "quiet", "dependencies": {"missing-package": "1.0.0"}}\n' > "$work/quiet/package.json"
out=$(cd "$work/quiet" && "$KIV" install --quiet 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *missing-package* ]] || fail "install --quiet of a missing package: $status $out"
# --verbose wins over --silent.
out=$(cd "$work/quiet" && "$KIV" install --silent --verbose 2>&1)
[[ "$out" == *missing-package* ]] || fail "--silent --verbose said nothing: $out"

# --no-verify and KIV_CONFIG_NO_VERIFY never let a tarball that fails its digest in.
for way in flag env; do
  new_app "verify-$way"
  printf '{"name": "v", "dependencies": {"tampered": "1.0.0"}}\n' > "$work/verify-$way/package.json"
  if [ "$way" = flag ]; then
    out=$(cd "$work/verify-$way" && "$KIV" install --no-verify 2>&1); status=$?
  else
    out=$(cd "$work/verify-$way" && KIV_CONFIG_NO_VERIFY=1 "$KIV" install 2>&1); status=$?
  fi
  [ "$status" -ne 0 ] && [ ! -e "$work/verify-$way/node_modules/tampered" ] && [[ "$out" == *"always checked against their integrity"* ]] \
    || fail "no-verify ($way): $status $out"
done

# KIV_CONFIG_HTTP_RETRY_COUNT: with no retries a tarball answered 500 once fails; the default
# retries it. Values outside the number grammar are ignored.
for setting in "0:fail" "1:pass" "_1:pass" "-1:pass" ":pass"; do
  value=${setting%%:*}
  want=${setting##*:}
  new_app retry
  printf '{"name": "r", "dependencies": {"flaky": "1.0.0"}}\n' > "$work/retry/package.json"
  # The registry answers 500 only to the first download of each start: restart it per case.
  kill "$registry_pid"; wait "$registry_pid" 2>/dev/null
  start_registry "$work/packages.json"
  printf 'registry=%s/\n' "$registry" > "$work/retry/.npmrc"
  rm -rf "$work/cache"
  if [ -n "$value" ]; then
    (cd "$work/retry" && KIV_CONFIG_HTTP_RETRY_COUNT=$value "$KIV" install > install.log 2>&1); status=$?
  else
    (cd "$work/retry" && "$KIV" install > install.log 2>&1); status=$?
  fi
  if [ "$want" = fail ]; then
    [ "$status" -ne 0 ] || fail "KIV_CONFIG_HTTP_RETRY_COUNT=$value: the install did not fail"
  else
    [ "$status" -eq 0 ] || fail "KIV_CONFIG_HTTP_RETRY_COUNT=$value: $(cat "$work/retry/install.log")"
  fi
done

# KIV_INSTALL_PROGRESS: any value but "0" allows the status line, which only a terminal shows
# (install_progress.test.sh); where it is not allowed ("0", or unset without a terminal), the
# resolution says what it does in plain lines.
for setting in "1:hidden" "0:shown" ":shown"; do
  value=${setting%%:*}
  new_app progress
  printf '{"name": "p", "dependencies": {"lib": "1.0.0"}}\n' > "$work/progress/package.json"
  if [ -n "$value" ]; then
    out=$(cd "$work/progress" && KIV_INSTALL_PROGRESS=$value "$KIV" install 2>&1 > /dev/null)
  else
    out=$(cd "$work/progress" && env -u KIV_INSTALL_PROGRESS "$KIV" install 2>&1 > /dev/null)
  fi
  case "${setting##*:}:$out" in
    shown:"Resolving dependencies"$'\n'"Resolved, downloaded and extracted ["[0-9]"]"$'\n'"Saved lockfile"|hidden:) ;;
    hidden:*) fail "KIV_INSTALL_PROGRESS=$value wrote on a pipe: $out" ;;
    shown:*) fail "KIV_INSTALL_PROGRESS=$value did not say what the resolution did: $out" ;;
  esac
done

# --analyze: the packages the files (and what they import) name, less those package.json lists,
# are added; built-in modules, relative files and the project itself are not packages.
new_app analyze
app="$work/analyze"
printf '{"name": "analyze", "dependencies": {"lib": "1.0.0"}}\n' > "$app/package.json"
mkdir -p "$app/src"
printf 'import lib from "lib";\nimport fs from "node:fs";\nimport path from "path";\nimport { helper } from "./helper";\nimport self from "analyze/x";\nconsole.log(lib, fs, path, helper, self);\n' > "$app/src/index.ts"
printf 'export const helper = require("scripted");\n' > "$app/src/helper.js"
(cd "$app" && "$KIV" add --analyze src/index.ts > analyze.log 2>&1) || fail "add --analyze: $(cat "$app/analyze.log")"
[ "$(node -p 'JSON.stringify(require(process.argv[1]).dependencies)' "$app/package.json")" = '{"lib":"1.0.0","scripted":"^1.0.0"}' ] \
  || fail "add --analyze: package.json is $(cat "$app/package.json")"
[ -f "$app/node_modules/scripted/package.json" ] || fail "add --analyze installed nothing"
# Nothing missing: a plain install.
(cd "$app" && "$KIV" install --analyze src/index.ts > again.log 2>&1) || fail "install --analyze with nothing missing: $(cat "$app/again.log")"
for args in "add --analyze" "install -a"; do
  # shellcheck disable=SC2086
  out=$(cd "$app" && "$KIV" $args 2>&1); status=$?
  [ "$status" -eq 1 ] && [[ "$out" == *"Missing script(s) to analyze"* ]] || fail "kiv $args without files: $status $out"
done
out=$(cd "$app" && "$KIV" add --analyze src/missing.ts 2>&1); status=$?
[ "$status" -eq 1 ] && [[ "$out" == *missing.ts* ]] || fail "add --analyze of a missing file: $status $out"

# Each command's own page: its usage line first, exit 0, nothing done.
for page in "update:kiv update [flags] <name>@<version>" "link:kiv link [flags] [<packages>]" "unlink:kiv unlink [flags]" \
  "outdated:kiv outdated [flags] [filter]" "publish:kiv publish [flags] [dist]" "patch:kiv patch [flags or options] <package>@<version>" \
  "patch-commit:kiv patch-commit [flags or options] <directory>" "why:kiv why [flags] <package>" "audit:kiv audit [flags]" \
  "info:kiv info [flags] <package>[@<version>]" "pm pack:kiv pm pack [flags]" "install:kiv install [flags] <name>@<version>" \
  "add:kiv add [flags] <package><@version>" "remove:kiv remove [flags] [<packages>]"; do
  command=${page%%:*}
  # shellcheck disable=SC2086
  out=$(cd "$work/plain" && "$KIV" $command --help 2>&1); status=$?
  [ "$status" -eq 0 ] && [[ "$(printf '%s\n' "$out" | sed -n 2p)" == "Usage: ${page#*:}" ]] && [[ "$out" == *"Flags:"* ]] \
    || fail "kiv $command --help: $status $(printf '%s\n' "$out" | head -3)"
done
out=$(cd "$work/plain" && "$KIV" audit --help)
[[ "$out" == *"--audit-level"* && "$out" != *"--frozen-lockfile"* ]] || fail "kiv audit --help lists other flags: $out"
out=$(cd "$work/plain" && "$KIV" add --help)
[[ "$out" == *"--trust"* && "$out" == *"--no-verify"* && "$out" == *"--quiet"* && "$out" == *"--analyze"* ]] || fail "kiv add --help: $out"
echo "install options: --trust, --quiet, --no-verify, retries, progress and help pages"
exit $((failures > 0))
