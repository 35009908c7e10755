// Builders of small test images (image_test_support.h).

#include "image_test_support.h"

#include <cmath>
#include <cstring>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

namespace kiv::image::testing {

// The span borrows the vector's storage, so the vector must outlive it and must not grow
// meanwhile.
std::span<const uint8_t> view(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }

// The copy takes image.byte_size() bytes, so rgba must hold at least that many. The result of
// allocate is dereferenced at once, so the dimensions must be ones it accepts.
DecodedImage make_image(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
{
    DecodedImage image = *DecodedImage::allocate(width, height);
    std::memcpy(image.pixels.data(), rgba.data(), image.byte_size());
    return image;
}

DecodedImage synthetic_photo(uint32_t width, uint32_t height)
{
    DecodedImage image = *DecodedImage::allocate(width, height);
    uint8_t* p = image.pixels.data();
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++, p += 4) {
            // u and v run from 0 to just below 1, so the broad waves stretch with the image. The
            // terms in x and y below count pixels instead, repeating about every 30 columns and 37
            // rows at any size.
            const double u = double(x) / width, v = double(y) / height;
            // The amplitudes keep each channel inside a byte, so the casts cannot wrap: red stays
            // within 7.5 to 247.5, green within 20 to 240, blue within 27.5 to 227.5.
            p[0] = uint8_t(std::lround(127.5 + 90 * std::sin(u * 9.0 + v * 3.0) + 30 * std::sin(x * 0.21)));
            p[1] = uint8_t(std::lround(40 + 180 * v * u + 20 * std::cos(y * 0.17)));
            p[2] = uint8_t(std::lround(127.5 + 100 * std::cos(v * 7.0 - u * 5.0)));
            p[3] = 255;
        }
    }
    return image;
}

namespace {

// Low byte first, the order both BMP and GIF use, whatever the host's own order.
void put_u16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put_u32(Bytes& out, uint32_t v)
{
    put_u16(out, uint16_t(v));
    put_u16(out, uint16_t(v >> 16));
}

} // namespace

// Pixel bytes are appended as given, so the caller supplies the row order and the padding of rows
// to 4 bytes. A negative height is stored as its two's complement, which BMP readers take as
// top-down.
Bytes make_bmp(uint32_t width, int32_t height, uint16_t bits, const std::vector<uint8_t>& pixel_bytes,
               const uint32_t* masks, uint32_t dib_size)
{
    // The file header is 14 bytes, so the default 40-byte DIB header puts the pixels at offset 54.
    const uint32_t header_end = 14 + dib_size;
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    put_u32(out, uint32_t(header_end + pixel_bytes.size()));
    put_u32(out, 0);
    put_u32(out, header_end);
    put_u32(out, dib_size);
    put_u32(out, width);
    put_u32(out, uint32_t(height));
    put_u16(out, 1);
    put_u16(out, bits);
    // Compression 3 announces bit field masks, 0 plain RGB.
    put_u32(out, masks ? 3 : 0);
    put_u32(out, uint32_t(pixel_bytes.size()));
    put_u32(out, 2835);
    put_u32(out, 2835);
    put_u32(out, 0);
    put_u32(out, 0);
    for (int i = 0; i < 4 && masks; i++)
        put_u32(out, masks[i]);
    // Zero-fills the fields of a longer header, so that the pixels start exactly at the offset
    // written above. With masks, 14 + 40 + 16 = 70 bytes are already written, so dib_size must be
    // at least 56 or this would cut them off.
    out.resize(header_end, 0);
    out.insert(out.end(), pixel_bytes.begin(), pixel_bytes.end());
    return out;
}

Bytes make_gif(uint16_t screen_width, uint16_t screen_height, const std::vector<uint8_t>& palette, const GifFrame& frame,
               int transparent_index, size_t truncate_after, uint8_t minimum_code_size)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    put_u16(out, screen_width);
    put_u16(out, screen_height);
    out.push_back(0x80 | 1);   // global table of 4 entries
    out.push_back(0);
    out.push_back(0);
    Bytes table = palette;
    // Pads or cuts to the 4 RGB triples that the flags byte promised.
    table.resize(12, 0);
    out.insert(out.end(), table.begin(), table.end());
    // A negative index leaves out the graphic control block, and with it any transparency.
    if (transparent_index >= 0)
        out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(transparent_index), 0});
    out.push_back(0x2C);
    put_u16(out, frame.left);
    put_u16(out, frame.top);
    put_u16(out, frame.width);
    put_u16(out, frame.height);
    out.push_back(frame.interlaced ? 0x40 : 0);
    // Stored as given, even out of range, while the codes below are written with the clamped size.
    out.push_back(minimum_code_size);
    // The decoder reads with at least 2 bits of minimum size: clear 4, end 5, codes of 3 bits.
    const unsigned effective = minimum_code_size < 2 ? 2 : minimum_code_size > 11 ? 11 : minimum_code_size;
    const unsigned clear = 1u << effective, width = effective + 1;
    Bytes data;
    uint32_t bits = 0;
    unsigned count = 0;
    // Packs codes from the low bit up. At 3 bits, clear (4), index 1 and index 2 give 4 + 8 + 128
    // = 140 as the first byte, with one bit carried over. At most 7 bits wait between calls, so a
    // 12-bit code still fits.
    auto emit = [&](unsigned code) {
        bits |= code << count;
        count += width;
        while (count >= 8) {
            data.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    const size_t total = std::min(frame.indices.size(), truncate_after);
    for (size_t i = 0; i < total; i++) {
        // A decoder adds a table entry with the second code after a clear, and at 3 bits a third
        // code would fill the table and widen the codes. Clearing every two indices keeps the
        // width fixed.
        if (i % 2 == 0)
            emit(clear);
        emit(frame.indices[i]);
    }
    // Any explicit truncate_after omits the end code, even one beyond the number of indices.
    if (truncate_after == SIZE_MAX)
        emit(clear + 1);
    if (count)
        data.push_back(uint8_t(bits));
    // GIF data travels in sub-blocks of at most 255 bytes, each behind its length: 600 bytes
    // become 255, 255 and 90. The zero length after the loop ends the chain.
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t length = std::min<size_t>(255, data.size() - at);
        out.push_back(uint8_t(length));
        out.insert(out.end(), data.begin() + at, data.begin() + at + length);
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

namespace {

// libpng calls this repeatedly with pieces of the file; the io pointer is the output vector given
// to png_set_write_fn.
void append_png(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

} // namespace

// The source has 4 bytes per pixel for every kind; the kind only decides which of them are stored.
// The header chunks must be set before png_write_info, and the rows follow it.
Bytes make_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, PngKind kind, bool interlaced, const Bytes& icc)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append_png, nullptr);
    int color_type = PNG_COLOR_TYPE_RGBA, depth = 8;
    unsigned channels = 4;
    switch (kind) {
    case PngKind::rgba8: break;
    case PngKind::rgb16: color_type = PNG_COLOR_TYPE_RGB; depth = 16; channels = 3; break;
    case PngKind::gray16: color_type = PNG_COLOR_TYPE_GRAY; depth = 16; channels = 1; break;
    case PngKind::palette_trns: color_type = PNG_COLOR_TYPE_PALETTE; channels = 1; break;
    case PngKind::gray_alpha8: color_type = PNG_COLOR_TYPE_GRAY_ALPHA; channels = 2; break;
    case PngKind::gray1: color_type = PNG_COLOR_TYPE_GRAY; depth = 1; channels = 1; break;
    }
    png_set_IHDR(png, info, width, height, depth, color_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!icc.empty())
        png_set_iCCP(png, info, "test", 0, icc.data(), png_uint_32(icc.size()));
    // The palette kind: one entry per distinct pixel, in first-seen order.
    std::vector<uint32_t> entries;
    std::vector<uint8_t> index_of(size_t(width) * height);
    if (kind == PngKind::palette_trns) {
        for (size_t i = 0; i < index_of.size(); i++) {
            uint32_t colour;
            // Entries keep the pixel's bytes in memory order, so reading them back as bytes gives
            // R, G, B, A on any host. Alpha takes part in the comparison: one colour with two
            // alphas takes two entries.
            std::memcpy(&colour, &rgba[i * 4], 4);
            size_t e = 0;
            while (e < entries.size() && entries[e] != colour)
                e++;
            if (e == entries.size() && entries.size() < 256)
                entries.push_back(colour);
            else if (e == entries.size())
                e = 0; // beyond 256 colours the builder is no exact writer

            index_of[i] = uint8_t(e);
        }
        png_color plte[256];
        png_byte trns[256];
        for (size_t e = 0; e < entries.size(); e++) {
            const auto* c = reinterpret_cast<const uint8_t*>(&entries[e]);
            plte[e] = {c[0], c[1], c[2]};
            trns[e] = c[3];
        }
        png_set_PLTE(png, info, plte, int(entries.size()));
        png_set_tRNS(png, info, trns, int(entries.size()), nullptr);
    }
    png_write_info(png, info);
    // libpng derives this from the header, so 1-bit gray 10 pixels wide takes 2 bytes. The rows
    // start at zero because the gray1 case only sets bits.
    const size_t row_bytes = png_get_rowbytes(png, info);
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(row_bytes, 0));
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const size_t i = size_t(y) * width + x;
            const uint8_t* p = &rgba[i * 4];
            uint8_t* row = rows[y].data();
            switch (kind) {
            case PngKind::rgba8: std::memcpy(row + x * 4, p, 4); break;
            case PngKind::rgb16:
                // PNG stores the high byte first. The low byte is the complement, so 200 is
                // written as C8 37 and a reader that swapped the bytes would get a clearly
                // different value.
                for (unsigned c = 0; c < 3; c++) {
                    row[x * 6 + c * 2] = p[c];
                    row[x * 6 + c * 2 + 1] = uint8_t(255 - p[c]);
                }
                break;
            case PngKind::gray16: row[x * 2] = p[0]; row[x * 2 + 1] = 0x5A; break;
            case PngKind::palette_trns: row[x] = index_of[i]; break;
            case PngKind::gray_alpha8: row[x * 2] = p[0]; row[x * 2 + 1] = p[3]; break;
            case PngKind::gray1:
                // Red of 128 or more becomes white. The leftmost pixel is the top bit: x = 10 sets
                // 0x20 in byte 1.
                if (p[0] >= 128)
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
                break;
            }
        }
    }
    (void)channels;
    // png_write_image needs all rows at once, as it makes the interlace passes itself.
    std::vector<png_bytep> pointers(height);
    for (uint32_t y = 0; y < height; y++)
        pointers[y] = rows[y].data();
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The input must begin with the 2-byte SOI marker. Any type other than 3 gets the orientation as a
// 32-bit value.
Bytes with_exif_orientation(const Bytes& jpeg, uint16_t orientation, bool big_endian, uint16_t type)
{
    Bytes tiff;
    auto u16 = [&](uint16_t v) {
        if (big_endian) {
            tiff.push_back(uint8_t(v >> 8));
            tiff.push_back(uint8_t(v));
        } else {
            tiff.push_back(uint8_t(v));
            tiff.push_back(uint8_t(v >> 8));
        }
    };
    auto u32 = [&](uint32_t v) {
        if (big_endian) {
            u16(uint16_t(v >> 16));
            u16(uint16_t(v));
        } else {
            u16(uint16_t(v));
            u16(uint16_t(v >> 16));
        }
    };
    tiff.push_back(big_endian ? 'M' : 'I');
    tiff.push_back(big_endian ? 'M' : 'I');
    u16(42);
    // The directory starts at offset 8, right behind this header, and holds two entries.
    u32(8);
    u16(2);
    // An unrelated tag first, then the orientation.
    u16(0x010F);
    // Type 2 with 4 bytes of text fits the value field itself, so no offset is needed.
    u16(2);
    u32(4);
    u32(0);
    u16(0x0112);
    u16(type);
    u32(1);
    // A short sits in the first two bytes of the 4-byte value field. Big-endian orientation 6 must
    // be 00 06 00 00; written as a 32-bit number it would be 00 00 00 06 and read back as 0.
    if (type == 3) {
        u16(orientation);
        u16(0);
    } else {
        u32(orientation);
    }
    u32(0);
    Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // The length counts itself but not the marker: 10 + 38 bytes make 48, so 46 is stored. JPEG
    // wants it high byte first, whatever the TIFF order.
    const size_t length = segment.size() - 2;
    segment[2] = uint8_t(length >> 8);
    segment[3] = uint8_t(length);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes make_cmyk_jpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& inverted_cmyk)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself, and it is freed here with std::free
    // after the copy. The pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // Reads in_color_space, so that must be set first. For CMYK input it keeps the four channels
    // unconverted and turns the Adobe marker on.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (info.next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(&inverted_cmyk[size_t(info.next_scanline) * width * 4]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

double psnr(const uint8_t* a, const uint8_t* b, size_t bytes)
{
    double squared = 0;
    for (size_t i = 0; i < bytes; i++) {
        const double d = double(a[i]) - double(b[i]);
        squared += d * d;
    }
    // Equal buffers, and empty ones, would divide by zero below, so they get a fixed high score.
    if (squared == 0)
        return 99;
    // If every byte is off by 1, the mean squared error is 1 and the result about 48.1 dB.
    return 10 * std::log10(255.0 * 255.0 / (squared / double(bytes)));
}

} // namespace kiv::image::testing
