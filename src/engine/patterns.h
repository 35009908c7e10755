#pragma once
// Compiled regular expressions without a script RegExp (name and path filters of the command line,
// the test runner and executable builds), and the primitive inside a wrapper object.

#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace JSC::Yarr {
class RegularExpression;
}

namespace kiv {

using RegularExpressionHandle = JSC::Yarr::RegularExpression;

// Never null: a pattern that does not compile gives a handle that is not valid.
RegularExpressionHandle* RegularExpression__create(const KivString* pattern, uint16_t flags);
bool RegularExpression__isValid(const RegularExpressionHandle* handle);
// Index of the first match from the start of the subject, or -1.
int32_t RegularExpression__match(const RegularExpressionHandle* handle, const KivString* subject);
void RegularExpression__destroy(RegularExpressionHandle* handle);

// The primitive inside a Number, String, Boolean or BigInt wrapper (recognised by class, not by
// prototype); any other value unchanged.
EncodedJSValue JSValue__primitiveOfWrapper(JSC::JSGlobalObject* global, EncodedJSValue value);

}  // namespace kiv
