/*
 * Runs an install's jobs on pool threads: reading a downloaded package manifest, and unpacking a
 * tarball from a response, from a stream still arriving or from disk. The entry point recovers the
 * job from its pool task, picks the work by kind and hands the completed job to the scheduler.
 * Results travel inside the job, as a status with either the product or an error code and log
 * message. A streamed extraction can take several turns, and only the one that completes it
 * reports back.
 */
#include "install/install_task.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

void parse_manifest(InstallTask& job)
{
    static const AnyErrorCode bad_status = AnyError::intern("BadStatusCode");
    static const AnyErrorCode not_found = AnyError::intern("PackageNotFound");
    static const AnyErrorCode invalid = AnyError::intern("InvalidPackageManifest");
    const HttpResult& response = job.network->response;
    // A transport error is checked before the status, so the log names the cause instead of a
    // status that may never have arrived.
    if (!response.error.empty()) {
        job.log.add_message(logger::Kind::error, nullptr, {},
            response.error + " downloading package manifest " + job.name);
        job.err = AnyError::intern(response.error);
        job.status = InstallTask::Status::fail;
        return;
    }
    if (response.status != 200) {
        job.log.add_message(logger::Kind::error, nullptr, {},
            "GET " + job.network->url + " - " + std::to_string(response.status));
        // A 404 gets its own code, so a package that does not exist can be told from other
        // refusals.
        job.err = response.status == 404 ? not_found : bad_status;
        job.status = InstallTask::Status::fail;
        return;
    }
    auto manifest = parse_package_manifest(response.body, job.name);
    if (!manifest) {
        job.log.add_message(logger::Kind::error, nullptr, {}, manifest.error());
        job.err = invalid;
        job.status = InstallTask::Status::fail;
        return;
    }
    job.manifest = std::move(*manifest);
    job.status = InstallTask::Status::success;
    // The job has already succeeded here, so a failed write or rename costs only the cached copy.
    // The process and task ids in the temporary name keep jobs storing the same manifest from
    // writing to one file.
    if (!job.manifest_cache_path.empty()) {
        // Written beside and renamed, so a reader never sees half a document.
        const std::string temporary = job.manifest_cache_path + ".tmp" + std::to_string(::getpid()) + "-"
            + std::to_string(job.network->task_id);
        // The file holds the header and then the body as received, not the parsed manifest.
        std::string bytes = job.manifest_cache_header;
        bytes += response.body;
        if (sys::write_file_at(AT_FDCWD, temporary, bytes))
            std::rename(temporary.c_str(), job.manifest_cache_path.c_str());
    }
}

// The streamed path passes no bytes, since it feeds them to the unpacker later; the other callers
// keep theirs alive until the extraction returns.
ExtractRequest extract_request(const InstallTask& job, std::string_view bytes)
{
    ExtractRequest request;
    request.package_name = job.name;
    request.tarball = bytes;
    request.expected = job.expected_integrity;
    request.verify_integrity = job.verify_integrity;
    request.cache_path = job.cache_path;
    request.folder_name = job.folder_name;
    request.temporary_path = job.temporary_path;
    return request;
}

void take_extract_result(InstallTask& job, std::expected<ExtractResult, std::string>&& result)
{
    static const AnyErrorCode failed = AnyError::intern("InstallFailed");
    static const AnyErrorCode integrity = AnyError::intern("IntegrityCheckFailed");
    if (!result) {
        job.log.add_message(logger::Kind::error, nullptr, {}, result.error());
        // The code is chosen from the start of the message, so rewording that message in the
        // extractor would turn integrity failures into InstallFailed.
        job.err = result.error().starts_with("Integrity check failed") ? integrity : failed;
        job.status = InstallTask::Status::fail;
        return;
    }
    job.extracted = std::move(*result);
    job.status = InstallTask::Status::success;
}

void extract_bytes(InstallTask& job, std::string_view bytes)
{
    take_extract_result(job, extract_tarball(extract_request(job, bytes)));
}

// One turn of a streamed extraction: unpacks what arrived since the last turn. Returns whether
// the job is complete (the download ended and the extraction was finished or thrown away); a
// turn that runs out of bytes first has given up its place, and the next bytes queue it again.
bool extract_streamed(InstallTask& job)
{
    TarballStream& stream = *job.network->stream;
    TarballUnpacker& unpacker = stream.unpacker;
    // The unpacker lives in the stream and keeps its state between turns, so only the first turn
    // starts it.
    if (!unpacker.started())
        unpacker.start(extract_request(job, {}));
    while (true) {
        switch (stream.take_received()) {
        case TarballStream::Take::bytes:
            // The bytes are marked read only after the unpacker has been fed them.
            unpacker.feed(stream.unread());
            stream.mark_read();
            continue;
        case TarballStream::Take::empty:
            // Once the turn is given up another worker may already run the job: hands off.
            return false;
        // This break leaves only the switch; the one after the switch ends the loop.
        case TarballStream::Take::finished:
            break;
        }
        break;
    }
    // Asked before finish is called, so a download that broke off is reported as such and not as a
    // bad archive.
    if (!stream.failure().empty()) {
        // A cut download: nothing of it is kept, and the loop may ask again.
        unpacker.reset();
        job.download_error = stream.failure();
        job.err = AnyError::intern(job.download_error);
        job.status = InstallTask::Status::fail;
    } else {
        take_extract_result(job, unpacker.finish());
    }
    // Reached on success and failure alike, but not by a turn that ran out of bytes, since the job
    // is then still to be continued.
    stream.release_job();
    return true;
}

void extract(InstallTask& job)
{
    const HttpResult& response = job.network->response;
    // The body of a failed response is no tarball, so it is never passed to the extractor. With a
    // transport error the log has that error; otherwise it has the URL and status, as in "GET
    // <url> - 503".
    if (!response.error.empty() || response.status != 200) {
        job.log.add_message(logger::Kind::error, nullptr, {},
            response.error.empty() ? "GET " + job.network->url + " - " + std::to_string(response.status)
                                   : response.error + " downloading tarball " + job.name);
        job.err = response.error.empty() ? AnyError::intern("BadStatusCode") : AnyError::intern(response.error);
        job.status = InstallTask::Status::fail;
        return;
    }
    extract_bytes(job, response.body);
}

// Reads the whole file into memory and then takes the same path as a downloaded body. It does not
// touch job.network.
void extract_local(InstallTask& job)
{
    Maybe<std::string> bytes = sys::read_file_at(AT_FDCWD, job.tarball_path);
    if (!bytes) {
        // Set before the message is built, because the message takes the error's name from it.
        job.err = AnyError::from_errno(bytes.error().errnum);
        job.log.add_message(logger::Kind::error, nullptr, {},
            std::string(AnyError::name(job.err)) + ": failed to read tarball \"" + job.tarball_path + "\" of " + job.name);
        job.status = InstallTask::Status::fail;
        return;
    }
    extract_bytes(job, *bytes);
}

} // namespace

void InstallTask::run(ThreadPoolTask* task)
{
    InstallTask& job = *from(task);
    switch (job.kind) {
    case Kind::parse_manifest:
        parse_manifest(job);
        break;
    case Kind::extract:
        if (job.network->is_streaming()) {
            // Returns without pushing or touching the job, which another worker may be running by
            // now.
            if (!extract_streamed(job))
                return;
            break;
        }
        extract(job);
        break;
    case Kind::local_tarball:
        extract_local(job);
        break;
    }
    // Failed jobs are pushed as well, so the scheduler learns the outcome from the status. The job
    // is handed over here and must not be used afterwards.
    job.scheduler->push_finished_job(&job.pool_task);
}

} // namespace kiv::install
