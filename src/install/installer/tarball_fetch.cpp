/*
 * Takes a list of packages to their extracted cache folders, driving requests and unpacking jobs
 * from the calling thread. A first pass settles items that are already cached or cannot start, and
 * queues the rest as local unpacking jobs or downloads. The main loop then requeues due retries,
 * collects finished requests, collects finished jobs, and waits when neither brought anything. A
 * request that succeeds hands its body to the same item's job, so an item stays active until its
 * job ends or an error is final. Two counters tie this together: active ends the loop and finished
 * feeds the progress callback.
 */
#include "install/installer/tarball_fetch.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <memory>
#include <unistd.h>

#include "install/git_tarball.h"
#include "install/install_directories.h"
#include "install/install_task.h"
#include "install/installer/file_install.h"
#include "install/name_hash.h"
#include "install/staging_area.h"
#include "install/tarball_download.h"
#include "install/task_scheduler.h"

namespace kiv::install {

namespace {

using Clock = std::chrono::steady_clock;

// The state of one queued item. The scheduler and lookup maps hold pointers to its job and to the
// struct itself, so it must not move while work is under way; that is why it lives behind a
// unique_ptr. A null task means the tarball is local, and such an item is not retried. retry_at
// has meaning only while waiting_retry is set.
struct Fetch {
    FetchItem* item = nullptr;
    NetworkTask* task = nullptr;
    InstallTask job;
    uint32_t attempts = 0;
    Clock::time_point retry_at;
    bool waiting_retry = false;
};

// Joins the messages a job logged, one per line, both for the error shown to the user and for
// cut_short's search.
std::string job_message(const InstallTask& job)
{
    std::string text;
    for (const logger::Msg& message : job.log.messages) {
        if (!text.empty())
            text += '\n';
        text += message.data.text();
    }
    return text;
}

// A stream cut short fails to inflate, or fails its digest: fetched again (a digest that does not
// match once more only, as a second mismatch is the registry's).
bool cut_short(const InstallTask& job, uint32_t attempts)
{
    static const AnyErrorCode integrity = AnyError::intern("IntegrityCheckFailed");
    // attempts counts retries for whatever reason, so a digest mismatch is retried only when it
    // comes on the very first attempt.
    if (job.err == integrity)
        return attempts == 0;
    return job_message(job).find("Failed to decompress") != std::string::npos;
}

} // namespace

uint64_t fetch_into_cache(PackageManager& manager, std::vector<FetchItem>& items, const FetchSettings& settings)
{
    const std::string& cache = manager.cache_directory_path();
    auto cache_fd = manager.cache_directory();
    std::string temporary;
    if (cache_fd) {
        // Without a temporary directory the cache itself serves as the place to unpack.
        if (auto opened = open_temporary_directory(manager.env.lookup(), *cache_fd, false))
            temporary = opened->path;
        else
            temporary = cache;
        // A folder of this process's own, so that a later install can tell what a killed one left.
        if (auto own = staging_folder(temporary))
            temporary = std::move(*own);
    }
    TaskScheduler scheduler(ThreadPool::global(), HttpThread::get());
    NetworkTaskPool pool;
    std::vector<std::unique_ptr<Fetch>> fetches;
    size_t finished = 0;
    size_t active = 0;
    auto report = [&](const FetchItem& item) {
        finished++;
        if (settings.progress)
            settings.progress(finished, items.size(), item.name);
    };
    // Ends a queued item with an error. Items that fail before being queued call report directly
    // instead, since they were not added to active and the unsigned counter would wrap below zero.
    auto end = [&](Fetch& fetch, std::string error) {
        fetch.item->error = std::move(error);
        active--;
        report(*fetch.item);
    };

    for (FetchItem& item : items) {
        // With no cache directory there is nowhere to put a package, so every item gets the same
        // error and the main loop is not entered.
        if (!cache_fd) {
            item.error = cache_fd.error();
            report(item);
            continue;
        }
        const std::string folder = cache + "/" + item.folder_name;
        // A folder is renamed into the cache whole, so one that is there is complete.
        if (::access((folder + "/package.json").c_str(), F_OK) == 0) {
            item.folder = folder;
            report(item);
            continue;
        }
        // A scoped package's folder sits in a folder of its scope, in the cache and while written.
        if (const size_t slash = item.folder_name.find('/'); slash != std::string::npos) {
            const std::string scope = item.folder_name.substr(0, slash);
            make_directories(cache + "/" + scope);
            make_directories(temporary + "/" + scope);
        }
        auto fetch = std::make_unique<Fetch>();
        fetch->item = &item;
        InstallTask& job = fetch->job;
        job.scheduler = &scheduler;
        job.name = item.name;
        job.expected_integrity = Integrity::parse(item.integrity);
        // An integrity that parses to no algorithm turns the check off, so the job does not
        // compare against an empty digest.
        job.verify_integrity = job.expected_integrity.algorithm != Integrity::Algorithm::none;
        job.cache_path = cache;
        job.folder_name = item.folder_name;
        job.temporary_path = temporary;
        // Drops the five characters of "file:", so "file:/tmp/a.tgz" becomes "/tmp/a.tgz".
        std::string local_path = item.url.starts_with("file:") ? item.url.substr(5) : std::string();
        // Any other kind of URL must be a git source. It is packed into a tarball right here on
        // the calling thread, and from then on is handled like a local file.
        if (!item.url.starts_with("file:") && !item.url.starts_with("http://") && !item.url.starts_with("https://")) {
            const std::optional<GitSource> source = git_source_of(item.url);
            auto packed = source ? git_tarball(manager.cache_directory_path(), *source)
                                 : std::expected<GitTarball, std::string>(std::unexpected("unsupported source \"" + item.url + "\""));
            if (!packed) {
                item.error = packed.error();
                report(item);
                continue;
            }
            local_path = packed->tarball_path;
        }
        if (!local_path.empty()) {
            job.kind = InstallTask::Kind::local_tarball;
            job.tarball_path = local_path;
            scheduler.add_pool_task(&job.pool_task);
        } else {
            TarballTaskRequest request;
            request.task_id = package_name_hash("tarball:" + item.url);
            request.url = item.url;
            request.package_name = item.name;
            // A large tarball is unpacked by this job while it downloads.
            request.stream_job = &job.pool_task;
            auto task = generate_network_task_for_tarball(manager, scheduler, pool, request);
            // Two failures are told apart here: no result means the URL was refused, a null task
            // that this tarball is already being fetched.
            if (!task || *task == nullptr) {
                item.error = task ? "the tarball of " + item.name + " is fetched twice" : "invalid tarball URL \"" + item.url + "\" of " + item.name;
                report(item);
                continue;
            }
            fetch->task = *task;
            job.kind = InstallTask::Kind::extract;
            job.network = *task;
            scheduler.enqueue_network_task(*task);
        }
        // Counted only once work is queued, so each increment is matched by one finished or failed
        // result.
        active++;
        fetches.push_back(std::move(fetch));
    }

    // The status line names a download under way until one finishes.
    if (settings.progress && !fetches.empty())
        settings.progress(finished, items.size(), fetches.front()->item->name);

    // The scheduler gives back bare task and job pointers; these maps lead from them to the item's
    // state. They are filled before the first result is popped, as the lookups below use at(),
    // which throws on a missing key.
    std::unordered_map<NetworkTask*, Fetch*> by_task;
    std::unordered_map<const InstallTask*, Fetch*> by_job;
    for (auto& fetch : fetches) {
        by_job.emplace(&fetch->job, fetch.get());
        if (fetch->task != nullptr)
            by_task.emplace(fetch->task, fetch.get());
    }
    auto retry_later = [&](Fetch& fetch) {
        // The delay is taken before attempts goes up, so the first retry waits retry_delay_ms
        // itself. With 200 the pauses run 200, 400, 800, 1600; the shift stops at 6, which caps
        // them at 12800 ms.
        const uint32_t delay = settings.retry_delay_ms << std::min<uint32_t>(fetch.attempts, 6);
        fetch.attempts++;
        fetch.retry_at = Clock::now() + std::chrono::milliseconds(delay);
        fetch.waiting_retry = true;
    };
    // With retries at 4 an item gets up to five attempts.
    auto can_retry = [&](const Fetch& fetch) { return fetch.task != nullptr && fetch.attempts < settings.retries; };

    while (active > 0) {
        const Clock::time_point now = Clock::now();
        Clock::time_point next_retry = Clock::time_point::max();
        for (auto& fetch : fetches) {
            if (!fetch->waiting_retry)
                continue;
            if (fetch->retry_at <= now) {
                fetch->waiting_retry = false;
                fetch->task->reset_for_retry();
                fetch->job.status = InstallTask::Status::waiting;
                // The old log must go, or a "Failed to decompress" from the last attempt would be
                // found again by cut_short and shown with the next error.
                fetch->job.log = logger::Log {};
                scheduler.enqueue_network_task(fetch->task);
            } else {
                next_retry = std::min(next_retry, fetch->retry_at);
            }
        }
        // Comes after the scan above so that requests requeued there go out in this pass and not
        // after the next wait.
        scheduler.flush_prepared();
        scheduler.schedule_tasks();

        bool any = false;
        bool network_error_seen = false;
        while (NetworkTask* task = scheduler.pop_finished_request()) {
            any = true;
            scheduler.finish_one();
            Fetch& fetch = *by_task.at(task);
            const HttpResult& response = task->response;
            // A registry that stops answering gets fewer requests at once, one halving per pass.
            if (!response.error.empty() && !network_error_seen) {
                network_error_seen = true;
                HttpThread::get().lower_concurrency();
            }
            // The item stays active while it waits for its retry, which keeps the loop running
            // even if nothing else is left.
            if (worth_retrying(response) && can_retry(fetch)) {
                retry_later(fetch);
                continue;
            }
            if (!response.error.empty()) {
                end(fetch, response.error + " downloading the tarball of " + fetch.item->name + "@" + fetch.item->version + " (" + task->url + ")");
                continue;
            }
            if (response.status != 200) {
                fetch.item->failed_status = uint16_t(response.status);
                end(fetch, "GET " + task->url + " - " + std::to_string(response.status) + " (the tarball of " + fetch.item->name + "@"
                        + fetch.item->version + ")");
                continue;
            }
            // The whole body has arrived, so the item's job can unpack it. Success is not reported
            // yet, as the job can still fail.
            scheduler.add_pool_task(&fetch.job.pool_task);
        }
        while (ThreadPoolTask* done = scheduler.pop_finished_job()) {
            any = true;
            scheduler.finish_one();
            InstallTask& job = *InstallTask::from(done);
            Fetch* fetch = by_job.at(&job);
            // Checked before the status, since a broken download would otherwise be reported as a
            // tarball that does not unpack. The message reads the network task, so a job with a
            // download error must have one.
            if (!job.download_error.empty()) {
                // A streamed download that was cut: as for a whole one, asked again or reported.
                if (can_retry(*fetch))
                    retry_later(*fetch);
                else
                    end(*fetch, job.download_error + " downloading the tarball of " + fetch->item->name + "@" + fetch->item->version + " ("
                            + fetch->task->url + ")");
            } else if (job.status == InstallTask::Status::success && job.extracted) {
                // The final folder comes from the job. The integrity text is taken now, as the
                // job's data is dropped below.
                fetch->item->folder = job.extracted->folder_path;
                fetch->item->downloaded = true;
                fetch->item->checked_integrity = job.extracted->integrity.display();
                active--;
                report(*fetch->item);
            } else if (can_retry(*fetch) && cut_short(job, fetch->attempts)) {
                retry_later(*fetch);
            } else {
                std::string message = job_message(job);
                fetch->item->failed_to_extract = true;
                end(*fetch, message.empty() ? "could not unpack the tarball of " + fetch->item->name : message);
            }
            // Runs after the branches above have copied out the message or result. Jobs going into
            // a retry are emptied too, so memory is not held during the pause.
            job.drop_data();
            if (fetch->task != nullptr) {
                fetch->task->response.body = std::string();
                // A streamed download's buffers and unpacking state go once no retry needs them.
                if (!fetch->waiting_retry)
                    fetch->task->stream.reset();
            }
        }
        // Sleeps only when this pass collected nothing, because a collected result may have queued
        // more work to hand over.
        if (!any && active > 0) {
            int timeout = 100;
            if (next_retry != Clock::time_point::max()) {
                const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(next_retry - Clock::now()).count();
                // Wakes in time for the next retry but at least every 100 ms: one due in 30 ms
                // gives 30, one due in 5 s gives 100. The lower bound of 1 covers a retry that
                // fell due meanwhile.
                timeout = static_cast<int>(std::clamp<long long>(until, 1, 100));
            }
            scheduler.wait_for_results(timeout);
            // A wait with nothing finished still lets the status line catch up.
            if (settings.progress)
                settings.progress(finished, items.size(), {});
        }
    }
    // Tasks are returned only after the loop, since a retry reuses its item's task.
    for (auto& fetch : fetches) {
        if (fetch->task != nullptr)
            pool.give_back(fetch->task);
    }
    return scheduler.scheduled_total();
}

} // namespace kiv::install
