// The native side of bench/image_resize_vs_sharp.sh: resizes JPEG files to a width through the image
// pipeline (decode with downscaling, lanczos3, JPEG at quality 80) and prints the median time per
// photo and the wall time of the batch.
//   image_resize_driver <width> <threads> <file>...

#include "image/image_pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace kiv::image;

// Spreads the files over a set of threads that share an atomic index, so each file is taken by
// exactly one thread and its time lands in the slot with the same index. The calling thread works
// too, then joins the others, and only after that reads the times. One failed photo replaces the
// report with exit code 1; too few arguments give 2.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: image_resize_driver <width> <threads> <file>...\n");
        return 2;
    }
    const uint32_t width = uint32_t(std::atoi(argv[1]));
    // atoi yields 0 for text that is no number, so the lower bound keeps at least one worker.
    const unsigned threads = unsigned(std::max(1, std::atoi(argv[2])));
    std::vector<std::string> files(argv + 3, argv + argc);
    // Sized before the threads start, so they write to separate elements and nothing reallocates.
    std::vector<double> times(files.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    using clock = std::chrono::steady_clock;
    auto work = [&] {
        // fetch_add returns the old value, and each thread stops at its first index past the end:
        // 3 files and 2 threads leave `next` at 5.
        for (size_t i; (i = next.fetch_add(1)) < files.size();) {
            const auto start = clock::now();
            ImageJob job;
            job.input = ImageInput::from_path(files[i]);
            job.resize = ResizeOptions{ResizeFilter::lanczos3, width, 0};
            job.mode = ImageJobMode::encode;
            job.encode.format = ImageFormat::jpeg;
            job.encode.quality = 80;
            const ImageResult result = run_image_job(job);
            times[i] = std::chrono::duration<double, std::milli>(clock::now() - start).count();
            if (result.state != ImageResult::State::encoded || result.width != width)
                failed = true;
        }
    };
    const auto batch_start = clock::now();
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is a worker as well: 4 threads means 3 started here.
    for (unsigned t = 1; t < threads; t++)
        pool.emplace_back(work);
    work();
    for (auto& thread : pool)
        thread.join();
    const double wall = std::chrono::duration<double, std::milli>(clock::now() - batch_start).count();
    if (failed) {
        std::fprintf(stderr, "a photo failed to resize\n");
        return 1;
    }
    // Sorting makes the middle element the median; for an even count it is the upper of the two,
    // so 4 photos give index 2. The argument check guarantees at least one element.
    std::sort(times.begin(), times.end());
    std::printf("median %.2f ms per photo, batch %.1f ms (%zu photos, %u threads)\n", times[times.size() / 2], wall,
                files.size(), threads);
    return 0;
}
