// Median cut over all four channels (boxes are ranges of one list of pixel positions, sorted in
// place), then nearest-colour mapping or Floyd-Steinberg diffusion in serpentine order.

#include "image/palette_quantiser.h"

#include "image/image_kernels.h"

#include <algorithm>

namespace kiv::image {

namespace {

// Reduces an RGBA image to a palette and one index per pixel. The boxes are adjoining ranges that
// together cover the position list; compute_bounds measures a box, split_channel picks the channel
// to cut on, and quantise_palette keeps halving the box with the largest range. Bounds are
// refreshed after each cut, since the next choice rests on them. Each final box is averaged into a
// palette entry, and a second pass then matches the pixels against the finished palette.
struct Box {
    uint32_t start;
    uint32_t end;   // exclusive
    uint8_t low[4];
    uint8_t high[4];

    unsigned range(int channel) const { return unsigned(high[channel] - low[channel]); }
    unsigned widest() const { return std::max({range(0), range(1), range(2), range(3)}); }
};

void compute_bounds(Box& box, const uint32_t* positions, const uint8_t* pixels)
{
    for (int c = 0; c < 4; c++) {
        box.low[c] = 255;
        box.high[c] = 0;
    }
    for (uint32_t i = box.start; i < box.end; i++) {
        const uint8_t* p = pixels + size_t(positions[i]) * 4;
        for (int c = 0; c < 4; c++) {
            box.low[c] = std::min(box.low[c], p[c]);
            box.high[c] = std::max(box.high[c], p[c]);
        }
    }
}

// Strict comparisons settle ties in the order R, G, B, A: ranges 10, 40, 40, 40 fail the alpha and
// blue tests and give green (1).
int split_channel(const Box& box)
{
    const unsigned r = box.range(0), g = box.range(1), b = box.range(2), a = box.range(3);
    if (a > r && a > g && a > b)
        return 3;
    if (b > r && b > g)
        return 2;
    if (g > r)
        return 1;
    return 0;
}

} // namespace

QuantisedImage quantise_palette(const DecodedImage& image, uint16_t colors, bool dither)
{
    const unsigned wanted = std::clamp<unsigned>(colors, 1, 256);
    const size_t count = size_t(image.width) * image.height;
    const uint8_t* pixels = image.pixels.data();
    std::vector<uint32_t> positions(count);
    for (size_t i = 0; i < count; i++)
        positions[i] = uint32_t(i);

    std::vector<Box> boxes;
    boxes.reserve(wanted);
    boxes.push_back({0, uint32_t(count), {}, {}});
    compute_bounds(boxes[0], positions.data(), pixels);
    while (boxes.size() < wanted) {
        size_t chosen = 0;
        for (size_t i = 1; i < boxes.size(); i++) {
            if (boxes[i].widest() > boxes[chosen].widest())
                chosen = i;
        }
        Box& box = boxes[chosen];
        // A widest range of 0 means that every box holds a single colour. An image without pixels
        // has low 255 and high 0, which wraps to a huge unsigned range, so it takes the member
        // test to stop it.
        if (box.widest() < 1 || box.end - box.start < 2)
            break;
        const int channel = split_channel(box);
        std::sort(positions.begin() + box.start, positions.begin() + box.end,
                  [&](uint32_t a, uint32_t b) { return pixels[size_t(a) * 4 + channel] < pixels[size_t(b) * 4 + channel]; });
        // With at least two members both halves are non-empty: the range 10 to 15 gives middle 12,
        // so 2 members stay and 3 go to upper.
        const uint32_t middle = box.start + (box.end - box.start) / 2;
        Box upper{middle, box.end, {}, {}};
        box.end = middle;
        compute_bounds(box, positions.data(), pixels);
        compute_bounds(upper, positions.data(), pixels);
        boxes.push_back(upper);
    }

    QuantisedImage result;
    result.palette.reserve(boxes.size() * 4);
    for (size_t b = 0; b < boxes.size(); b++) {
        uint64_t sums[4] = {};
        const uint32_t members = boxes[b].end - boxes[b].start;
        for (uint32_t i = boxes[b].start; i < boxes[b].end; i++) {
            const uint8_t* p = pixels + size_t(positions[i]) * 4;
            for (int c = 0; c < 4; c++)
                sums[c] += p[c];
        }
        uint8_t entry[4];
        // Half of members is added to round to nearest: a sum of 5 over 2 members gives 3. An
        // image without pixels yields one all-zero entry, so the palette is never empty.
        for (int c = 0; c < 4; c++)
            entry[c] = members ? uint8_t((sums[c] + members / 2) / members) : 0;
        // A median can cut through a run of one colour, leaving it in two boxes; it is kept once.
        bool seen = false;
        for (size_t at = 0; at < result.palette.size() && !seen; at += 4)
            seen = std::equal(entry, entry + 4, result.palette.begin() + at);
        if (seen)
            continue;
        result.palette.insert(result.palette.end(), entry, entry + 4);
        result.has_alpha |= entry[3] != 255;
    }
    // Assigning a new vector gives back four bytes per pixel before the indices are allocated;
    // clear() would keep the memory.
    positions = std::vector<uint32_t>();

    const unsigned entries = result.entries();
    const uint8_t* palette = result.palette.data();
    result.indices.resize(count);
    if (!dither) {
        for (size_t i = 0; i < count; i++) {
            const uint8_t* p = pixels + i * 4;
            result.indices[i] = uint8_t(ImageKernels::nearest_palette_index(palette, entries, p[0], p[1], p[2], p[3]));
        }
        return result;
    }
    const uint32_t width = image.width;
    std::vector<int32_t> current(size_t(width) * 4), next(size_t(width) * 4);
    for (uint32_t y = 0; y < image.height; y++) {
        const bool rightwards = (y & 1) == 0;
        const int direction = rightwards ? 1 : -1;
        for (uint32_t step = 0; step < width; step++) {
            const uint32_t x = rightwards ? step : width - 1 - step;
            const size_t at = size_t(y) * width + x;
            const uint8_t* p = pixels + at * 4;
            int32_t sum[4];
            uint8_t clamped[4];
            for (int c = 0; c < 4; c++) {
                // The lookup takes bytes and so gets the clamped value, while the error below uses
                // the unclamped sum and thus also carries on what clamping removed.
                sum[c] = p[c] + current[size_t(x) * 4 + c];
                clamped[c] = uint8_t(std::clamp(sum[c], 0, 255));
            }
            const unsigned index = ImageKernels::nearest_palette_index(palette, entries, clamped[0], clamped[1], clamped[2], clamped[3]);
            result.indices[at] = uint8_t(index);
            // Signed 64-bit neighbours let column 0 minus 1 become -1 and fail the test instead of
            // wrapping.
            const int64_t ahead = int64_t(x) + direction, behind = int64_t(x) - direction;
            const bool has_ahead = ahead >= 0 && ahead < width, has_behind = behind >= 0 && behind < width;
            for (int c = 0; c < 4; c++) {
                // The shift rounds down, so the shares need not add up to the error: 15 passes on
                // 6 ahead, 0 diagonally ahead, 2 behind and 4 below. Shares beyond the row's ends
                // are dropped.
                const int32_t error = sum[c] - palette[index * 4 + c];
                if (has_ahead) {
                    current[size_t(ahead) * 4 + c] += (error * 7) >> 4;
                    next[size_t(ahead) * 4 + c] += (error * 1) >> 4;
                }
                if (has_behind)
                    next[size_t(behind) * 4 + c] += (error * 3) >> 4;
                next[size_t(x) * 4 + c] += (error * 5) >> 4;
            }
        }
        // The used row is zeroed before the swap so that it can collect errors for the row after
        // next; otherwise old errors would be added again.
        std::fill(current.begin(), current.end(), 0);
        std::swap(current, next);
    }
    return result;
}

} // namespace kiv::image
