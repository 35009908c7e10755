#pragma once
// `Kiv.cron`: the operating-system form `Kiv.cron(path, schedule, title)` (a line in the user's
// crontab, cli/cron_jobs.h; the promise settles when the crontab command is done, on a thread of
// its own), `Kiv.cron.remove(title)` and `Kiv.cron.parse(expression, from)`. The in-process form
// `Kiv.cron(schedule, handler)` makes an in-process job (vm/timers/cron_job.h).

namespace kiv::cli {

// Registers the lazy `cron` member of the Kiv namespace; once per process, before a VM starts.
void register_kiv_cron();

}
