#!/usr/bin/env bash
# A web app's workflow (tests/integration/fixtures/webapp) with kiv's tools against the usual ones,
# each step timed in the same run from fresh copies of the fixture, medians of RUNS (3) rounds:
# install (kiv install / npm install, both caches warm, no node_modules or lockfile), the test suite
# (kiv test / node --test), a package script through the shell (kiv run / npm run), the front end's
# build (kiv build / esbuild and vite build), the development server (vite's start to a hot update
# seen in Chromium; kiv has none for an HTML entry yet), the API compiled (kiv build --compile; node
# runs its source) and the API started and asked 12 requests (the compiled program / node) against
# PostgreSQL, Redis and S3 on loopback. The whole workflow is install + test + script + build (vite)
# + compile + API.
#   bench/webapp_workflow_vs_node.sh [path to kiv]        RUNS=3
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_kiv "${1:-}"
bench_need node npm redis-server curl
tests=$bench_root/tests/integration
webview=$(sed -n 's/^KIV_NPM_WEBVIEW_DIR:PATH=//p' "$bench_root/build/CMakeCache.txt" 2>/dev/null)/node_modules
KIV_NPM_S3_DIR=$(sed -n 's/^KIV_NPM_S3_DIR:PATH=//p' "$bench_root/build/CMakeCache.txt" 2>/dev/null)
export KIV=$kiv KIV_NPM_S3_DIR
set +eu
source "$tests/../cli/check_lib.sh" || exit 1
source "$tests/webapp/steps.sh"
webapp_start_services
npm_cache="${XDG_CACHE_HOME:-$HOME/.cache}/kiv/npm-reference-cache"
mkdir -p "$npm_cache"
export HOME=$work/home npm_config_update_notifier=false KIV_INSTALL_CACHE_DIR=$work/kiv-cache
mkdir -p "$HOME"

now() { date +%s%N; }
# timed <row> <command...>: runs the command in the current folder, adds its milliseconds to the row.
declare -A times
timed() {
  local row=$1 start
  shift
  start=$(now)
  "$@" >>"$work/log" 2>&1 </dev/null || { echo "$row: $* failed:"; tail -n 20 "$work/log"; exit 1; }
  times[$row]+="$((($(now) - start) / 1000000)) "
}
# The API started, asked the same requests, stopped.
api_kiv() {
  webapp_serve pid port env -i HOME="$HOME" PATH=/usr/bin:/bin "${services[@]}" APP_PREFIX="kiv$round" STATIC_DIR=dist-kiv ./app \
    && node "$tests/webapp/requests.mjs" "http://127.0.0.1:$port" >/dev/null && kill "$pid"
}
api_node() {
  webapp_serve pid port env "${services[@]}" APP_PREFIX="node$round" STATIC_DIR=dist-vite node api/serve_node.js \
    && node "$tests/webapp/requests.mjs" "http://127.0.0.1:$port" >/dev/null && kill "$pid"
}
dev_and_update_node() { dev_node && hot_update; local status=$?; kill "${servers[-1]}"; return $status; }

# One install first fills kiv's cache (npm's is kept between runs by the tests).
cp -r "$tests/fixtures/webapp" "$work/warm" && (cd "$work/warm" && install_kiv && install_node) >"$work/log" 2>&1
for round in $(seq "${RUNS:-3}"); do
  rm -rf "$work/kiv" "$work/node"
  cp -r "$tests/fixtures/webapp" "$work/kiv" && cp -r "$tests/fixtures/webapp" "$work/node"
  cd "$work/kiv"
  timed install.kiv install_kiv
  timed test.kiv test_kiv
  timed script.kiv greet_kiv
  timed build.kiv build_kiv
  timed compile.kiv compile_kiv
  timed api.kiv api_kiv
  cd "$work/node"
  timed install.node install_node
  timed test.node test_node
  timed script.node greet_node
  timed build.esbuild build_esbuild
  timed build.node build_vite
  timed dev.node dev_and_update_node
  times[compile.node]+="0 "
  timed api.node api_node
done
cd "$work"

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
whole_kiv=0 whole_node=0
printf '%-34s %10s %10s %8s\n' step kiv usual "usual/kiv"
row() { # label, kiv ms, usual ms, peer name
  local ratio=-
  [ "$2" != - ] && [ "$3" != - ] && ratio=$(awk -v k="$2" -v u="$3" 'BEGIN { printf "%.1fx", u / (k > 0 ? k : 1) }')
  printf '%-34s %10s %10s %8s\n' "$1" "$2" "$3" "$ratio"
  bench_row "$1" "$2" "$3" ms "$4"
}
for step in install test script build compile api; do
  kiv_ms=$(median "${times[$step.kiv]}") node_ms=$(median "${times[$step.node]}")
  whole_kiv=$((whole_kiv + kiv_ms)) whole_node=$((whole_node + node_ms))
  case $step in
    install) row "install (kiv install / npm)" "$kiv_ms" "$node_ms" "npm $(npm --version)" ;;
    test) row "test suite (kiv test / node --test)" "$kiv_ms" "$node_ms" "node $(node --version)" ;;
    script) row "package script (kiv run / npm run)" "$kiv_ms" "$node_ms" "npm $(npm --version)" ;;
    build)
      row "front end (kiv build / esbuild)" "$kiv_ms" "$(median "${times[build.esbuild]}")" esbuild
      row "front end (kiv build / vite build)" "$kiv_ms" "$node_ms" vite ;;
    compile) row "API compiled (kiv build --compile)" "$kiv_ms" - - ;;
    api) row "API start + 12 requests (/ node)" "$kiv_ms" "$node_ms" "node $(node --version)" ;;
  esac
done
row "dev server to a hot update (vite)" - "$(median "${times[dev.node]}")" vite
row "whole workflow" "$whole_kiv" "$whole_node" "npm, node, vite"
