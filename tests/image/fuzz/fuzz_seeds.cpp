// Writes the seed inputs of the image fuzz target: one small file per format and variant.
//   fuzz_seeds <folder>

#include "image/image_codecs.h"
#include "../image_test_support.h"

#include <fstream>
#include <string>

using namespace kiv::image;
using namespace kiv::image::testing;

// Runs one 24 x 16 synthetic photo through the JPEG, PNG and WebP encoders and builds the other
// variants with the test-support makers. Each result goes through seed, which names its file by a
// running counter, so the order of the calls fixes the names 0, 1, 2 and so on. The exit code is 2
// without a folder argument, otherwise 0.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string folder = argv[1];
    int n = 0;
    // The folder must exist beforehand: opening the stream creates the file but no directory.
    auto seed = [&](const Bytes& bytes) {
        std::ofstream(folder + "/" + std::to_string(n++), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    auto seed_encoded = [&](const EncodeResult& encoded) { seed(Bytes(encoded->data(), encoded->data() + encoded->size())); };
    DecodedImage photo = synthetic_photo(24, 16);
    const Bytes icc(64, 1);
    auto jpeg = encode_jpeg(photo, 70, false, {icc.data(), icc.size()});
    const Bytes plain(jpeg->data(), jpeg->data() + jpeg->size());
    seed(plain);
    seed(with_exif_orientation(plain, 6, true));
    seed_encoded(encode_jpeg(photo, 50, true, {}));
    seed(make_cmyk_jpeg(8, 8, Bytes(8 * 8 * 4, 100)));
    seed_encoded(encode_png(photo, 9, {icc.data(), icc.size()}));
    std::vector<uint8_t> rgba(photo.pixels.data(), photo.pixels.data() + photo.byte_size());
    for (uint8_t& sample : rgba)
        sample &= 0xC0; // at most 256 colours, for the palette kind
    for (PngKind kind : {PngKind::rgb16, PngKind::gray16, PngKind::palette_trns, PngKind::gray_alpha8, PngKind::gray1})
        seed(make_png(24, 16, rgba, kind, kind == PngKind::rgb16));
    seed_encoded(encode_webp(photo, 60, false, {icc.data(), icc.size()}));
    seed_encoded(encode_webp(photo, 60, true, {}));
    // A row of 3 pixels takes 9 bytes, padded to 12, so two rows need 24.
    seed(make_bmp(3, 2, 24, Bytes(24, 9)));
    const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    seed(make_bmp(2, -2, 32, Bytes(16, 200), masks, 108));
    GifFrame frame{1, 1, 6, 4, true, Bytes(24, 2)};
    seed(make_gif(8, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, frame, 1));
    return 0;
}
