# The zlib and brotli node builds, compiled from the sources scripts/fetch-compression unpacks, so
# that compressed bytes equal node's at every level (Debian's zlib 1.2.13 and brotli 1.0.9 choose
# other matches). kiv_zlib is Chromium's fork under zlib's own names: its Cr_z_ renaming is a set of
# macros that would also rename our members called compress or deflate. The executable links no
# other zlib and exports none of these symbols (both libraries are built hidden), so a library
# opened at run time that needs the system's libz (libarchive) binds to that one, not to ours.
set(KIV_COMPRESSION_DIR "" CACHE PATH "Directory made by scripts/fetch-compression (zlib/ and brotli/)")
if(NOT KIV_COMPRESSION_DIR OR NOT EXISTS "${KIV_COMPRESSION_DIR}/complete")
  message(FATAL_ERROR "KIV_COMPRESSION_DIR must name a finished scripts/fetch-compression directory (run scripts/setup)")
endif()

set(zlib_dir ${KIV_COMPRESSION_DIR}/zlib)
set(brotli_dir ${KIV_COMPRESSION_DIR}/brotli)
# Callers see copies of the public headers at a path of the build tree: a new source folder then
# changes the flags of only these libraries' own files, not of every file that includes zlib.h.
set(kiv_compression_headers ${CMAKE_BINARY_DIR}/compression-headers)
file(REMOVE_RECURSE ${kiv_compression_headers})
file(COPY ${zlib_dir}/zlib.h ${zlib_dir}/zconf.h ${zlib_dir}/chromeconf.h DESTINATION ${kiv_compression_headers})
file(COPY ${brotli_dir}/c/include/brotli DESTINATION ${kiv_compression_headers})
set(zlib_sources adler32.c compress.c cpu_features.c crc32.c deflate.c gzclose.c gzlib.c gzread.c
  gzwrite.c infback.c inffast.c inftrees.c trees.c uncompr.c zutil.c)
list(TRANSFORM zlib_sources PREPEND ${zlib_dir}/)
add_library(kiv_zlib STATIC ${zlib_sources})
target_include_directories(kiv_zlib SYSTEM PUBLIC ${kiv_compression_headers})
target_include_directories(kiv_zlib PRIVATE ${zlib_dir})
target_compile_definitions(kiv_zlib PUBLIC CHROMIUM_ZLIB_NO_CHROMECONF)
target_compile_definitions(kiv_zlib PRIVATE ZLIB_IMPLEMENTATION HAVE_HIDDEN)
target_compile_options(kiv_zlib PRIVATE -O3 -fvisibility=hidden -w)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  # node's x64 build: SIMD checksums, chunked inflate copies and hash sliding, each instruction set
  # only in its own files and chosen at run time by cpu_features.c.
  target_sources(kiv_zlib PRIVATE ${zlib_dir}/adler32_simd.c ${zlib_dir}/crc32_simd.c
    ${zlib_dir}/crc_folding.c ${zlib_dir}/contrib/optimizations/inffast_chunk.c
    ${zlib_dir}/contrib/optimizations/inflate.c)
  target_compile_definitions(kiv_zlib PRIVATE ADLER32_SIMD_SSSE3 INFLATE_CHUNK_SIMD_SSE2
    INFLATE_CHUNK_READ_64LE CRC32_SIMD_SSE42_PCLMUL DEFLATE_SLIDE_HASH_SSE2 X86_NOT_WINDOWS)
  set_source_files_properties(${zlib_dir}/adler32_simd.c PROPERTIES COMPILE_OPTIONS "-mssse3")
  set_source_files_properties(${zlib_dir}/crc32_simd.c ${zlib_dir}/crc_folding.c
    PROPERTIES COMPILE_OPTIONS "-msse4.2;-mpclmul")
else()
  target_sources(kiv_zlib PRIVATE ${zlib_dir}/inflate.c)
  target_compile_definitions(kiv_zlib PRIVATE CPU_NO_SIMD)
endif()
target_link_libraries(kiv_zlib PRIVATE Threads::Threads)

file(GLOB brotli_sources ${brotli_dir}/c/common/*.c ${brotli_dir}/c/dec/*.c ${brotli_dir}/c/enc/*.c)
add_library(kiv_brotli STATIC ${brotli_sources})
target_include_directories(kiv_brotli SYSTEM PUBLIC ${kiv_compression_headers})
target_include_directories(kiv_brotli PRIVATE ${brotli_dir}/c/include)
target_compile_definitions(kiv_brotli PRIVATE OS_LINUX BROTLI_HAVE_LOG2=1)
target_compile_options(kiv_brotli PRIVATE -O2 -fvisibility=hidden -w)
target_link_libraries(kiv_brotli PRIVATE m)
