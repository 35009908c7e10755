#pragma once
// Kiv.deflateSync, Kiv.gzipSync, Kiv.inflateSync and Kiv.gunzipSync (whole buffers through zlib or
// libdeflate, on the calling thread) and Kiv.zstdCompress and Kiv.zstdDecompress (promises; the work
// runs on the worker pool).

namespace kiv::node_zlib {
// Puts the six functions into the Kiv namespace's table (start-up, before the first VM).
void register_kiv_compression();
}  // namespace kiv::node_zlib
