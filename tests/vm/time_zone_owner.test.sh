# The time zone belongs to the process: only its own environment's TZ moves it. A worker's
# process.env is its copy, so a TZ written or deleted there changes neither the worker's zone nor the
# other threads'. A TZ deleted after a start with TZ set gives the host's zone, not the start value.
# Every write counts, also from a store site that has run before.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > hours.mjs <<'JS'
export const hours = () => new Date(Date.UTC(2020, 0, 1, 12, 0, 0)).getHours();
JS

cat > host.mjs <<'JS'
import { hours } from "./hours.mjs";
console.log(hours());
JS

# What the host's zone gives with no TZ at all: the deleted variable must give the same.
host=$(env -u TZ "$KIV" host.mjs </dev/null)

cat > deleted.mjs <<'JS'
import { hours } from "./hours.mjs";
const start = hours();
delete process.env.TZ;
console.log(start, hours());
JS
# Both zones have no daylight saving time in January.
TZ=Asia/Tokyo check_run deleted_after_tokyo 0 "21 $host" "" deleted.mjs
TZ=America/Sao_Paulo check_run deleted_after_sao_paulo 0 "9 $host" "" deleted.mjs

cat > worker.mjs <<'JS'
import { hours } from "./hours.mjs";
const before = hours();
process.env.TZ = "Asia/Tokyo";
postMessage(`${before} ${hours()} ${process.env.TZ}`);
onmessage = () => {
  delete process.env.TZ;
  postMessage(`${hours()} ${process.env.TZ}`);
};
JS

cat > threads.mjs <<'JS'
import { hours } from "./hours.mjs";
const w = new Worker("./worker.mjs");
let replies = 0;
w.onmessage = (e) => {
  console.log("worker", e.data);
  console.log("main", hours(), process.env.TZ);
  if (++replies === 1) {
    process.env.TZ = "Asia/Kolkata";
    console.log("main kolkata", hours());
    w.postMessage("delete");
  } else
    w.terminate();
};
JS
TZ=UTC check_run worker_writes 0 "worker 12 12 Asia/Tokyo
main 12 UTC
main kolkata 17
worker 17 undefined
main 17 Asia/Kolkata" "" threads.mjs

# The forms of a zone the C library takes, each written from the same store site (a site that has
# run before must still reach the environment), then back to UTC.
cat > forms.mjs <<'JS'
const offset = (zone) => { process.env.TZ = zone; return new Date(0).getTimezoneOffset(); };
for (const zone of ["Asia/Tokyo", ":Asia/Kolkata", "/usr/share/zoneinfo/Asia/Tokyo", ":/usr/share/zoneinfo/Asia/Kolkata",
  "posix/Asia/Tokyo", "right/Asia/Kolkata", ":UTC", "Asia/Tokyo", "Etc/UTC", "Asia/Kolkata", "Nowhere/Unknown", ":"])
  console.log(zone, offset(zone), typeof process.env.TZ);
JS
TZ=UTC check_run forms 0 "Asia/Tokyo -540 string
:Asia/Kolkata -330 string
/usr/share/zoneinfo/Asia/Tokyo -540 string
:/usr/share/zoneinfo/Asia/Kolkata -330 string
posix/Asia/Tokyo -540 string
right/Asia/Kolkata -330 string
:UTC 0 string
Asia/Tokyo -540 string
Etc/UTC 0 string
Asia/Kolkata -330 string
Nowhere/Unknown 0 string
: 0 string" "" forms.mjs

exit $((failures > 0))
