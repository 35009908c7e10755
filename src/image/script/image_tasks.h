#pragma once
// The jobs of Image's terminal methods: what a job reads, what it produces, and how its result
// becomes a script value. The job runs on the worker pool; everything here but the run itself
// happens on the script thread that made the call.

#include <cstdint>

#include "engine/generated/generated_class.h"
#include "image/script/image_record.h"

namespace JSC {
class JSGlobalObject;
class JSValue;
}

namespace kiv::image_script {

class ImageObject;

// The mode a terminal method takes from the record: encode with the chosen format's options (the
// value being `progressive`), or with the defaults when no format was chosen.
image::ImageJobMode mode_of(const ImageRecord& record);

// Builds the job and queues it: a promise, already rejected when the input is a script buffer
// that was detached; empty with an exception thrown.
HostCallResult schedule_job(JSC::JSGlobalObject* global, ImageObject& image, EncodedJSValue self, OutputKind kind, image::ImageJobMode mode,
    const image::EncodeOptions& encode, EncodedJSValue destination);

// `metadata()`: bytes in memory are read here, header only, without a job.
HostCallResult metadata_of(JSC::JSGlobalObject* global, ImageObject& image, EncodedJSValue self);

// An Image as a Request or Response body: the whole job on this thread; a Blob of the output,
// empty with an exception thrown.
EncodedJSValue encode_for_body(JSC::JSGlobalObject* global, ImageObject& image, EncodedJSValue self);

}  // namespace kiv::image_script
