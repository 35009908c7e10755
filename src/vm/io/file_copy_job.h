#pragma once
// The file-to-file copy job of Kiv.write (vm/io/file_copy_job.cpp), installed as web's copy
// starter. Engine-facing.

namespace kiv {

// Registers the starter; once, at start-up.
void install_file_copy_job();

}  // namespace kiv
