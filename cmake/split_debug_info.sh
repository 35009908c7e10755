#!/bin/sh
# split_debug_info.sh OBJCOPY EXECUTABLE: moves the debug information of a freshly linked
# executable into EXECUTABLE.debug (its sections compressed) and leaves the executable stripped,
# naming that file in its .gnu_debuglink section, so gdb, perf and addr2line find it beside the
# executable. Both keep the linker's build id. On any failure the executable is removed, so the
# next build links it again instead of keeping a half-made pair.
set -eu
objcopy=$1
executable=$2
directory=$(dirname "$executable")
name=$(basename "$executable")
debug=$name.debug
cd "$directory"
trap 'rm -f "$name" "$debug.tmp" "$name.stripped.tmp"' EXIT
"$objcopy" --only-keep-debug --compress-debug-sections=zlib "$name" "$debug.tmp"
mv -f "$debug.tmp" "$debug"
# The link names the file as it is called from here on, so it is made after the rename.
"$objcopy" --strip-all --add-gnu-debuglink="$debug" "$name" "$name.stripped.tmp"
mv -f "$name.stripped.tmp" "$name"
trap - EXIT
