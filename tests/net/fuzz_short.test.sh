#!/usr/bin/env bash
# A short run of the fuzz targets of the request parser and the WebSocket frame reader.
set -euo pipefail
exec "$(dirname "$0")/fuzz/run.sh" 15
