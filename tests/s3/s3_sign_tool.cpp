// Signs the rows of a request table (stdin) and prints one line per row: the URL and, in header
// form, the Authorization value; or the failure's code. Fields, separated by "|": method, style
// (path or virtual), endpoint, bucket, region, object path, query pairs (k=v&k=v, raw), body hash,
// session token, expiry (empty: header form), time (seconds since the epoch), access key id, secret.
// The header form adds its x-amz-date value as a third column.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "s3/s3_signing.h"

using namespace kiv;

// With "--bench N": signs the header form of the table's first row N times, prints ns per signature.
int main(int argc, char** argv) {
    long bench = argc == 3 && std::string_view(argv[1]) == "--bench" ? std::atol(argv[2]) : 0;
    std::string line;
    S3SignResult result;
    while (std::getline(std::cin, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        for (size_t start = 0;;) {
            size_t bar = line.find('|', start);
            fields.push_back(line.substr(start, bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        if (fields.size() != 13) {
            std::cout << "bad row\n";
            continue;
        }
        S3Credentials credentials;
        credentials.virtual_hosted_style = fields[1] == "virtual";
        if (!fields[2].empty()) S3Endpoint__reduce(fields[2], credentials.endpoint, credentials.insecure_http);
        credentials.bucket = fields[3];
        credentials.region = fields[4];
        credentials.session_token = fields[8];
        credentials.access_key_id = fields[11];
        credentials.secret_access_key = fields[12];
        std::vector<S3QueryParam> pairs;
        std::string_view query = fields[6];
        while (!query.empty()) {
            size_t amp = query.find('&');
            std::string_view pair = query.substr(0, amp);
            size_t eq = pair.find('=');
            pairs.push_back({pair.substr(0, eq), eq == std::string_view::npos ? "" : pair.substr(eq + 1)});
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
        std::string search;
        if (!pairs.empty()) S3Query__canonical(pairs.data(), pairs.size(), search);
        S3SignOptions options;
        auto method = S3Method__fromText(fields[0]);
        if (!method) {
            std::cout << S3SignError__codeAndMessage(S3SignError::InvalidMethod).code << "\n";
            continue;
        }
        options.method = *method;
        options.path = fields[5];
        options.search_params = search;
        options.content_sha256 = fields[7];
        std::optional<uint64_t> expires;
        if (!fields[9].empty()) expires = std::strtoull(fields[9].c_str(), nullptr, 10);
        int64_t now = fields[10].empty() ? int64_t(time(nullptr)) : std::strtoll(fields[10].c_str(), nullptr, 10);
        if (bench) {
            auto start = std::chrono::steady_clock::now();
            for (long i = 0; i < bench; i++) S3Signer__sign(result, credentials, options, std::nullopt, now);
            std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
            std::cout << spent.count() / bench << " ns per signature\n";
            return 0;
        }
        if (auto failure = S3Signer__sign(result, credentials, options, expires, now)) {
            std::cout << S3SignError__codeAndMessage(*failure).code << "\n";
            continue;
        }
        std::cout << result.url;
        if (!expires) std::cout << "\t" << result.authorization << "\t" << result.amz_date;
        std::cout << "\n";
    }
}
