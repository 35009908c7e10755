#!/usr/bin/env bash
# kiv pm: the subcommand word, help and errors, the executable directory, the caches, the
# migration guard and the pack checks; plus the options that need the engine or the standalone
# target parser (--test-name-pattern, --compile --target, --no-orphans) and the crash-testing object.
. "$(dirname "$0")/check_lib.sh"

mkdir -p bare proj/src/deep cache tmp
printf '{ "name": "proj", "version": "1.0.0" }' > proj/package.json
proj="$work/proj"

# Outside a project the package manager cannot start.
(cd bare && check 1 "error: No package.json was found for directory \"$work/bare\"
note: Run \"kiv init\" to initialize a project" pm ls)

cd "$proj" || exit 1
pm_help=$("$KIV" pm --help 2>&1)
[[ "$pm_help" == *"Usage: kiv pm [flags] [<command>]"* ]] || { echo "pm --help: $pm_help"; failures=$((failures + 1)); }
check 0 "$pm_help" pm
check 1 "$pm_help


error: \"foo\" unknown command" pm foo

#          name        code stdout                    stderr contains                              arguments
check_kiv  bin         0    "$proj/node_modules/.bin" ""                                           pm bin
(cd src/deep && check_kiv bin-deep 0 "$proj/node_modules/.bin" "" pm bin)
check_kiv  ls          1    ""                        "error: Lockfile not found"                  pm ls
check_kiv  pm-pm-ls    1    ""                        "error: Lockfile not found"                  pm pm ls
check_kiv  pm-list     1    ""                        "error: Lockfile not found"                  pm list
check_kiv  list        1    ""                        "error: Lockfile not found"                  list
check_kiv  whoami      1    ""                        "missing authentication (run \`kiv login\`)"  whoami
check_kiv  hash        1    ""                        "Lockfile not found"                         pm hash

# The cache directory: printed without a line break, made when missing; `cache rm` removes it and
# only this user's package-runner directories.
KIV_INSTALL_CACHE_DIR="$work/cache/kiv" check_kiv cache 0 "$work/cache/kiv" "" pm cache
[ -d "$work/cache/kiv" ] || { echo "cache directory not made"; failures=$((failures + 1)); }
uid=$(id -u)
mkdir -p "$work/tmp/kivx-$uid-a/x" "$work/tmp/kivx-$uid-b" "$work/tmp/kivx-$((uid + 1))-c" "$work/tmp/other"
KIV_INSTALL_CACHE_DIR="$work/cache/kiv" TMPDIR="$work/tmp" check_kiv cache-rm 0 "Cleared 'kiv install' cache
Cleared 2 cached 'kivx' packages" "" pm cache rm
left=$(cd "$work/tmp" && ls | tr '\n' ' ')
[ "$left" = "kivx-$((uid + 1))-c other " ] && [ ! -e "$work/cache/kiv" ] || { echo "cache rm left: $left"; failures=$((failures + 1)); }

# Migration never overwrites our own lockfile without --force.
for lockfile in kiv.lock kiv.lockb; do
  touch "$lockfile"
  check 1 "error: $lockfile already exists
run with --force to overwrite" pm migrate
  rm "$lockfile"
done
check_kiv migrate-force 1 "" "error: could not find any other lockfile" pm migrate --force

# pack: the banner, then the manifest's name and version.
banner=$("$KIV" pm pack 2>/dev/null | head -1)
[[ "$banner" == "kiv pack v"*" ("*")" ]] || { echo "pack banner: $banner"; failures=$((failures + 1)); }
for manifest in '{ "name": "proj" }|package.json must have `name` and `version` fields' \
                '{ "name": "proj", "version": "" }|package.json `name` and `version` fields must be non-empty strings' \
                '{ "name": 1, "version": "1.0.0" }|package.json `name` and `version` fields must be non-empty strings'; do
  printf '%s' "${manifest%%|*}" > package.json
  check_kiv pack 1 "$banner" "error: ${manifest#*|}" pm pack
done

# Options the test runner and the compiler read before their subsystems run.
check_kiv bad-pattern 1 "" "--test-name-pattern expects a valid regular expression but received (" test -t "("
check_kiv grep-pattern 1 "" "--test-name-pattern expects a valid regular expression but received a[" test --grep=a[
test_banner=$("$KIV" test 2>/dev/null </dev/null | head -1)
check_kiv good-pattern 1 "$test_banner" "No tests found!" test -t "^a+$"
#          name            code stdout  stderr contains                                                     target
for row in "musl|-darwin-musl|error: invalid target, musl libc only exists on linux" \
           "version|-linux-x64-musl-v1.2|error: Please pass a complete version number to --target." \
           "wasm|-linux-wasm|error: invalid target, WebAssembly is not supported. Sorry!" \
           "piece|-linux-x64-v2.0.0|error: Unsupported target \"v2.0.0\" in \"kiv-linux-x64-v2.0.0\"" \
           "ok|-linux-x64|error: Could not resolve \"./a.ts\""; do
  IFS='|' read -r name target message <<<"$row"
  check_kiv "target-$name" 1 "" "$message" build --compile "--target=kiv$target" ./a.ts
done

# --no-orphans and run.noOrphans switch the mode on for the run and its children.
cd "$work/bare" || exit 1
check_kiv no-orphans 0 "1" "" --no-orphans -e 'console.log(process.env.KIV_FEATURE_FLAG_NO_ORPHANS)'
printf '[run]\nnoOrphans = true\n' > kivfig.toml
check_kiv no-orphans-config 0 "1" "" -e 'console.log(process.env.KIV_FEATURE_FLAG_NO_ORPHANS)'
rm kivfig.toml
check_kiv orphans-default 0 "undefined" "" -e 'console.log(process.env.KIV_FEATURE_FLAG_NO_ORPHANS)'

# The crash-testing object of the internal testing module: its eight functions, and one probe.
cat > crash_object.mjs <<'JS'
import { crash_handler } from "kiv:internal-for-testing";
console.log(Object.keys(crash_handler).join(","), Object.values(crash_handler).every(f => typeof f === "function"));
// generated_at is the wall clock in whole milliseconds.
const before = Date.now(), data = crash_handler.getFeatureData(), after = Date.now();
console.log(data.features.length, Object.keys(data).join(), Number.isInteger(data.generated_at) && data.generated_at >= before && data.generated_at <= after);
if (process.argv[2]) crash_handler[process.argv[2]]();
JS
export KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 KIV_ENABLE_CRASH_REPORTING=0
check_kiv crash-object 0 "getMachOImageZeroOffset,getFeaturesAsVLQ,getFeatureData,segfault,panic,rootError,outOfMemory,raiseIgnoringPanicHandler true
58 features,version,is_canary,revision,generated_at true" "" ./crash_object.mjs
check_kiv crash-panic 133 "getMachOImageZeroOffset,getFeaturesAsVLQ,getFeatureData,segfault,panic,rootError,outOfMemory,raiseIgnoringPanicHandler true
58 features,version,is_canary,revision,generated_at true" "panic(main thread): invoked crashByPanic() handler" ./crash_object.mjs panic

exit $((failures > 0))
