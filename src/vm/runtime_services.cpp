/*
 * Turns text into fixed values by position or by table search, answering nullopt for input that
 * does not match instead of raising an error. The two functions are independent and share no
 * state; their tables are compile-time constants.
 */
#include "vm/runtime_services.h"

#include "base/text_helpers.h"

namespace kiv {

std::optional<std::array<uint8_t, 16>> UUID::parse(std::string_view text)
{
    // Where each byte's first digit stands; the steps of three jump a dash, so byte 3 is read at 6
    // and byte 4 at 9.
    static constexpr uint8_t positions[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    // The length is tested first, which keeps these indexes and the loop's last read, at 34 + 1,
    // inside the text.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::array<uint8_t, 16> bytes {};
    for (size_t i = 0; i < 16; i++) {
        int high = strings::hex_digit_value(text[positions[i]]);
        int low = strings::hex_digit_value(text[positions[i] + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "7f" this is 7 << 4 | 15, which is 127.
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

std::optional<ast::Loader> LoaderExtensions::from_extension(std::string_view extension)
{
    struct Row {
        std::string_view extension;
        ast::Loader loader;
    };
    // No extension appears twice, so row order does not affect the result.
    static constexpr Row rows[] = {
        {".js", ast::Loader::jsx}, {".jsx", ast::Loader::jsx}, {".mjs", ast::Loader::js}, {".cjs", ast::Loader::js},
        {".ts", ast::Loader::ts}, {".mts", ast::Loader::ts}, {".cts", ast::Loader::ts}, {".tsx", ast::Loader::tsx},
        {".css", ast::Loader::css}, {".json", ast::Loader::json}, {".jsonc", ast::Loader::jsonc}, {".json5", ast::Loader::json5},
        {".toml", ast::Loader::toml}, {".wasm", ast::Loader::wasm}, {".node", ast::Loader::napi}, {".txt", ast::Loader::text},
        {".text", ast::Loader::text}, {".yml", ast::Loader::yaml}, {".yaml", ast::Loader::yaml}, {".html", ast::Loader::html},
        {".md", ast::Loader::md}, {".markdown", ast::Loader::md},
    };
    for (const Row& row : rows)
        if (row.extension == extension)
            return row.loader;
    return std::nullopt;
}

} // namespace kiv
