#pragma once
// The Web stream classes as globals (`ReadableStream`, `WritableStream`, `TransformStream`, their
// readers and controllers, the queuing strategies, the text and the compression streams): each is the
// class of the same name that node:stream/web exports, made when the global is first read. Lazy
// values web_stream_classes, compression_stream_class and decompression_stream_class. Engine-facing.

namespace kiv::builtins {

// Start-up registration; call before the first global object is made.
void register_web_stream_globals();

}  // namespace kiv::builtins
