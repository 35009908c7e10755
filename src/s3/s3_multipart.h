#pragma once
// An upload of data whose size is not known at its start: the source appends bytes, which are cut
// into parts of the part size and sent with at most min(queue size, 64) UploadPart requests in
// flight, each retried on failure; CompleteMultipartUpload lists every part's ETag in order. When
// the whole input ends below one part before anything was sent, it goes as one PUT instead. A
// failure after the upload was created aborts it on the server, so no partial object remains.
// Engine-free; everything runs on the thread that made it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "s3/s3_request.h"

namespace kiv {

// The service's limits on one multipart upload.
constexpr uint32_t s3_max_parts = 10000;
constexpr uint64_t s3_max_part_size = uint64_t(5) << 30;
constexpr uint64_t s3_max_single_put = uint64_t(5) << 30;

// How big each part of an upload is, so that `max_parts` parts carry the whole object. With the
// total known, every part is the configured size, or larger when that many parts would not reach
// the total. Of unknown size, the size doubles after each tenth of the part limit, so the first
// thousand parts keep the configured size and 10,000 parts of 5 MiB and up still carry nearly
// 5 TiB, the service's largest object.
struct S3PartPlan {
    uint64_t part_size = 5 * 1024 * 1024;
    std::optional<uint64_t> total;
    uint32_t max_parts = s3_max_parts;
};
// The size of part `number` (from 1), or 0 when the upload cannot have that part.
uint64_t S3PartPlan__partSize(const S3PartPlan& plan, uint32_t number);
// Whether an object of `total` bytes fits in the plan's parts.
bool S3PartPlan__fits(const S3PartPlan& plan, uint64_t total);

struct S3MultipartSettings {
    std::shared_ptr<const S3Credentials> credentials;
    std::string path;
    std::string proxy;
    std::string content_type;
    std::string content_disposition;
    std::string content_encoding;
    std::optional<S3Acl> acl;
    std::optional<S3StorageClass> storage_class;
    bool request_payer = false;
    uint64_t part_size = 5 * 1024 * 1024;
    // The whole input's size when known before it starts (a file), which sizes the parts.
    std::optional<uint64_t> total;
    uint32_t max_parts = s3_max_parts;
    uint8_t queue_size = 5;
    uint8_t retry = 3;
};

// The source's side; owned by the upload and destroyed with it.
class S3UploadOwner {
public:
    virtual ~S3UploadOwner() = default;
    // The upload can take more data; `bytes` went out since the last call.
    virtual void on_progress(uint64_t bytes) = 0;
    // Once: null on success, else the failure (its code and message).
    virtual void on_complete(const S3Result* failure) = 0;
    // Requests in flight keep the loop running; between them the source keeps what it needs.
    virtual void hold_loop(bool) {}
};

class S3MultipartUpload : public std::enable_shared_from_this<S3MultipartUpload> {
public:
    enum class State : uint8_t { Started, Single, Creating, Active, Done };

    static std::shared_ptr<S3MultipartUpload> create(S3MultipartSettings settings, std::unique_ptr<S3UploadOwner> owner);

    // Appends bytes (`last` marks the end of the input). Returns whether every part slot is busy:
    // the source should wait for on_progress. False after the upload ended (nothing is taken).
    bool write(std::string_view bytes, bool last);
    // The same, taking the bytes over when nothing is buffered (a large body is not copied whole).
    bool write(std::string&& bytes, bool last);
    bool ended() const { return ended_; }
    // Every part slot is taken: a source waits for on_progress before it writes more.
    bool full() const;
    void fail(std::string_view code, std::string_view message);

    State state() const { return state_; }
    uint32_t parts_cut() const { return next_part_ - 1; }
    size_t parts_in_flight() const;

    // The CompleteMultipartUpload body for parts in ascending order.
    struct CompletedPart {
        std::string etag;
        uint32_t number;
    };
    static std::string completion_body(std::vector<CompletedPart>& parts);

    S3MultipartUpload(S3MultipartSettings settings, std::unique_ptr<S3UploadOwner> owner);

private:
    enum class SlotState : uint8_t { Idle, Queued, InFlight, Cancelled };
    struct Slot {
        std::string data;
        uint32_t number = 0;
        uint8_t retries = 0;
        SlotState state = SlotState::Idle;
    };

    size_t unconsumed() const { return buffer_.size() - consumed_; }
    // The size of the next part to cut; 0 past the part limit.
    uint64_t next_part_size() const;
    bool after_append();
    bool all_free() const;
    void flush();
    void cut();
    void start_part(size_t slot);
    void send_part(size_t slot);
    void send_create();
    void send_single();
    void send_complete();
    void send_abort();
    void drain(uint64_t bytes);
    void finish();
    void complete(const S3Result* failure);
    void on_create(S3Result& result);
    void on_part(size_t slot, S3Result& result);
    void execute(S3SimpleRequest&& request, S3ResultKind kind, void (S3MultipartUpload::*handler)(S3Result&, size_t), size_t slot);
    void on_part_answer(S3Result& result, size_t slot) { on_part(slot, result); }
    void on_create_answer(S3Result& result, size_t) { on_create(result); }
    void on_single_answer(S3Result& result, size_t);
    void on_complete_answer(S3Result& result, size_t);
    void on_abort_answer(S3Result& result, size_t);

    S3MultipartSettings settings_;
    std::unique_ptr<S3UploadOwner> owner_;
    std::string buffer_;
    size_t consumed_ = 0;
    std::string single_body_;
    std::vector<Slot> slots_;
    std::vector<CompletedPart> completed_;
    std::string upload_id_;
    uint32_t next_part_ = 1;
    uint8_t retries_left_ = 0;
    bool ended_ = false;
    bool completed_once_ = false;
    State state_ = State::Started;
};

}  // namespace kiv
