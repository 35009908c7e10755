#!/bin/sh
# The host the web-platform runner calls for one generated test: COPY_DIR KIV FILE. The runner names
# the test `.js`, which the module-format rule takes for an ES module when it has neither
# import/export nor CommonJS names, and strict mode breaks the tests that assign undeclared names;
# a `.cjs` copy in COPY_DIR runs as a script (the runner sets the working directory to the test's
# folder). The caller owns COPY_DIR and removes it with the copies in it.
copies=$1
kiv=$2
file=$3
name=$(basename "$file" .js)
script="$copies/$name.cjs"
cp "$file" "$script" || exit 1
# The runner's timeout kills the process it started: that must be kiv itself, not a shell above it.
exec "$kiv" "$script"
