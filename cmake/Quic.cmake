# QUIC (ngtcp2 with its BoringSSL crypto back end) and HTTP/3 (nghttp3), built by scripts/build-quic
# from Debian's source packages as static position-independent archives and linked into the
# executable like BoringSSL. The folder also holds ngtcp2's example client, the HTTP/3 tests' peer,
# and its example server, the benches' reference.
set(KIV_QUIC_DIR "" CACHE PATH "QUIC library directory made by scripts/build-quic (include/, lib/, bin/)")
if(NOT KIV_QUIC_DIR OR NOT EXISTS "${KIV_QUIC_DIR}/complete")
  message(FATAL_ERROR "KIV_QUIC_DIR must name a finished scripts/build-quic directory (run scripts/setup)")
endif()
set(KIV_QUIC_HEADERS ${KIV_QUIC_DIR}/include)
set(KIV_QUIC_EXAMPLE_CLIENT ${KIV_QUIC_DIR}/bin/quic-example-client)
set(KIV_QUIC_EXAMPLE_SERVER ${KIV_QUIC_DIR}/bin/quic-example-server)
# The headers, for the targets that include io/quic or proto/http3 (linked privately, so the
# include path reaches no other target).
add_library(kiv_quic_headers INTERFACE)
target_include_directories(kiv_quic_headers SYSTEM INTERFACE ${KIV_QUIC_HEADERS})
add_library(kiv_ngtcp2 STATIC IMPORTED)
set_target_properties(kiv_ngtcp2 PROPERTIES IMPORTED_LOCATION ${KIV_QUIC_DIR}/lib/libngtcp2_static.a)
add_library(kiv_ngtcp2_crypto STATIC IMPORTED)
set_target_properties(kiv_ngtcp2_crypto PROPERTIES IMPORTED_LOCATION ${KIV_QUIC_DIR}/lib/libngtcp2_crypto_boringssl_static.a
  INTERFACE_LINK_LIBRARIES "kiv_ngtcp2;kiv_boringssl_ssl")
add_library(kiv_nghttp3 STATIC IMPORTED)
set_target_properties(kiv_nghttp3 PROPERTIES IMPORTED_LOCATION ${KIV_QUIC_DIR}/lib/libnghttp3.a)
