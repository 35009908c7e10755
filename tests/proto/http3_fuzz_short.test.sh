#!/usr/bin/env bash
# A short run of the fuzz target of the HTTP/3 server glue (frames, QPACK, our callbacks).
set -euo pipefail
exec "$(dirname "$0")/fuzz/run.sh" 10
