// The MIME table's lookups on the paths of a static file server and a response writer: extension
// to type, a Content-Type header value to its record, and a category check.

#include <benchmark/benchmark.h>

#include <string_view>

#include "web/mime_type.h"

namespace {

using namespace kiv;

constexpr std::string_view paths[] = { "/index.html", "/assets/app.js", "/assets/style.css", "/img/logo.png", "/fonts/a.woff2",
    "/data/items.json", "/favicon.ico", "/docs/readme.md", "/download.tar.gz", "/unknown.xyz1" };
constexpr std::string_view headers[] = { "text/html; charset=utf-8", "application/json", "image/png", "text/markdown",
    "application/octet-stream", "font/woff2", "application/pdf", "multipart/form-data; boundary=x" };

void BM_ByExtension(benchmark::State& state)
{
    for (auto _ : state) {
        for (std::string_view path : paths)
            benchmark::DoNotOptimize(mime::by_extension(mime::path_extension(path)));
    }
    state.SetItemsProcessed(state.iterations() * std::size(paths));
}
BENCHMARK(BM_ByExtension);

void BM_InitHeader(benchmark::State& state)
{
    for (auto _ : state) {
        for (std::string_view header : headers)
            benchmark::DoNotOptimize(mime::init(header));
    }
    state.SetItemsProcessed(state.iterations() * std::size(headers));
}
BENCHMARK(BM_InitHeader);

void BM_CategoryOf(benchmark::State& state)
{
    for (auto _ : state) {
        for (std::string_view header : headers)
            benchmark::DoNotOptimize(mime::category_of(header));
    }
    state.SetItemsProcessed(state.iterations() * std::size(headers));
}
BENCHMARK(BM_CategoryOf);

}  // namespace
