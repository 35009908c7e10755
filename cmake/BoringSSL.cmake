# BoringSSL built by scripts/build-boringssl (with its assembly). Its headers live apart from
# OpenSSL's, so only the areas that call it see them; its libraries are opened on first use by full
# path (not linked), so start-up does not load them and nothing clashes with another OpenSSL.
set(KIV_BORINGSSL_DIR "" CACHE PATH "BoringSSL directory made by scripts/build-boringssl (include/ and lib/)")
if(NOT KIV_BORINGSSL_DIR OR NOT EXISTS "${KIV_BORINGSSL_DIR}/complete")
  message(FATAL_ERROR "KIV_BORINGSSL_DIR must name a finished scripts/build-boringssl directory (run scripts/setup)")
endif()
set(KIV_BORINGSSL_HEADERS ${KIV_BORINGSSL_DIR}/include)
set(KIV_BORINGSSL_LIBCRYPTO ${KIV_BORINGSSL_DIR}/lib/libcrypto.so)
set(KIV_BORINGSSL_LIBSSL ${KIV_BORINGSSL_DIR}/lib/libssl.so)
