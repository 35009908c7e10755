#!/usr/bin/env bash
# A short run of the fuzz target of the HTTP/2 frame reader and HPACK.
set -euo pipefail
exec "$(dirname "$0")/fuzz/run.sh" 10
