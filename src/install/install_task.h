#pragma once
// One job of the package manager on its worker pool. A job reads only its own request, fills its
// own result and log, and hands itself back to the task loop through the scheduler's queue of
// finished jobs; it never touches the lockfile.

#include <cstdint>
#include <optional>
#include <string>

#include "install/package_manifest.h"
#include "install/tarball_extract.h"
#include "install/task_scheduler.h"
#include "toolchain/logger.h"

namespace kiv::install {

struct InstallTask {
    // Git repositories are cloned and checked out while resolving (git_repository.h), not here.
    enum class Kind : uint8_t { parse_manifest = 0, extract = 1, local_tarball = 2 };
    enum class Status : uint8_t { waiting = 0, success = 1, fail = 2 };

    // First, so the pool's node leads to the job.
    ThreadPoolTask pool_task;
    Kind kind = Kind::parse_manifest;
    Status status = Status::waiting;
    AnyErrorCode err = 0;
    uint64_t id = 0;
    logger::Log log;
    TaskScheduler* scheduler = nullptr;

    // parse_manifest: the finished request and the package it asked for.
    NetworkTask* network = nullptr;
    std::string name;
    // parse_manifest: where a document that parsed is kept on disk, and the lines written before it.
    std::string manifest_cache_path;
    std::string manifest_cache_header;

    // local_tarball: the file to read (absolute, or relative to the working directory, which is
    // the project root during an install).
    std::string tarball_path;

    // extract and local_tarball: where the tarball goes and what it must hash to.
    Integrity expected_integrity;
    bool verify_integrity = true;
    std::string cache_path;
    std::string folder_name;
    std::string temporary_path;

    // The results: parse_manifest's manifest, extract's folder.
    std::optional<PackageManifest> manifest;
    std::optional<ExtractResult> extracted;
    // extract of a streamed download: what cut it (ConnectionClosed, Timeout...), empty when it
    // arrived whole; the task loop may send the request again.
    std::string download_error;

    InstallTask() { pool_task.callback = &InstallTask::run; }
    static InstallTask* from(ThreadPoolTask* task) { return reinterpret_cast<InstallTask*>(task); }

    // The body every job runs on a worker.
    static void run(ThreadPoolTask* task);
    // Releases the result once the task loop has used it.
    void drop_data()
    {
        manifest.reset();
        extracted.reset();
        download_error.clear();
    }
};

} // namespace kiv::install
