/*
 * Turns appended bytes into S3 requests: one PUT when the input ends small, otherwise a create,
 * numbered parts and a commit. Writes fill a buffer, from which parts are cut into a fixed set of
 * slots; the first part triggers the create, and parts wait in their slots until the upload id
 * arrives. A part's answer frees its slot, cuts more and reports progress or commits. The state
 * goes from Started to Single, or through Creating to Active, and ends at Done, which is set
 * before the owner hears the outcome and before a commit or abort is sent.
 */
#include "s3/s3_multipart.h"

#include <algorithm>
#include <functional>

#include "s3/s3_signing.h"

namespace kiv {

namespace {

// One request of an upload: the upload stays alive until its answer came.
class UploadCompletion final : public S3Completion {
public:
    UploadCompletion(std::shared_ptr<S3MultipartUpload> upload, std::function<void(S3Result&)> handler, S3UploadOwner* holder)
        : upload_(std::move(upload))
        , handler_(std::move(handler))
        , holder_(holder)
    {
    }
    void on_result(S3Result& result) override { handler_(result); }
    void hold_loop(bool want) override
    {
        if (holder_)
            holder_->hold_loop(want);
    }

private:
    std::shared_ptr<S3MultipartUpload> upload_;
    std::function<void(S3Result&)> handler_;
    // A plain pointer is enough: the upload owns this object, and `upload_` keeps the upload alive
    // as long as the completion exists.
    S3UploadOwner* holder_;
};

// A query value percent-encoded: upload ids are the service's text, signed as they are sent.
std::string component(std::string_view value)
{
    // Room for the worst case of three characters a byte; an encoding failure gives an empty
    // string.
    std::string out(3 * value.size(), '\0');
    auto encoded = S3Path__encodeComponent(value, out.data(), out.size());
    out.resize(encoded ? encoded->size() : 0);
    return out;
}

}  // namespace

uint64_t S3PartPlan__partSize(const S3PartPlan& plan, uint32_t number)
{
    if (number == 0 || number > plan.max_parts || plan.max_parts == 0)
        return 0;
    // A configured size of 0 counts as 1, so that a result of 0 keeps meaning that the part cannot
    // exist.
    uint64_t base = std::min(std::max<uint64_t>(plan.part_size, 1), s3_max_part_size);
    if (plan.total) {
        // Rounded up, or the last bytes would need one part too many. 100 GiB in 10,000 parts
        // needs 10,737,419 bytes a part, which then replaces a configured 5 MiB.
        uint64_t needed = *plan.total / plan.max_parts + (*plan.total % plan.max_parts != 0);
        return std::min(std::max(base, needed), s3_max_part_size);
    }
    // With 10,000 parts a step is 1,000: part 1,000 has no doubling, part 2,500 has 2499 / 1000 =
    // 2 and so 20 MiB from a base of 5 MiB. Below 20 parts the step is 1 and the size doubles with
    // each part.
    uint32_t step = std::max<uint32_t>(plan.max_parts / 10, 1);
    uint32_t doublings = (number - 1) / step;
    // Shifts the limit down instead of the base up, because the shifted base could overflow before
    // it is compared.
    if (doublings >= 63 || base > (s3_max_part_size >> std::min<uint32_t>(doublings, 62)))
        return s3_max_part_size;
    return base << doublings;
}

bool S3PartPlan__fits(const S3PartPlan& plan, uint64_t total)
{
    // Plans on a copy with the total filled in, which gives all parts one size. The 5 GiB cap can
    // make that size too small: 11 GiB in 2 parts needs 5.5 GiB each, gets 5 and takes 3 parts, so
    // it does not fit. A `max_parts` of 0 gives size 0, which is tested before the division.
    S3PartPlan known = plan;
    known.total = total;
    uint64_t size = S3PartPlan__partSize(known, 1);
    return size && total / size + (total % size != 0) <= plan.max_parts;
}

std::shared_ptr<S3MultipartUpload> S3MultipartUpload::create(S3MultipartSettings settings, std::unique_ptr<S3UploadOwner> owner)
{
    return std::make_shared<S3MultipartUpload>(std::move(settings), std::move(owner));
}

S3MultipartUpload::S3MultipartUpload(S3MultipartSettings settings, std::unique_ptr<S3UploadOwner> owner)
    : settings_(std::move(settings))
    , owner_(std::move(owner))
{
    // With no slot at all, no part could be sent and the input would stay in the buffer.
    if (settings_.queue_size == 0)
        settings_.queue_size = 1;
    slots_.resize(std::min<size_t>(settings_.queue_size, 64));
    // Shared by the single PUT, the commit and the abort; parts count their retries in their own
    // slots.
    retries_left_ = settings_.retry;
}

// Parts still waiting for the upload id are not counted, nor are cancelled ones whose answer is
// due.
size_t S3MultipartUpload::parts_in_flight() const
{
    return size_t(std::count_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.state == SlotState::InFlight; }));
}

bool S3MultipartUpload::all_free() const
{
    return std::all_of(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.state == SlotState::Idle; });
}

uint64_t S3MultipartUpload::next_part_size() const
{
    return S3PartPlan__partSize({ settings_.part_size, settings_.total, settings_.max_parts }, next_part_);
}

bool S3MultipartUpload::write(std::string_view bytes, bool last)
{
    if (ended_)
        return false;
    // The calls below can reach the owner, which may let go of the last reference; this one keeps
    // the members valid until the return.
    auto keep = shared_from_this();
    buffer_.append(bytes);
    if (last)
        ended_ = true;
    return after_append();
}

bool S3MultipartUpload::write(std::string&& bytes, bool last)
{
    if (ended_)
        return false;
    auto keep = shared_from_this();
    // Even with nothing left to send, the buffer may hold consumed bytes, so replacing it has to
    // reset `consumed_` as well.
    if (unconsumed() == 0) {
        buffer_ = std::move(bytes);
        consumed_ = 0;
    } else {
        buffer_.append(bytes);
    }
    if (last)
        ended_ = true;
    return after_append();
}

bool S3MultipartUpload::after_append()
{
    // Checked while nothing has been sent, so a known total that cannot fit fails before an upload
    // exists on the server.
    if (state_ == State::Started && next_part_ == 1 && settings_.total && !S3PartPlan__fits({ settings_.part_size, settings_.total, settings_.max_parts }, *settings_.total)) {
        fail("EntityTooLarge", "The object is larger than a multipart upload can carry");
        return false;
    }
    uint64_t part = next_part_size();
    // Input shorter than a part waits for more. A part size of 0 means the part limit is used up,
    // and flush has to run so that cut can report it.
    if (ended_ || part == 0 || unconsumed() >= part)
        flush();
    return full();
}

bool S3MultipartUpload::full() const
{
    // Queued and cancelled slots count as taken. Once the input has ended there is nothing for the
    // source to wait for, so the answer is false.
    return !ended_ && std::none_of(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.state == SlotState::Idle; });
}

void S3MultipartUpload::flush()
{
    // Strictly below one part: with 5 MiB parts, exactly 5 MiB goes as a multipart upload of one
    // part. Requiring Started rules the single PUT out once a create request was sent.
    if (ended_ && unconsumed() < next_part_size() && unconsumed() <= s3_max_single_put && state_ == State::Started) {
        state_ = State::Single;
        // Kept in its own string because each try of the PUT copies its body from here.
        single_body_ = buffer_.substr(consumed_);
        buffer_.clear();
        consumed_ = 0;
        send_single();
        return;
    }
    cut();
}

void S3MultipartUpload::cut()
{
    // Reached when the end comes after the last part was answered, for example with an empty final
    // write. While parts are still out, the last answer finishes the upload through drain.
    if (unconsumed() == 0 && all_free() && ended_) {
        finish();
        return;
    }
    while (unconsumed() > 0) {
        size_t remaining = unconsumed();
        uint64_t part = next_part_size();
        if (part == 0) {
            fail("EntityTooLarge", "The upload needs more parts than a multipart upload can have");
            return;
        }
        // Until the input ends, only full parts are cut. A 12 MiB write with 5 MiB parts cuts two
        // and leaves 2 MiB buffered; if it was the last write, those become part 3.
        if (remaining < part && !ended_)
            break;
        auto free = std::find_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.state == SlotState::Idle; });
        // The rest stays buffered until an answer frees a slot and drain calls cut again.
        if (free == slots_.end())
            break;
        size_t n = std::min<size_t>(remaining, part);
        Slot& slot = *free;
        if (consumed_ == 0 && n == buffer_.size()) {
            // The whole buffer is the part: hand it over instead of copying it.
            slot.data = std::move(buffer_);
            // A moved-from string has no guaranteed content, and unconsumed() relies on its size.
            buffer_ = std::string();
        } else {
            slot.data.assign(buffer_, consumed_, n);
            consumed_ += n;
        }
        // Numbers follow the input's order from 1 without gaps, which lets completion_body restore
        // that order whatever order the answers came in.
        slot.number = next_part_++;
        slot.retries = settings_.retry;
        slot.state = SlotState::Queued;
        start_part(size_t(free - slots_.begin()));
        // An answer delivered inside start_part may already have ended the upload.
        if (state_ == State::Done)
            return;
    }
    // Consumed bytes are skipped by offset and dropped when nothing else is left, which avoids
    // shifting the buffer for each part.
    if (consumed_ && consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    }
}

// In Started the part asks for the upload id and stays queued. In Creating nothing happens here,
// because on_create sends the queued parts through drain.
void S3MultipartUpload::start_part(size_t slot)
{
    if (state_ == State::Active)
        send_part(slot);
    else if (state_ == State::Started)
        send_create();
}

void S3MultipartUpload::execute(S3SimpleRequest&& request, S3ResultKind kind, void (S3MultipartUpload::*handler)(S3Result&, size_t), size_t slot)
{
    request.path = settings_.path;
    request.proxy = settings_.proxy;
    request.request_payer = settings_.request_payer;
    auto self = shared_from_this();
    S3MultipartUpload* upload = this;
    // The lambda can hold a plain pointer because the completion holds `self` beside it. The slot
    // matters to part answers; the other handlers ignore it.
    auto completion = std::make_unique<UploadCompletion>(self, [upload, handler, slot](S3Result& result) { (upload->*handler)(result, slot); }, owner_.get());
    S3Request__execute(*settings_.credentials, std::move(request), kind, std::move(completion));
}

void S3MultipartUpload::send_part(size_t slot)
{
    Slot& part = slots_[slot];
    part.state = SlotState::InFlight;
    // The names stand in byte order, the order in which S3's request signing sorts a query.
    std::string query = "?partNumber=" + std::to_string(part.number) + "&uploadId=" + component(upload_id_) + "&x-id=UploadPart";
    S3SimpleRequest request;
    request.method = S3Method::Put;
    request.search_params = query;
    // A retry needs the bytes again, so the request gets a copy and the slot keeps them.
    request.body = part.data;
    execute(std::move(request), S3ResultKind::Part, &S3MultipartUpload::on_part_answer, slot);
}

void S3MultipartUpload::send_create()
{
    // Set before the request goes out, so that parts cut while it is under way do not create a
    // second upload.
    state_ = State::Creating;
    S3SimpleRequest request;
    request.method = S3Method::Post;
    request.search_params = "?uploads=";
    // The object's own headers travel with the create request; send_part sets none of them.
    request.content_type = settings_.content_type;
    request.content_disposition = settings_.content_disposition;
    request.content_encoding = settings_.content_encoding;
    request.acl = settings_.acl;
    request.storage_class = settings_.storage_class;
    execute(std::move(request), S3ResultKind::Download, &S3MultipartUpload::on_create_answer, 0);
}

void S3MultipartUpload::send_single()
{
    S3SimpleRequest request;
    request.method = S3Method::Put;
    request.body = single_body_;
    request.content_type = settings_.content_type;
    request.content_disposition = settings_.content_disposition;
    request.content_encoding = settings_.content_encoding;
    request.acl = settings_.acl;
    request.storage_class = settings_.storage_class;
    execute(std::move(request), S3ResultKind::Upload, &S3MultipartUpload::on_single_answer, 0);
}

std::string S3MultipartUpload::completion_body(std::vector<CompletedPart>& parts)
{
    // S3 wants the list in ascending order. The caller's vector itself is sorted, so a repeated
    // commit finds it in order.
    std::sort(parts.begin(), parts.end(), [](const CompletedPart& a, const CompletedPart& b) { return a.number < b.number; });
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";
    for (const CompletedPart& part : parts)
        body += "<Part><PartNumber>" + std::to_string(part.number) + "</PartNumber><ETag>" + part.etag + "</ETag></Part>";
    body += "</CompleteMultipartUpload>";
    return body;
}

void S3MultipartUpload::send_complete()
{
    S3SimpleRequest request;
    request.method = S3Method::Post;
    std::string query = "?uploadId=" + component(upload_id_);
    request.search_params = query;
    request.body = completion_body(completed_);
    execute(std::move(request), S3ResultKind::Commit, &S3MultipartUpload::on_complete_answer, 0);
}

void S3MultipartUpload::send_abort()
{
    S3SimpleRequest request;
    request.method = S3Method::Delete;
    std::string query = "?uploadId=" + component(upload_id_);
    request.search_params = query;
    execute(std::move(request), S3ResultKind::Upload, &S3MultipartUpload::on_abort_answer, 0);
}

void S3MultipartUpload::on_create(S3Result& result)
{
    std::string_view id;
    if (result.ok()) {
        size_t open = result.body.find("<UploadId>");
        // The 10 skips "<UploadId>" itself. When the opening tag is missing, `close` takes over
        // its npos and the id stays empty.
        size_t close = open == std::string::npos ? open : result.body.find("</UploadId>", open + 10);
        if (close != std::string::npos)
            id = std::string_view(result.body).substr(open + 10, close - open - 10);
    }
    // The id goes into the query of each later request, so an empty, overlong or non-printable one
    // is treated as no id.
    bool usable = !id.empty() && id.size() <= 2000 && std::all_of(id.begin(), id.end(), [](char c) { return c >= 32 && c <= 126; });
    if (state_ == State::Done) {
        // Failed while the upload was being created: the server's upload is aborted once known.
        if (usable) {
            upload_id_ = id;
            retries_left_ = settings_.retry;
            send_abort();
        }
        return;
    }
    if (result.ok()) {
        if (usable) {
            upload_id_ = id;
            state_ = State::Active;
            // Sends the parts that were queued during the create; 0 because no part has been
            // answered yet.
            drain(0);
            return;
        }
    }
    // A successful answer without a usable id has no error of its own to pass on, so it gets the
    // general text, as NotFound does. The create is not retried.
    if (result.ok() || result.outcome == S3Outcome::NotFound)
        fail("UnknownError", "Failed to initiate multipart upload");
    else
        fail(result.code, result.message);
}

void S3MultipartUpload::on_part(size_t index, S3Result& result)
{
    Slot& slot = slots_[index];
    // The upload has ended for the owner, so a late answer just frees the slot and its bytes,
    // whatever it says.
    if (slot.state == SlotState::Cancelled || state_ == State::Done) {
        slot = Slot();
        return;
    }
    if (!result.ok()) {
        // With the default of 3 retries a part is sent at most four times.
        if (slot.retries > 0) {
            slot.retries--;
            send_part(index);
            return;
        }
        slot = Slot();
        fail(result.code, result.message);
        return;
    }
    // Read before the slot is reset, which drops both the data and the number.
    uint64_t bytes = slot.data.size();
    completed_.push_back({ result.etag.value_or(std::string()), slot.number });
    slot = Slot();
    drain(bytes);
}

void S3MultipartUpload::drain(uint64_t bytes)
{
    if (state_ == State::Single || state_ == State::Done)
        return;
    if (state_ == State::Active) {
        for (size_t i = 0; i < slots_.size(); i++)
            if (slots_[i].state == SlotState::Queued)
                send_part(i);
    }
    // Past the part limit next_part_size() is 0 and the condition holds, so cut can fail the
    // upload if bytes remain.
    if (ended_ || unconsumed() >= next_part_size())
        cut();
    if (state_ == State::Done)
        return;
    // With no part out and the input still open, only the source can move things on, so it is
    // called even for 0 bytes. While parts are out it is called just for bytes that were sent.
    if (all_free()) {
        if (!ended_)
            owner_->on_progress(bytes);
        else
            finish();
    } else if (bytes) {
        owner_->on_progress(bytes);
    }
}

void S3MultipartUpload::finish()
{
    if (state_ == State::Single) {
        state_ = State::Done;
        complete(nullptr);
    } else if (state_ == State::Active) {
        // Done is set before the commit is answered, so a later fail() neither reports nor aborts
        // and the commit's own answer decides the outcome.
        state_ = State::Done;
        send_complete();
    }
}

void S3MultipartUpload::on_single_answer(S3Result& result, size_t)
{
    // fail() ran while the PUT was under way and has already told the owner.
    if (state_ == State::Done)
        return;
    if (!result.ok()) {
        if (retries_left_ > 0) {
            retries_left_--;
            send_single();
            return;
        }
        fail(result.code, result.message);
        return;
    }
    single_body_.clear();
    finish();
}

void S3MultipartUpload::on_complete_answer(S3Result& result, size_t)
{
    if (!result.ok() && retries_left_ > 0) {
        retries_left_--;
        send_complete();
        return;
    }
    if (!result.ok()) {
        // The parts stay on the server until the upload is aborted.
        complete(&result);
        send_abort();
        return;
    }
    complete(nullptr);
}

void S3MultipartUpload::on_abort_answer(S3Result& result, size_t)
{
    // Once the retries are used up the abort is given up without a report: the owner got its
    // result before the abort was sent.
    if (!result.ok() && retries_left_ > 0) {
        retries_left_--;
        send_abort();
    }
}

void S3MultipartUpload::complete(const S3Result* failure)
{
    if (completed_once_)
        return;
    // Set before the call, so an owner that re-enters the upload from on_complete is not told
    // twice.
    completed_once_ = true;
    owner_->on_complete(failure);
}

void S3MultipartUpload::fail(std::string_view code, std::string_view message)
{
    // on_complete may release the last reference, and the abort below still needs the object.
    auto keep = shared_from_this();
    ended_ = true;
    // Queued parts have no request and are freed now; those in flight hold their slots until
    // on_part sees the cancelled state.
    for (Slot& slot : slots_) {
        if (slot.state == SlotState::Queued)
            slot = Slot();
        else if (slot.state == SlotState::InFlight)
            slot.state = SlotState::Cancelled;
    }
    if (state_ == State::Done)
        return;
    // Only an Active upload has an id to abort. One still being created is aborted by on_create
    // when its id arrives.
    State was = state_;
    state_ = State::Done;
    S3Result failure;
    S3Result__failure(failure, S3ResultKind::Upload, code, message);
    complete(&failure);
    if (was == State::Active)
        send_abort();
}

}  // namespace kiv
