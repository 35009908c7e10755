#pragma once
// The native validators of internal:validators (built-in bindings 23 to 37): `validateObject`,
// `validateInteger`, `validateNumber`, `validateFiniteNumber`, `checkRangesOrGetDefault`,
// `validatePort`, `validateAbortSignal`, `validateArray`, `validateInt32`, `validateUint32`,
// `validateSignalName`, `validateEncoding`, `validatePlainFunction`, `validateBuffer` and
// `validateOneOf`. Each returns (undefined, or its documented value) or throws one Node-style error
// (ERR_INVALID_ARG_TYPE, ERR_OUT_OF_RANGE, ERR_INVALID_ARG_VALUE, ERR_UNKNOWN_SIGNAL,
// ERR_SOCKET_BAD_PORT); names are turned into text only when a message is built. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_validators {

// The validators are consecutive rows of the `@lazy` table, from `validate_object` on.
inline constexpr unsigned validator_count = 15;

// The creator of validator `index` (0 to validator_count - 1): a new function on every call.
using ValidatorCreator = JSC::JSValue (*)(Host::GlobalObject*);
ValidatorCreator validator_creator(unsigned index);

}  // namespace kiv::node_validators
