#!/usr/bin/env bash
# "nativeDependencies" and "ignoreScripts" of the root package.json. A native dependency whose
# platform package (an optional dependency built for some machines only) is installed here gets
# its executable linked straight to the platform package's and its postinstall is not run; with no
# platform package for this machine it is an ordinary package. An ignore-scripts package never runs
# its scripts. A name on both lists is ignore-scripts; KIV_FEATURE_FLAG_DISABLE_IGNORE_SCRIPTS runs
# every trusted script and KIV_FEATURE_FLAG_DISABLE_NATIVE_DEPENDENCY_LINKER links the package's
# own executable.
source "$KIV_TEST_DIR/install_lib.sh"
os=$(node -p process.platform)
cpu=$(node -p process.arch)
cat > "$work/packages.json" << JSON
{
  "tool": {"version": "1.0.0", "bin": {"tool": "bin/tool"},
           "optionalDependencies": {"@tool/here": "1.0.0", "@tool/elsewhere": "1.0.0"},
           "scripts": {"postinstall": "echo ran > \"\$INIT_CWD/postinstall-ran\""},
           "files": {"bin/tool": "#!/bin/sh\necho shim\n"}},
  "@tool/here": {"version": "1.0.0", "os": ["$os"], "cpu": ["$cpu"], "files": {"bin/tool": "#!/bin/sh\necho native\n"}},
  "@tool/elsewhere": {"version": "1.0.0", "os": ["aix"], "cpu": ["s390x"], "files": {"bin/tool": "#!/bin/sh\necho elsewhere\n"}},
  "lonely": {"version": "1.0.0", "bin": {"lonely": "bin/lonely"}, "optionalDependencies": {"@tool/elsewhere": "1.0.0"},
             "scripts": {"postinstall": "echo ran > \"\$INIT_CWD/postinstall-ran\""},
             "files": {"bin/lonely": "#!/bin/sh\necho shim\n"}}
}
JSON
start_registry "$work/packages.json"

# case: name|dependency|root fields|environment|script runs|executable prints
cases=(
  "native|tool|\"nativeDependencies\": [\"tool\"]||no|native"
  "plain|tool|||yes|shim"
  "ignored|tool|\"ignoreScripts\": [\"tool\"]||no|shim"
  "both-lists|tool|\"nativeDependencies\": [\"tool\"], \"ignoreScripts\": [\"tool\"]||no|shim"
  "no-platform-package|lonely|\"nativeDependencies\": [\"lonely\"]||yes|shim"
  "scripts-flag|tool|\"nativeDependencies\": [\"tool\"]|KIV_FEATURE_FLAG_DISABLE_IGNORE_SCRIPTS=1|yes|native"
  "linker-flag|tool|\"nativeDependencies\": [\"tool\"]|KIV_FEATURE_FLAG_DISABLE_NATIVE_DEPENDENCY_LINKER=1|no|shim"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name dependency root_fields environment runs prints <<< "$case"
  dir=$work/$name
  mkdir -p "$dir"
  printf 'registry=%s/\n' "$registry" > "$dir/.npmrc"
  printf '{"name": "app", "dependencies": {"%s": "1.0.0"}, "trustedDependencies": ["%s"]%s}\n' \
    "$dependency" "$dependency" "${root_fields:+, $root_fields}" > "$dir/package.json"
  out=$(cd "$dir" && env $environment "$KIV" install 2>&1) || { fail "$name: install failed: $out"; continue; }
  ran=$([ -e "$dir/postinstall-ran" ] && echo yes || echo no)
  [ "$ran" = "$runs" ] || fail "$name: postinstall ran: $ran, want $runs"
  got=$("$dir/node_modules/.bin/$dependency" 2>&1)
  [ "$got" = "$prints" ] || fail "$name: node_modules/.bin/$dependency printed \"$got\", want \"$prints\" ($(readlink "$dir/node_modules/.bin/$dependency"))"
done
[ ! -e "$work/native/node_modules/@tool/elsewhere" ] || fail "native: the other machine's package was installed"

# --verbose says what it skipped.
out=$(cd "$work/ignored" && rm -rf node_modules && "$KIV" install --verbose 2>&1)
[[ "$out" == *"[Lifecycle Scripts] ignoring tool lifecycle scripts"* ]] || fail "ignored --verbose: $out"

[ "$failures" -eq 0 ] || exit 1
echo ok
