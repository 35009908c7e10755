#pragma once
// Recognising secrets in text shown to users (registry tokens, passwords, credentials in URLs) and
// the plain-text redactors built on it. The syntax highlighter masks with the same rules.

#include "base/fmt.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace kiv::secrets {

// Where a secret lies within the scanned text.
struct Match {
    size_t offset = 0;
    size_t length = 0;
};

// A line ends before its line feed or carriage return.
size_t line_end(std::string_view text, size_t from);

// A 36-byte UUID at the start of the text: hexadecimal digits with "-" at offsets 8, 13, 18, 23.
bool starts_with_uuid(std::string_view text);

// The text starts with the key name and a value follows: to the end of the line, or the quoted
// content after a separator (":" or "=" and the like). A key directly followed by a character that
// continues a name (as in "tokens") is no match.
std::optional<Match> key_value(std::string_view text, std::string_view key);

// The length of an npm access token ("npm_" or "npms_", any letter case, then 36 to 48 letters and
// digits, of which at most 48 are taken) at the start of the text; 0 when there is none.
size_t npm_token_length(std::string_view text);

// The password of "http://user:password@host" or "https://..." at the start of the text, searched
// within the first line; only a non-empty password matches.
std::optional<Match> url_password(std::string_view text);

// Whether a secret begins at the start of the text: a key/value pair of "_auth", "_authToken",
// "email", "_password" or "token", a UUID, an npm token, or a URL with a password.
std::optional<Match> find_at(std::string_view text);

// Whether the byte can begin something `find_at` matches; every other position is skipped quickly.
bool may_begin_secret(unsigned char byte);

// `count` stars, written in pieces.
bool write_stars(fmt::Sink& sink, size_t count);

}

namespace kiv::fmt {

// The text with every secret that `secrets::find_at` finds replaced by one "*" per byte.
struct redacted_text {
    std::string_view text;
    bool write(Sink& sink) const;
};

// The text with each UUID and npm token replaced by "***", whatever its length; for the output of
// the package-manager commands.
struct redacted_registry_text {
    std::string_view text;
    bool write(Sink& sink) const;
};

}
