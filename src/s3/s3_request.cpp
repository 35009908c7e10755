/*
 * Signs an S3 request, submits it to the HTTP client and turns the answer into an S3Result.
 * S3Request__execute reports signing and endpoint failures before it returns; otherwise it gives
 * the completion to an Exchange, which gathers status, headers and body as the client's callbacks
 * arrive. When the exchange finishes, S3Result__fromResponse judges the answer by the kind of
 * request, because the accepted statuses and the fields filled in differ. The completion has one
 * owner at a time, and that owner makes the call to on_result.
 */
#include "s3/s3_request.h"

#include <cstdlib>
#include <cstring>

#include "proto/client/http_client.h"
#include "proto/h2/h2_header_rules.h"
#include "s3/s3_signing.h"

namespace kiv {

namespace {

constexpr std::string_view kUnexpected = "an unexpected error has occurred";

// Returns a copy of the first match, so a repeated header yields its earliest value. A header that
// is present but empty gives an empty string, which callers can tell from nullopt.
std::optional<std::string> header_value(const S3HeaderList& headers, std::string_view name)
{
    for (const auto& [key, value] : headers)
        if (h2::ascii_equal_ignoring_case(key, name))
            return value;
    return std::nullopt;
}

// The code and message of an error body: "UnknownError" and the body (or the fixed text) unless
// <Code> and <Message> say otherwise. Returns whether a code was found.
bool error_texts(std::string_view body, std::string& code, std::string& message)
{
    code = "UnknownError";
    message = body.empty() ? std::string(kUnexpected) : std::string(body);
    bool found = false;
    if (body.size() > 5) {
        size_t open = body.find("<Code>");
        size_t close = body.find("</Code>");
        // The 6 is the length of "<Code>", and the comparison keeps the unsigned subtraction below
        // from wrapping when the closing tag comes first. For "<Code>NoSuchKey</Code>", open is 0
        // and close is 15, so 9 characters are taken from position 6. An empty element still
        // counts as found.
        if (open != std::string_view::npos && close != std::string_view::npos && close >= open + 6) {
            code = body.substr(open + 6, close - open - 6);
            found = true;
        }
    }
    // The message is looked up separately from the code, so a body with just one of the two
    // elements keeps the default for the other.
    if (body.size() > 8) {
        size_t open = body.find("<Message>");
        size_t close = body.find("</Message>");
        if (open != std::string_view::npos && close != std::string_view::npos && close >= open + 9)
            message = body.substr(open + 9, close - open - 9);
    }
    return found;
}

// A 404 for the remaining kinds, Upload, Commit and Part, is reported as an ordinary Failure.
bool admits_not_found(S3ResultKind kind)
{
    return kind == S3ResultKind::Stat || kind == S3ResultKind::Download || kind == S3ResultKind::Delete || kind == S3ResultKind::List;
}

void error_answer(S3Result& out, std::string_view body, bool not_found)
{
    bool has_code = error_texts(body, out.code, out.message);
    // A 404 may come without an error body, as the answer to a HEAD request does, so the code and
    // message are supplied here. A code sent by the service is kept, and the outcome below is
    // NotFound in both cases if the kind admits it.
    if (not_found && !has_code) {
        out.code = "NoSuchKey";
        out.message = "The specified key does not exist.";
    }
    out.outcome = not_found && admits_not_found(out.kind) ? S3Outcome::NotFound : S3Outcome::Failure;
}

// Complete and part answers: an <Error> body fails even with status 200 (only 206 passes it).
bool commit_passes(S3Result& out, int status, std::string_view body)
{
    // S3 can send status 200 for a multipart completion and report the error later in the body, so
    // the body is examined before the status.
    if (body.size() > 6 && body.find("<Error>") != std::string_view::npos) {
        error_texts(body, out.code, out.message);
        if (status == 206)
            return true;
        out.outcome = S3Outcome::Failure;
        return false;
    }
    if (status == 200 || status == 206)
        return true;
    // Without an <Error> element the body is not searched for a code; its whole text becomes the
    // message.
    out.code = "UnknownError";
    out.message = body.empty() ? std::string(kUnexpected) : std::string(body);
    out.outcome = S3Outcome::Failure;
    return false;
}

// Gives 0 for a header that is missing, does not parse or is negative, so a size of 0 does not
// prove that the object is empty. One leading plus is dropped first: "+42" is parsed as "42".
uint64_t content_length(const std::optional<std::string>& text)
{
    if (!text)
        return 0;
    std::string_view digits = *text;
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    auto value = S3Integer__parse(digits);
    return value && *value >= 0 ? uint64_t(*value) : 0;
}

// Collects one answer on the client's thread and hands it over when the exchange is over.
class Exchange final : public http_client::RequestListener {
public:
    Exchange(S3ResultKind kind, std::unique_ptr<S3Completion> completion)
        : kind_(kind)
        , completion_(std::move(completion))
    {
    }

    // The head can arrive with the first bytes of the body, or with all of them when complete is
    // true; in that case no on_end is needed for the answer to count as whole.
    void on_head(const http_client::ResponseHead& head, std::string_view body, bool complete) override
    {
        ended_ = complete;
        status_ = head.status;
        // The list is copied because it is read again in on_finished, after this callback has
        // returned.
        if (head.headers)
            headers_ = *head.headers;
        body_.append(body);
    }
    void on_body(std::string_view bytes) override { body_.append(bytes); }
    void on_end() override { ended_ = true; }
    void on_error(std::string_view name, std::string_view) override { error_ = name; }
    void hold_loop(bool want) override
    {
        // The completion is gone once on_finished has taken it, so a later call does nothing.
        if (completion_)
            completion_->hold_loop(want);
    }

    void on_finished() override
    {
        // An answer cut before its end is a transport failure, never a short object.
        if (error_.empty() && !ended_)
            error_ = "ConnectionClosed";
        S3Result result;
        S3Result__fromResponse(result, kind_, error_, status_, headers_, std::move(body_));
        // Moving the completion into a local leaves the member null while on_result runs and
        // destroys the completion when this function returns. The result is a local too, so the
        // receiver must take what it needs during the call.
        std::unique_ptr<S3Completion> completion = std::move(completion_);
        completion->on_result(result);
    }

private:
    S3ResultKind kind_;
    std::unique_ptr<S3Completion> completion_;
    int status_ = 0;
    S3HeaderList headers_;
    std::string body_;
    std::string error_;
    bool ended_ = false;
};

}  // namespace

// Sets these four fields and leaves the rest of the result as it was.
void S3Result__failure(S3Result& out, S3ResultKind kind, std::string_view code, std::string_view message)
{
    out.kind = kind;
    out.outcome = S3Outcome::Failure;
    out.code = code;
    out.message = message;
}

void S3Result__fromResponse(S3Result& out, S3ResultKind kind, std::string_view transport_error, int status,
    const S3HeaderList& headers, std::string&& body)
{
    out.kind = kind;
    // A transport error outranks the status, since a status may have arrived before the connection
    // failed.
    if (!transport_error.empty()) {
        S3Result__failure(out, kind, transport_error, kUnexpected);
        return;
    }
    // Success is assumed here, and the branches below overwrite it when the status or body says
    // otherwise.
    out.outcome = S3Outcome::Success;
    switch (kind) {
    case S3ResultKind::Stat:
        if (status != 200)
            return error_answer(out, body, status == 404);
        out.etag = header_value(headers, "etag");
        out.last_modified = header_value(headers, "last-modified");
        out.content_type = header_value(headers, "content-type");
        out.size = content_length(header_value(headers, "content-length"));
        return;
    case S3ResultKind::Download:
        // Status 206 is the answer to a read with a range header.
        if (status != 200 && status != 204 && status != 206)
            return error_answer(out, body, status == 404);
        // Unlike Stat and Part, a download has an etag set even when the header is missing; it is
        // then an empty string.
        out.etag = header_value(headers, "etag").value_or(std::string());
        out.body = std::move(body);
        return;
    case S3ResultKind::Upload:
        if (status != 200)
            return error_answer(out, body, false);
        return;
    case S3ResultKind::Delete:
        if (status != 200 && status != 204)
            return error_answer(out, body, status == 404);
        return;
    case S3ResultKind::List:
        if (status != 200)
            return error_answer(out, body, status == 404);
        // An empty body cannot hold a listing, so even status 200 becomes a Failure here, with
        // "UnknownError" and the fixed text.
        if (body.empty())
            return error_answer(out, body, false);
        // The body moves into the result before parsing because the listing holds views of it;
        // views of the parameter would not outlive the call.
        out.body = std::move(body);
        S3ListObjects__parse(out.body, out.listing);
        return;
    case S3ResultKind::Commit:
        commit_passes(out, status, body);
        return;
    case S3ResultKind::Part:
        if (!commit_passes(out, status, body))
            return;
        out.etag = header_value(headers, "etag");
        // Completing a multipart upload requires the etag of each part, so a part stored without
        // one is of no use to the caller.
        if (!out.etag)
            S3Result__failure(out, kind, "UnknownError", kUnexpected);
        return;
    }
}

bool S3Request__verifiesCertificates()
{
    // The initialiser of a local static runs once even if threads arrive together, and later
    // changes to the environment have no effect.
    static const bool verifies = [] {
        const char* value = std::getenv("NODE_TLS_REJECT_UNAUTHORIZED");
        return !(value && (std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0));
    }();
    return verifies;
}

std::string S3Range__header(uint64_t offset, std::optional<uint64_t> size)
{
    // Both ends of a byte range are inclusive, hence the minus one: offset 100 and size 50 give
    // "bytes=100-149". A size of 0 is raised to 1, giving "bytes=100-100", because such a range
    // cannot express zero bytes.
    if (size)
        return "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + (*size ? *size : 1) - 1);
    if (offset)
        return "bytes=" + std::to_string(offset) + "-";
    return std::string();
}

void S3Request__execute(const S3Credentials& credentials, S3SimpleRequest&& request, S3ResultKind kind,
    std::unique_ptr<S3Completion> completion)
{
    S3SignOptions options;
    // The options borrow the request's views, so the caller must keep that text alive during this
    // call. The content type is left out of them, which is why it travels unsigned.
    options.search_params = request.search_params;
    options.content_disposition = request.content_disposition;
    options.content_encoding = request.content_encoding;
    options.path = request.path;
    options.method = request.method;
    options.storage_class = request.storage_class;
    options.acl = request.acl;
    options.request_payer = request.request_payer;
    options.bucket_only = request.bucket_only;
    S3SignResult signed_request;
    // Passing no expiry selects the header form of the signature. On failure the completion is
    // called from inside this function, so callers must be ready for a result before it returns.
    if (auto failure = S3Signer__signNow(signed_request, credentials, options, std::nullopt)) {
        S3ErrorText text = S3SignError__codeAndMessage(*failure);
        S3Result result;
        S3Result__failure(result, kind, text.code, text.message);
        completion->on_result(result);
        return;
    }

    http_client::RequestSpec spec;
    spec.method = std::string(S3Method__text(request.method));
    if (!http_client::parse_target(signed_request.url, spec.target)) {
        S3ErrorText text = S3SignError__codeAndMessage(S3SignError::InvalidEndpoint);
        S3Result result;
        S3Result__failure(result, kind, text.code, text.message);
        completion->on_result(result);
        return;
    }
    // The extra slot is for the one header added after signing, either the range or the content
    // type.
    spec.headers.reserve(signed_request.header_count + 1);
    for (size_t i = 0; i < signed_request.header_count; i++)
        spec.headers.emplace_back(signed_request.headers[i].name, signed_request.headers[i].value);
    if (!request.range.empty())
        spec.headers.emplace_back("range", std::move(request.range));
    else if (!request.content_type.empty())
        spec.headers.emplace_back("Content-Type", request.content_type);
    spec.body = std::move(request.body);
    // The signature covers the bytes as stored: a decoded body would not be the object.
    spec.flags = http_client::flag_no_decompress;
    if (S3Request__verifiesCertificates())
        spec.flags |= http_client::flag_reject_unauthorized;
    // Every read must end at its length: a redirect of a signed request would go unsigned.
    spec.flags |= http_client::flag_redirect_manual;
    if (!request.proxy.empty()) {
        spec.has_proxy = http_client::parse_target(request.proxy, spec.proxy);
    } else {
        // The endpoint's scheme picks the variable, as for fetch: plain-http traffic (a local
        // MinIO or moto) never goes to a proxy set for https only, nor skips the one set for http.
        http_client::use_environment_proxy(spec);
    }
    spec.user_agent = "Kiv";
    // From here the Exchange owns the completion, and the result is delivered from its
    // on_finished.
    http_client::submit(std::move(spec), std::make_unique<Exchange>(kind, std::move(completion)));
}

}  // namespace kiv
