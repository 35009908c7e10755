#!/usr/bin/env bash
# Every side-by-side benchmark of bench/ in one run, one after another on one machine, then one
# markdown table of all their figures: what, kiv, node (or the peer the benchmark names), the ratio
# and the load average before and after each benchmark. By default each benchmark runs in a short
# form (fewer runs, smaller inputs: the whole takes about 20 minutes); FULL=1 gives each its own
# defaults. Each benchmark is bounded in time (its limit below, times TIME_SCALE) and in memory
# (MEMORY_MB resident for all its processes together, default 8192); one that fails, runs out of
# time or goes over gets a row saying so, and the run goes on.
# Usage: bench/all.sh [path to kiv]   (default: build/kiv)
# Environment: ONLY="startup timers_vs_node" runs those alone, FULL=1, RESULTS=folder (keeps each
# benchmark's own output and table.md; default a new folder under /tmp), TIME_SCALE (default 1, or
# 4 with FULL=1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# The benchmarks start kiv many times over; never let one of them start this run again.
[ -z "${KIV_BENCH_ALL:-}" ] || { echo "bench/all.sh is already running (KIV_BENCH_ALL is set)" >&2; exit 1; }
export KIV_BENCH_ALL=1
bench_need node python3 hyperfine wrk curl timeout
bench_kiv "${1:-}"
export KIV=$kiv
results=${RESULTS:-$(mktemp -d /tmp/kiv-bench-all.XXXXXX)}
mkdir -p "$results"
: > "$results/rows.tsv"
# http_hello_vs_node.sh builds its server with ninja; build it here within the house limit.
if [ -f "$bench_root/build/build.ninja" ]; then ninja -C "$bench_root/build" -j6 http_hello_server >/dev/null; fi

# name | time limit in seconds | short-form environment | arguments | what it measures
benchmarks=(
  "startup|120|RUNS=30 WARMUP=3||start-up against node and Deno (medians): \`--version\`, an empty file, \`console.log(\"hi\")\` and a TypeScript entry of 3 imports (node runs them as JavaScript); peak memory of the empty file"
  "compile_startup|120|RUNS=30 WARMUP=3||start-up of \`console.log(\"hi\")\` compiled with \`kiv build --compile\` against \`kiv hi.js\` and \`deno compile\` (medians; Deno's row only where its runtime can be fetched), with the executables' sizes"
  "bytecode_startup|180|RUNS=15 WARMUP=2||start-up of a 1.9 MB CommonJS bundle (three.js, lodash-es) built with \`kiv build --bytecode\`, without its compiled code, compiled executables with and without it, and node running the same bundle (medians)"
  "startup_ts_graph|180|RUNS=15 WARMUP=2||a TypeScript entry importing 100 small modules; node runs the same graph as JavaScript"
  "module_graph_startup|600|RUNS=10 ROUNDS=2||1,000-module graphs (ES, CommonJS, CommonJS of 40 small functions a module, TypeScript) and a chain of 300 TypeScript modules of ~30 KB; cold: transpiler cache emptied before every run"
  "dense_code_vs_node|300|RUNS=6 ROUNDS=2||first runs of function-dense code (40 small functions with arrow callbacks a module): a 1,000-module CommonJS graph, the same as ES modules and as one 4.3 MB file, transpiler cache emptied before every kiv run; Kiv.Transpiler.transformSync of the file in MB/s"
  "transpiler_cache_big_files|300|RUNS=3 SIZES=\"5 33\"||a large TypeScript file run with the transpiler cache warm, against the cache off"
  "timers_vs_node|300|RUNS=5 ROUNDS=2||the event loop, whole runs (medians): \`empty\` an empty module, \`immediates\` a chain of 1,000,000 setImmediate callbacks, \`timeouts\` 100,000 timers spread over 0-49 ms, \`timeouts_due\` 100,000 zero-delay timers, \`timeouts_padded\` the spread timers checked by a 100 ms timer (the sleep sets its ratio)"
  "promise_chains_vs_node|240|RUNS=5||300,000 promise reactions, whole runs (medians): \`then_chain\` a then chain, \`fan_out\` 100 reactions on each of 3,000 promises, \`awaits\` awaits of pending promises, \`awaits_in_context\` the same inside AsyncLocalStorage.run; \`await_undefined\`/\`await_settled\` 10M awaits of a value/a settled promise, \`settled_chains\` 1M two-step chains"
  "first_require_vs_node|120|RUNS=5||a built-in module's first require in a fresh process (performance.now around it, medians): net, dgram, dns, tls, http, https, child_process, worker_threads"
  "await_loop_vs_node|120|RUNS=5||3,000,000 plain awaits, whole runs (medians): \`top_level\` in a module's top-level code, \`in_function\` inside an async function"
  "process_vs_node|120|RUNS=5||whole runs (means): \`ticks\` a chain of 1,000,000 process.nextTick callbacks, \`emits\` 1,000,000 process.emit calls to two listeners"
  "events_emit_vs_node|120|COUNT=2000000 ROUNDS=3||EventEmitter.emit with 0, 1 and 3 listeners, per call"
  "readline_lines_vs_node|240|RUNS=5||node:readline over a 100 MB file of 2.5 million lines, whole runs (medians): \`for_await\` iterating inside an async function, \`for_await_top\` in module top-level code, \`events\` counting 'line' events"
  "construct_vs_node|120|ROUNDS=10||construction of TLS sockets, servers, agents, compression streams, HMACs and readline interfaces, per object"
  "event_target_vs_node|120|ROUNDS=3||EventTarget.dispatchEvent with 0, 1 and 3 listeners and with a new Event each time, and url.searchParams.get on fresh and parsed URLs, per call"
  "message_port_vs_node|180|ROUNDS=3||MessageChannel and worker messages: round trips one after another, and a burst of 100,000 posted at once (per message), with \`on\` and \`addEventListener\` listeners"
  "error_stack_vs_node|180|RUNS=5||whole runs (means): \`throw\` 200,000 errors thrown and caught three calls deep, \`throw_read\` the same reading \`stack\`, \`throw_read_ts\` 50,000 in a TypeScript file (positions mapped through the source map; node runs the JavaScript)"
  "worker_clone_vs_node|180|ROUNDS=3||values posted to a worker and answered, per value: a million \`ints\`, \`doubles\` and \`strings\`, 100,000 \`objects\` (copied without the byte form), 100,000 \`nested\` arrays and a \`map\` of 100,000 (the byte form)"
  "structured_clone_vs_node|240|RUNS=3||structuredClone, whole runs (start, build the value, three copies; medians): a million \`ints\`, \`doubles\` and \`strings\`, 100,000 \`objects\` and \`nested\` arrays, a \`map\` of 100,000; \`empty\` is the floor"
  "json_vs_node|180|ROUNDS=2 BATCHES=5||JSON.stringify and JSON.parse, per call (min and median): the serve bench's body of 10 KB, 100 KB and 1 MB, 100 KB ending in two-byte text, 100 KB of records with short repeated values"
  "node_modules_vs_node|240|RUNS=3||whole runs (medians): \`path\` path.join and path.resolve 1,000,000 times each, \`inspect\` util.inspect of 10,000 entries ten times, \`deep\` assert.deepStrictEqual of 100,000 entries ten times; \`empty\` is the floor"
  "util_inspect_vs_node|240|ROUNDS=3||util.inspect of 100,000 records (an array of small objects with nested arrays, strings and numbers), per call (best round's median): the whole structure with \`{ depth: Infinity, maxArrayLength: Infinity }\`, the default options, and util.format(\"%o\") of 2,000 records"
  "cpu_bound|240|RUNS=3 WARMUP=1||one CPU-bound script: recursion, a sieve, sorting, strings, Map churn, JSON, regular expressions"
  "heap_tracking_vs_node|300|SECONDS_TRACKED=10 ROUNDS=2||node:inspector's heap tracking (an update every 50 ms) over a run that allocates and drops objects: processor seconds of the whole run, medians, kiv beside node"
  "cpu_profile_overhead_vs_node|180|RUNS=5||what \`--cpu-prof\` adds to a CPU-bound script (medians of whole runs), kiv beside node; the ratio is node's overhead over kiv's"
  "cpu_profile_samples_vs_node|180|ROUNDS=2 RUNS=5||node:inspector's Profiler at a 100 us interval: samples taken in 50 ms of busy work with 20 busy loops beside it, as a rate (medians), kiv beside node"
  "console_vs_node|120|||console.log of 100,000 small objects to a file"
  "console_large_values|240|RUNS=5||console.log of values far larger than it shows (a 1,000,000-element array of numbers and of objects, a sparse array, an object of 40,000 keys): the first call alone, then whole runs (medians)"
  "stdio_vs_node|240|||1,000,000 short lines through console.log and process.stdout.write to a file and to a pipe"
  "buffer_vs_node|300|ROUNDS=2||Buffer encodings, search, compare, concat, numeric access and allocation, per call"
  "buffer_copy_vs_node|120|ROUNDS=2||Buffer copies of 64 KB (Buffer.from(buffer), copyBytesFrom, copy, toString and write in latin1) with one side at several places in its cache line, per call"
  "text_decoder_vs_node|180|ROUNDS=10||TextDecoder and TextEncoder on 10 MB, per call"
  "text_encoder_vs_node|180|ROUNDS=10||TextEncoder encode and encodeInto on ASCII, Latin-1, CJK and mixed text, 10 MB and short sentences"
  "url_vs_node|120|COUNT=500000 ROUNDS=5||new URL() over 24 varied URLs, per parse"
  "body_classes_vs_node|240|ROUNDS=2||Headers, Response bodies, a streamed body and FormData, per operation"
  "html_rewriter_vs_wasm|240|RUNS=5 ROUNDS=2||HTMLRewriter rewriting the 100,000 links of a 12 MB page, whole and in 64 KiB chunks, against html-rewriter-wasm (lol-html as WebAssembly) on node (medians)"
  "response_large_bytes_vs_node|240|ROUNDS=1||new Response(bytes) of 100 MB (the same buffer, a changed one) and 1 MiB, a read of 100 MB, per call"
  "stream_pipeline_vs_node|300|SIZE_MB=256 ROUNDS=5||a file of random bytes through fs.createReadStream -> a Transform XORing every byte -> fs.createWriteStream (stream.pipeline) and against \`cat in > out\`, and read through Response.body of Readable.toWeb and of a file Blob's stream by a reader summing every byte, in MB/s (medians); object-mode pipeline and Readable.from rows"
  "webstreams_vs_node|240|SIZE=268435456 ROUNDS=6||Web streams through three TransformStreams, and a Blob's stream"
  "response_body_vs_node|240|SIZE=268435456 ROUNDS=2||Response.body and Response.arrayBuffer() of a stream, a Response made of bytes read through its body, and a file Blob's stream with its peak memory"
  "zlib_vs_node|300|ROUNDS=2||node:zlib on 10 MB of text and on 1 KB"
  "crypto_vs_node|240|ROUNDS=3||hashing throughput, per-call hashing, random values and subtle.digest"
  "crypto_hash_vs_node|240|ROUNDS=2||the per-call cost of createHash, createHmac and crypto.hash on small inputs"
  "crypto_aead_vs_node|240|ROUNDS=5||AES-256-GCM and ChaCha20-Poly1305 on 1 MB and 1 KB, and ChaCha20-Poly1305 streamed in 64 KB updates"
  "crypto_keys_vs_node|300|ROUNDS=2||RSA, ECDSA and Ed25519 signing and verifying, key generation and parsing, per call"
  "crypto_library_vs_node|240|ROUNDS=2||ECDSA P-256 and RSA-2048 signing as a C loop over BoringSSL beside kiv and node: where the library is the bound"
  "crypto_bulk_vs_node|300|ROUNDS=2||SHA-256, SHA-1, MD5 and BLAKE2b over 1 GB and AES-256-GCM over 100 MB"
  "vm_vs_node|240|ROUNDS=3||node:vm: runInNewContext of a small script (10,000 fresh contexts), createContext, runInContext, Script.runInContext and runInThisContext, per call"
  "curve448_vs_node|240|ROUNDS=2||Ed448 and X448 (kiv's own code against node's OpenSSL), per call"
  "dh_vs_node|240|SCALE=0.5||finite-field Diffie-Hellman: generateKeys on the named groups, computeSecret, createDiffieHellman(1024)'s safe-prime search, per call (medians)"
  "password_hash|120||3|Kiv.password against the C libraries Python's argon2-cffi and bcrypt wrap (node has neither)"
  "fs_vs_node|300|ROUNDS=3||node:fs reads, writes (bytes, text, append, promises), readdir, stat, promises.readFile and cpSync"
  "fs_small_sync_vs_node|900|ROUNDS=5||readFileSync (bytes and 'utf8') and writeFileSync of one 1 KB file, 20,000 calls a run (medians of 5), beside a C loop making the same system calls"
  "file_copy_vs_node|180|SIZE_MB=256 ROUNDS=2||copying one large file"
  "archive_vs_node|180|ROUNDS=3||Kiv.Archive against the npm tar package: extracting and creating a tar and a tar.gz of 2,000 files of 1 KB"
  "glob_walk_vs_node|120|ROUNDS=2 WALKS=5||Kiv.Glob scanSync against the npm glob package over 18,100 entries: `**/*`, `**/f1`, `**/e2/*`, `d1*/e*/f*`"
  "spawn_vs_node|300|COUNT=500 SIZE_MB=256||spawning /bin/true one after another and 64 at a time beside posix_spawn and waitpid in C, and piping through cat"
  "napi_calls_vs_node|180|ROUNDS=2||calls into a Node-API addon, per call"
  "v8_calls_vs_node|180|ROUNDS=2||calls into an addon built against Node's V8 headers, per call"
  "ffi_vs_node|180|ROUNDS=2 CALLS=5000000||a C function called through kiv:ffi, against a Node-API addon and koffi under node"
  "http_parser_vs_node|180|ROUNDS=2||process.binding('http_parser') on small and chunked requests, per request"
  "tcp_echo_vs_node|300|MB=256||TCP echo on loopback (Kiv.connect/Kiv.listen and node:net) beside a C epoll loop making the same system calls, and 10,000 connections opened and closed, medians of 5"
  "tls_writes_vs_node|180|ROUNDS=2||writes of a node:tls server to a client on loopback: 20,000 of 16 KiB as the socket drains, and 20,000 of 10 bytes each from the last one's callback
  "net_round_trips_vs_node|240|COUNT=20000 ROUNDS=3||one small message in flight between two processes"
  "dns_vs_node|120|ROUNDS=2||1,000 DNS queries to a local dnsmasq, 50 at a time and one after another"
  "s3_vs_aws_sdk|300|ROUNDS=2||Kiv.S3Client against @aws-sdk/client-s3 under node on one local moto server: 200 objects of 100 KB put and got, 10 at a time (medians of 5)"
  "s3_server_bound|300|ROUNDS=2||how much of the S3 rows is the server: a bare signed HTTP client, Kiv.S3Client and @aws-sdk/client-s3 taking turns on one local moto server, 200 objects of 100 KB put and got 10 at a time, with the server's CPU per 200 requests (medians)"
  "sqlite_vs_deno|180|ROUNDS=2||kiv:sqlite against Deno's node:sqlite on one in-memory table (medians): 100,000 inserts through a prepared statement in a transaction, all rows as objects, all rows as value arrays, a point query by key 100,000 times"
  "redis_vs_ioredis|240|||Kiv.RedisClient against ioredis under node on one local redis-server: 100,000 pipelined SETs and GETs, 10,000 of each awaited one by one (medians of 5)"
  "awaited_server_bound|300|ROUNDS=2||how much of the awaited Redis, PostgreSQL and MariaDB rows is the server and the round trip: a bare client of hand-made protocol messages, kiv and ioredis, postgres, pg and mysql2 taking turns on one local server of each, 10,000 commands awaited one by one, with the server's CPU per request (medians)"
  "webview_vs_puppeteer|240|||Kiv.WebView against puppeteer-core under node, both driving Debian's chromium on one local page: 200 rounds of navigate + evaluate + PNG screenshot (median round, whole loop)"
  "http_kernel_work_vs_node|150||5|per-request CPU of hello-world HTTP servers under wrk -t4 -c64: the server core with no script, node:http in kiv and in node (user and system microseconds, context switches, TCP segments, system calls; medians of 3)"
  "http_hello_vs_node|120||5|hello-world HTTP servers under wrk -t4 -c64"
  "express_hello_vs_node|120||5|express 5's hello world under wrk -t4 -c64, on node:net and on the native HTTP core"
  "http_cluster_hello_vs_node|120|ROUNDS=3|5|a node:http hello world in a cluster of 4 workers under wrk -t4 -c64 (round-robin: the primary hands each connection over), medians"
  "http3_download_vs_ngtcp2|120||5|a 50 MB HTTP/3 download over loopback by ngtcp2's example client, from our QUIC and HTTP/3 cores and from ngtcp2's example server (medians)"
  "http3_serve_vs_ngtcp2|300|REQUESTS=20000 SIZE=268435456|1|Kiv.serve over HTTP/3 against ngtcp2's example server, both asked by ngtcp2's example client: small GETs per second (fetch handler, static route) and a 1 GB download (short form: 256 MB)"
  "http3_vs_quic_go|420|REQUESTS=30000 SIZE=268435456|1|Kiv.serve over HTTP/3 against quic-go's http3 server, both driven by the quic-go load client: hello-world requests per second (64 streams on one connection, and 4 clients at once), server CPU per request and a 1 GB download (short form: 256 MB); kiv's node:http2 under h2load beside them"
  "fetch_http3_vs_ngtcp2|300|REQUESTS=5000 SIZE=268435456|1|fetch over HTTP/3 against ngtcp2's example client, both asking ngtcp2's example server: small GETs per second and a 1 GB download (short form: 256 MB)"
  "http_client_vs_node|180|COUNT=10000 ROUNDS=3||node:http's client: GETs over a keep-alive agent, one at a time and 32 in flight, against one node server"
  "serve_vs_node|300|ROUNDS=2|3|Kiv.serve and a node:http program against node's http.createServer under wrk -t2 -c64: text, JSON, a static route, a 1 KiB POST echoed"
  "serve_hello_vs_node|180||3|Kiv.serve against node's http under wrk -t4 -c64: hello world, a 1 MB file, a 10 KB JSON echo; hello world on 4 loops sharing a port (node: a cluster of 4, Deno: 4 processes)"
  "http2_vs_node|180|REQUESTS=10000 ROUNDS=2||an h2c hello-world server (node:http2), 32 requests in flight on one session"
  "fetch_vs_node|240|COUNT=5000 SIZE_MB=256 ROUNDS=2||fetch against node's fetch, both talking to a local nginx"
  "serve_large_body_vs_node|240|ROUNDS=2||a 256 MiB Kiv.serve body (a stream, bytes, a Blob, a direct write) read by fetch in the same and another process, against node's http server, with the server's peak memory"
  "fetch_h2_vs_node|180|COUNT=2000 ROUNDS=2||fetch over HTTP/2 and TLS against node's http2 client"
  "websocket_vs_node|180||100000|WebSocket echo: Kiv.serve and kiv's client against the npm ws package under node"
  "ws_package_vs_node|240||\"\" 50000|the ws package: kiv's built-in one against the npm one under node"
  "transpile_vs_esbuild|300|RUNS=3||Kiv.Transpiler.transformSync against esbuild's transformSync on generated TypeScript, typescript.js and a 1,000-file project"
  "bundle_vs_esbuild|300|RUNS=3||kiv build against esbuild --bundle, one ES-module bundle for node each (medians): a synthetic 1,000-module TypeScript graph, date-fns and lodash-es through every export"
  "dev_server_vs_vite|300|RUNS=3||\`kiv ./index.html\` against vite's development server (node, @vitejs/plugin-react) on one React app in headless Chromium (medians): start to the page rendered, a component's edit to the DOM showing it with its state kept"
  "framework_dev_vs_next|300|RUNS=3||\`Kiv.serve({ app: { framework: \"react\" } })\` against \`next dev\` (node, pages folder) on one React page in headless Chromium (medians): start to the server-rendered page hydrated, the page's edit to the DOM showing it with its state kept"
  "bundle_minified_vs_esbuild|300|RUNS=3||kiv build against esbuild with --minify and external source maps (medians, and the bundle sizes): three.js copied ten times into one entry, the synthetic 1,000-module TypeScript graph"
  "test_runner|180||\"\" 3|kiv test against node --test on 1,000 trivial tests and 10,000 deep-equality checks"
  "shell_vs_bash|300|ROUNDS=5||the embedded shell: 1,000 file builtins (mkdir, touch, ls, cat, rm) under \`kiv exec\` beside bash with coreutils; 200 sequential \`await $\`echo hi\`\` beside zx on node (medians)"
  "install_vs_pnpm|1200|RUNS=3||\`kiv install\` of a 950-package project (next, webpack, jest, eslint, typescript, babel, storybook) against pnpm and npm, cold (empty caches) and warm (caches filled), no node_modules or lockfile either way (medians)"
  "webapp_workflow_vs_node|600|RUNS=3||a React, PostgreSQL, Redis and S3 web app taken through its workflow from fresh copies (medians): \`kiv install\`/npm (warm caches), \`kiv test\`/node --test, \`kiv run\`/npm run, \`kiv build\`/esbuild and vite build, vite's development server to a hot update in Chromium, \`kiv build --compile\` of the API, the API started and asked 12 requests (the compiled program/node); the whole workflow"
  "css_selectors_vs_lightningcss|300|RUNS=5||selector lists of about 5 MB (the selector table repeated) parsed and printed minified as one rule's prelude, against lightningcss's transform under node (medians)"
  "image_resize_vs_sharp|300|PHOTOS=6||12-megapixel JPEG photos resized to 800 px wide and encoded as JPEG (lanczos3, quality 80): the pipeline in a C++ driver and Kiv.Image from script against sharp under node, one at a time (medians) and four at once (wall time)"
  "css_parse_print_vs_lightningcss|300|RUNS=5||style-sheet parse and print of bootstrap.css and bulma.css repeated 10 times, unminified and minified, against lightningcss's transform under node (medians, in-process times)"
  "css_minify_vs_lightningcss_esbuild|300|RUNS=5||style-sheet minify: bootstrap, bulma, tailwind's preflight, normalize.css and animate.css minified by kiv, lightningcss and esbuild (sizes, and whether lightningcss and postcss read ours back), and bootstrap.css repeated 10 times minified by each (medians, in-process times)"
  "markdown_vs_cmark|300|RUNS=5||Markdown to HTML on 10 MB (the CommonMark examples repeated): Kiv.markdown.html against cmark, md4c's HTML library, markdown-it and marked (medians)"
  "framework_router_vs_next|120|ROUNDS=3||the development server's framework router matching URLs against Next.js's page matching under node, in-process, over one tree of 300 page routes: a static page, a dynamic one, a catch-all and no page (ns per URL, best of the rounds' medians)"
  "heap_snapshot_vs_node|300|RUNS=3||the heap snapshot of a ~100 MB heap (700,000 objects with a string and an array each, in a tree): \`v8.writeHeapSnapshot()\` timed inside each program, and whole runs writing it at exit, \`kiv --heap-prof\` against node calling \`v8.writeHeapSnapshot()\` last (medians)"
)

# The whole group of a benchmark ends on a time-out: `timeout` leads a process group of its own,
# which holds the servers and clients the script started, and signals all of it.
current=
trap '[ -z "$current" ] || kill -TERM -- "-$current" 2>/dev/null || true' EXIT INT TERM
# resident_kb <group>: the resident memory of every process of a group, in KB.
resident_kb() { ps -eo pgid=,rss= | awk -v group="$1" '$1 == group { total += $2 } END { print total + 0 }'; }
memory_kb=$(( ${MEMORY_MB:-8192} * 1024 ))
time_scale=${TIME_SCALE:-1}
if [ "${FULL:-0}" = 1 ]; then time_scale=${TIME_SCALE:-4}; fi
started=$(date +%s)
for entry in "${benchmarks[@]}"; do
  IFS='|' read -r name limit short args what <<<"$entry"
  if [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $name "* ]]; then continue; fi
  [ "${FULL:-0}" = 1 ] && short=
  limit=$(awk -v l="$limit" -v s="$time_scale" 'BEGIN { printf "%d", l * s }')
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  echo "$(date -u +%H:%M:%S) $name (load $load_before)" >&2
  begin=$(date +%s)
  # A tight address-space limit would turn the engine's cage off (it reserves tens of GB it never
  # touches) and change what is measured, so -v only stops a runaway; the resident memory of the
  # whole group is watched below and bounded by MEMORY_MB.
  (
    ulimit -v 268435456
    eval "set -- $args"
    eval "exec env BENCH_ROWS=1 $short timeout -k 10 $limit bash \"\$bench_root/bench/\$name.sh\" \"\$@\""
  ) > "$results/$name.txt" 2>&1 < /dev/null &
  current=$!
  over=
  while kill -0 "$current" 2>/dev/null; do
    if [ "$(resident_kb "$current")" -gt "$memory_kb" ]; then
      over=1
      echo "$name: over ${MEMORY_MB:-8192} MB resident, stopped" >> "$results/$name.txt"
      kill -KILL -- "-$current" 2>/dev/null || true
    fi
    sleep 0.5
  done
  set +e
  wait "$current"
  status=$?
  [ -z "$over" ] || status=memory
  current=
  set -e
  load_after=$(cut -d' ' -f1 /proc/loadavg)
  seconds=$(( $(date +%s) - begin ))
  echo "$(date -u +%H:%M:%S) $name done in ${seconds}s, status $status" >&2
  printf 'BENCH\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$load_before" "$load_after" "$status" "$seconds" "$what" >> "$results/rows.tsv"
  grep $'^ROW\t' "$results/$name.txt" >> "$results/rows.tsv" || true
done
finished=$(date +%s)

python3 "$bench_root/bench/rows_table.py" "$results/rows.tsv" "$(date -u -d "@$started" '+%Y-%m-%d %H:%M') to $(date -u '+%H:%M UTC')" "$(( (finished - started + 30) / 60 ))" \
  "$(nproc)" "$(node --version)" "$(git -C "$bench_root" rev-parse --short HEAD 2>/dev/null || echo unknown)" \
  "${FULL:-0}" > "$results/table.md"
cat "$results/table.md"
echo "each benchmark's own output: $results" >&2
