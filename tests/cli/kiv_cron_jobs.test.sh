# In-process cron jobs (Kiv.cron(schedule, handler)) against a clock that faketime starts two
# seconds before a whole minute and runs 30 times faster, so a "* * * * *" job runs every 2 s: the
# handler's `this` and async context, a throw and a rejection reported without stopping the job,
# a slow promise holding the next run back, stop() from the handler and while its promise is
# pending, unref(), and a job in a worker that is terminated.
source "${KIV_TEST_DIR:?run this through ctest}/check_lib.sh" || exit 1
command -v faketime >/dev/null || { echo "skipped: faketime is not installed (run scripts/setup)"; exit 77; }
check_timeout=60
export TZ=UTC

# faked <name> <exact stdout> <program>
faked() {
  printf '%s\n' "$3" > "$work/$1.mjs"
  local out status
  out=$(timeout "$check_timeout" faketime -f "@2026-01-01 00:00:58 x30" "$KIV" "$work/$1.mjs" 2>"$work/$1.err" </dev/null)
  status=$?
  if [ "$status" -ne 0 ] || [ "$out" != "$2" ]; then
    printf '%s: exit %s\n--- stdout:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$1" "$status" "$out" "$2" "$(cat "$work/$1.err")"
    failures=$((failures + 1))
  fi
}

faked runs 'run 1 this job true store ctx
uncaught boom
run 2 this job true store ctx
unhandled rejected true
run 3 this job true store ctx
slow 3 done
run 4 this job true store ctx
exit 4 pending false skipped a minute true' '
import { AsyncLocalStorage } from "node:async_hooks";
const als = new AsyncLocalStorage();
let n = 0, pending = false, job;
const minutes = [];
als.run("ctx", () => {
  job = Kiv.cron("* * * * *", function () {
    n++;
    if (pending) console.log("overlap");
    minutes.push(Math.floor(Date.now() / 60000));
    console.log("run", n, "this job", this === job, "store", als.getStore());
    if (n === 1) throw new Error("boom");
    if (n === 2) return Promise.reject(new Error("rejected"));
    if (n === 3) {
      pending = true;
      // Past the next minute: the run after this one waits for it and skips that minute.
      return new Promise((resolve) => setTimeout(() => { pending = false; console.log("slow", n, "done"); resolve(); }, 70000));
    }
    this.stop();
  });
});
process.on("uncaughtException", (e) => console.log("uncaught", e.message));
process.on("unhandledRejection", (e, p) => console.log("unhandled", e.message, p instanceof Promise));
process.on("exit", () => console.log("exit", n, "pending", pending, "skipped a minute", minutes[3] - minutes[2] >= 2));'

faked stop_while_pending 'run 1
stopped
settled
exit 1' '
let n = 0;
const job = Kiv.cron("* * * * *", () => {
  n++;
  console.log("run", n);
  setTimeout(() => { job.stop(); console.log("stopped"); }, 1000);
  return new Promise((resolve) => setTimeout(() => { console.log("settled"); resolve(); }, 90000));
});
process.on("exit", () => console.log("exit", n));'

faked unref 'true true true
end' '
const job = Kiv.cron("* * * * *", () => console.log("ran"));
console.log(job.unref() === job, job.unref() === job, job.cron === "* * * * *");
console.log("end");'

faked stopped_stays_stopped 'true
end' '
const job = Kiv.cron("@hourly", () => console.log("ran"));
job[Symbol.dispose]();
console.log(job.ref() === job);
console.log("end");'

printf 'Kiv.cron("* * * * *", () => postMessage("ran in worker"));\n' > "$work/worker_job.mjs"
faked worker 'ran in worker
terminated
done' '
const worker = new Worker(new URL("./worker_job.mjs", import.meta.url));
worker.onmessage = (e) => {
  console.log(e.data);
  worker.terminate();
};
worker.addEventListener("close", (e) => {
  console.log("terminated");
  setTimeout(() => console.log("done"), 5000);
});'

exit $((failures > 0))
