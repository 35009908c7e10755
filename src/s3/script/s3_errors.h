#pragma once
// Error objects named "S3Error" for the S3 client's failures: the service's error code and the
// object path as properties, on a prototype of their own shared per global object. The script side of the client.

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

// An Empty field is absent.
struct S3ErrorRecord {
    KivString code;
    KivString message;
    KivString path;
};

// Never the empty value. "code" is neither enumerable nor deletable, "path" is enumerable and not
// deletable, "name" is "S3Error" (not enumerable). A field whose conversion fails is left out.
EncodedJSValue S3Error__toErrorInstance(const S3ErrorRecord* record, JSC::JSGlobalObject* global);

}  // namespace kiv
