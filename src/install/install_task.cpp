#include "install/install_task.h"

namespace kiv::install {

namespace {

void parse_manifest(InstallTask& job)
{
    static const AnyErrorCode bad_status = AnyError::intern("BadStatusCode");
    static const AnyErrorCode not_found = AnyError::intern("PackageNotFound");
    static const AnyErrorCode invalid = AnyError::intern("InvalidPackageManifest");
    const HttpResult& response = job.network->response;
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
}

} // namespace

void InstallTask::run(ThreadPoolTask* task)
{
    InstallTask& job = *from(task);
    switch (job.kind) {
    case Kind::parse_manifest:
        parse_manifest(job);
        break;
    default:
        job.err = AnyError::intern("NotSupported");
        job.log.add_message(logger::Kind::error, nullptr, {}, "this kind of package job is not built yet");
        job.status = Status::fail;
        break;
    }
    job.scheduler->push_finished_job(&job.pool_task);
}

} // namespace kiv::install
