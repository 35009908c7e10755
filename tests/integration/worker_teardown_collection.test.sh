# A worker stopped while its heap is collecting, with the main thread asleep in its loop: the
# worker's teardown waits for that collection, whose marking helpers (shared by every heap) were
# held by a collection the sleeping main thread conducted. It hung about one run in five with the
# engine's GC log on (which widens the window); every run must end. Node's test of that shape
# (fs.watchFile in a worker, terminated on its first message) is the fixture.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

fixture=${KIV_FIXTURES_DIR:-}/node-tests/parallel/test-worker-fs-stat-watcher.js
if [ ! -f "$fixture" ]; then
  echo "skipped: $fixture is missing"
  exit 77
fi
cd "$(dirname "$fixture")" || exit 1
runs=30
for i in $(seq "$runs"); do
  # The log goes through a pipe, as a runner captures it; HAS_STARTED_WORKER is the test's own
  # marker that keeps the worker from starting another.
  ( env -u HAS_STARTED_WORKER NODE_TEST_DIR="$work" JSC_logGC=true timeout -k 2 20 "$KIV" "$fixture" </dev/null 2>&1 | cat >/dev/null
    echo "${PIPESTATUS[0]}" > "$work/run$i.status" ) &
  if (( i % 5 == 0 )); then wait; fi
done
wait
bad=$(cat "$work"/run*.status | grep -cvx 0)
if [ "$bad" -ne 0 ]; then
  echo "$bad of $runs runs did not end with 0: $(cat "$work"/run*.status | sort | uniq -c | tr '\n' ' ')"
  failures=$((failures + 1))
fi
exit $((failures > 0))
