#pragma once
// Program-wide error codes: 16-bit numbers that stand for error names. 0 is no error; 1 to 45 are
// fixed and the same in every run; any other name is registered on first use and gets the next free
// code from 46. Run-time codes differ between runs, so they are never stored or sent anywhere.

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
    static constexpr AnyErrorCode first_registered_code = 46;

    // The name of a code: the fixed name, the registered name, or "Unexpected" for a code that was
    // never handed out (and for 0, which has no name).
    static std::string_view name(AnyErrorCode code);
    // The code of a name, registering it on first use. Only a reference to the bytes is kept, so the
    // name must live for the whole process (a literal of the program text).
    static AnyErrorCode from_name(std::string_view name);
    // As from_name, caching the code in the caller's cell so that later uses only read the cell.
    static AnyErrorCode set_from_name(std::atomic<AnyErrorCode>& cell, std::string_view name);
    // The slow path of from_name: search again under the exclusive lock, then append.
    static AnyErrorCode intern(std::string_view name);
    // The code of an errno's symbolic name through `ErrnoCodeTable`; 1 for 0, negative numbers,
    // numbers without a name and numbers beyond the table.
    static AnyErrorCode from_errno(int errnum);
    // How many names were registered at run time so far.
    static size_t registered_count();
};

// errno number to AnyError code, one slot per Linux errno (0 to 133), built once on first use.
struct ErrnoCodeTable {
    static constexpr int slots = 134;
    // Builds the table (first caller only; others wait) and returns its slots.
    static const AnyErrorCode* init();
    static AnyErrorCode get(int errnum) { return AnyError::from_errno(errnum); }
};

} // namespace kiv
