#pragma once
// FileSink (vm/io/file_sink.cpp): the writer of a file Blob, over the loop's pipe writer. Installs
// itself as web's file sink factory (Blob.writer()). Engine-facing.

#include <cstdint>

namespace kiv {

// The sinks alive in the process.
uint64_t live_file_sink_count();

// Registers the class and the factory; once, at start-up.
void install_file_sink();

}  // namespace kiv
