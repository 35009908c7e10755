#pragma once
// The names of SQLite's result codes, primary and extended, as errors carry them. Engine-free.

#include <string_view>

namespace kiv::sqlite {

// The name of a result code ("SQLITE_CONSTRAINT_UNIQUE" for 2067); empty for the codes that are no
// failure of their own (0, the generic error 1, row 100, done 101) and for unknown codes.
std::string_view result_code_name(int code);

}  // namespace kiv::sqlite
