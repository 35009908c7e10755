#pragma once
// Program-wide error codes: 16-bit numbers that stand for error names. 0 is no error; 1 to 45 are
// fixed; any other name is registered on first use and gets the next free code from 46.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace kiv {

using AnyErrorCode = uint16_t;

struct AnyError {
    static constexpr AnyErrorCode none = 0;
    static constexpr AnyErrorCode Unexpected = 1;
    static constexpr AnyErrorCode OutOfMemory = 2;
    static constexpr AnyErrorCode EndOfStream = 3;
    static constexpr AnyErrorCode StreamTooLong = 4;
    static constexpr AnyErrorCode NoSpaceLeft = 5;
    static constexpr AnyErrorCode WriteFailed = 6;
    static constexpr AnyErrorCode Overflow = 7;
    static constexpr AnyErrorCode InvalidArgument = 8;
    static constexpr AnyErrorCode Timeout = 9;
    static constexpr AnyErrorCode Aborted = 10;
    static constexpr AnyErrorCode WouldBlock = 11;
    // Codes 12 to 45 are the errno names EPERM (1) to ERANGE (34), in errno order.
    static constexpr AnyErrorCode first_errno_code = 12;
    static constexpr AnyErrorCode last_fixed_code = 45;

    // The name of a code; "Unexpected" for a code without one (0 included).
    static std::string_view name(AnyErrorCode code);
    // The code of a name, registering the name in the process-wide list on its first use.
    static AnyErrorCode from_name(std::string_view name);
    // As from_name, caching the code in a static cell so that later calls only read the cell.
    static AnyErrorCode set_from_name(std::atomic<AnyErrorCode>& cell, std::string_view name);
    // The code of an error number's name; 1 for 0, unnamed numbers and numbers beyond the table.
    static AnyErrorCode from_errno(int errnum);
};

// errno number to AnyError code, one slot per platform errno (0 to 133), built once on first use.
struct ErrnoCodeTable {
    static constexpr int slots = 134;
    static AnyErrorCode get(int errnum) { return AnyError::from_errno(errnum); }
};

} // namespace kiv
