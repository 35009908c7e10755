#pragma once
// Kiv.deflateSync, Kiv.gzipSync, Kiv.inflateSync and Kiv.gunzipSync (whole buffers through zlib or
// libdeflate, on the calling thread) and Kiv.zstdCompress and Kiv.zstdDecompress (promises; the work
// runs on the worker pool).

#include "engine/generated/generated_class.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
}  // namespace JSC

namespace kiv::node_zlib {
// node:zlib's one-shot decompression with default options through libdeflate (brotli through its
// decoder, into one output):
// (input, mode) gives the Buffer, or undefined when the input is left to the zlib stream (anything
// libdeflate cannot decode exactly as zlib would, errors included).
HostCallResult decompress_whole_sync(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
// (input, mode, callback): the same on the worker pool; false when not started, else true and
// later callback(Buffer or undefined).
HostCallResult decompress_whole_async(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

// node:zlib's deflateSync, gzipSync and deflateRawSync (and deflate, gzip and deflateRaw) with no
// option but a level other than 0:
// (input, mode, level) gives the Buffer, or undefined when the input is left to the zlib stream.
HostCallResult compress_whole_sync(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
// (input, mode, level, callback): the same on the worker pool; false when not started, else true
// and later callback(Buffer or undefined).
HostCallResult compress_whole_async(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

// Puts the six functions into the Kiv namespace's table (start-up, before the first VM).
void register_kiv_compression();
}  // namespace kiv::node_zlib
