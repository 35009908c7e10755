# What a registered cron job starts: `kiv run --cron-title=T --cron-period=P <script>` calls the
# script's `scheduled(controller)` (default export or named) and waits for it, instead of running
# the script as the entry.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p 'dir with "quotes"'
cat > default.mjs <<'EOF_JS'
console.log("loaded");
export default {
  async scheduled(controller) {
    await new Promise(resolve => setTimeout(resolve, 5));
    console.log(controller.type, controller.cron, typeof controller.scheduledTime, Object.keys(controller).join());
  },
};
EOF_JS
printf 'export function scheduled(c) { console.log("named", c.cron); }\n' > named.ts
printf 'export function scheduled(c) { console.log("quoted", c.cron); }\n' > 'dir with "quotes"/job.ts'
printf 'export const other = 1;\n' > none.js
printf 'export async function scheduled() { throw new Error("job failed"); }\n' > fails.js

period='0 9 * * 1,2,3,4,5'
while IFS='|' read -r name code want_out want_err script; do
  check_kiv "cron_$name" "$code" "$(printf '%b' "$want_out")" "$want_err" run --cron-title=nightly "--cron-period=$period" "${script//WORK/$work}"
done <<'EOF_CASES'
default_export|0|loaded\nscheduled 0 9 * * 1,2,3,4,5 number cron,type,scheduledTime||default.mjs
named_export|0|named 0 9 * * 1,2,3,4,5||./named.ts
absolute|0|named 0 9 * * 1,2,3,4,5||WORK/named.ts
quoted_path|0|quoted 0 9 * * 1,2,3,4,5||dir with "quotes"/job.ts
no_export|1||Module does not export default.scheduled()|none.js
rejects|1||job failed|fails.js
missing|1||Cannot find module|missing.js
EOF_CASES

# The period reaches the job as written, quotes and backslashes included.
check_kiv cron_period_text 0 'named a"b\c' "" run --cron-title=t '--cron-period=a"b\c' named.ts
# Without the run word, as `kiv <file>`.
check_kiv cron_auto 0 "named 1" "" --cron-title=t --cron-period=1 named.ts
check_kiv cron_title_alone 1 "" "--cron-title and --cron-period must be provided together" run --cron-title=t named.ts

exit $((failures > 0))
