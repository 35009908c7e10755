# mimalloc built by scripts/build-mimalloc from Debian's source with Debian's options, as one object
# in a static archive. That object also defines malloc, free, operator new and the rest, so the
# executable serves every allocation of the process (glibc's and an addon's too) from mimalloc, as
# the shared libmimalloc did, without a shared library to find at run time.
set(KIV_MIMALLOC_DIR "" CACHE PATH "mimalloc directory made by scripts/build-mimalloc (include/ and lib/)")
if(NOT KIV_MIMALLOC_DIR OR NOT EXISTS "${KIV_MIMALLOC_DIR}/complete"
   OR NOT EXISTS "${KIV_MIMALLOC_DIR}/lib/libmimalloc.a")
  message(FATAL_ERROR "KIV_MIMALLOC_DIR must name a finished scripts/build-mimalloc directory (run scripts/setup)")
endif()
add_library(mimalloc STATIC IMPORTED)
set_target_properties(mimalloc PROPERTIES IMPORTED_LOCATION ${KIV_MIMALLOC_DIR}/lib/libmimalloc.a
  INTERFACE_INCLUDE_DIRECTORIES ${KIV_MIMALLOC_DIR}/include INTERFACE_LINK_LIBRARIES Threads::Threads)
