#!/usr/bin/env bash
# kivfig.toml through the command line: a rejected value ends `kiv run` and `kiv <file>` with the
# excerpt and the failure line; a missing --config file names the path.
# Outside ctest the library (which moves into a scratch folder) is missing: stop before writing files here.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1
export HOME="$work/home"
unset XDG_CONFIG_HOME
mkdir -p home

echo 'console.log(1)' > app.ts
printf '# settings\nserve.port = "80"\n' > kivfig.toml
report="2 | serve.port = \"80\"
                 ^
error: expected e_number but received e_string
    at $work/kivfig.toml:2:14

Invalid Kivfig: failed to load kivfig"
check 1 "$report" run app.ts
check 1 "$report" app.ts

rm kivfig.toml
check 1 "ENOENT: $work/missing.toml: No such file or directory (open())
while reading config \"$work/missing.toml\"" test --config=missing.toml

exit $((failures > 0))
