# BoringSSL built by scripts/build-boringssl (with its assembly) as static archives whose global
# names all carry a prefix (its opensslconf.h defines BORINGSSL_PREFIX, so code compiled against
# these headers calls the prefixed names). Linked into the executable: no library is looked for at
# run time, and an addon with its own OpenSSL neither binds to these functions nor these to its.
# Its headers live apart from OpenSSL's, so only the areas that call it see them.
set(KIV_BORINGSSL_DIR "" CACHE PATH "BoringSSL directory made by scripts/build-boringssl (include/ and lib/)")
if(NOT KIV_BORINGSSL_DIR OR NOT EXISTS "${KIV_BORINGSSL_DIR}/complete"
   OR NOT EXISTS "${KIV_BORINGSSL_DIR}/lib/libcrypto.a")
  message(FATAL_ERROR "KIV_BORINGSSL_DIR must name a finished scripts/build-boringssl directory (run scripts/setup)")
endif()
set(KIV_BORINGSSL_HEADERS ${KIV_BORINGSSL_DIR}/include)
add_library(kiv_boringssl_crypto STATIC IMPORTED)
set_target_properties(kiv_boringssl_crypto PROPERTIES IMPORTED_LOCATION ${KIV_BORINGSSL_DIR}/lib/libcrypto.a
  INTERFACE_LINK_LIBRARIES Threads::Threads)
add_library(kiv_boringssl_ssl STATIC IMPORTED)
set_target_properties(kiv_boringssl_ssl PROPERTIES IMPORTED_LOCATION ${KIV_BORINGSSL_DIR}/lib/libssl.a
  INTERFACE_LINK_LIBRARIES kiv_boringssl_crypto)
