''')
sub('''  console.log("tls", reply);
''','''  console.log("tls", reply);
  const { cc } = require("kiv:ffi");
  const compiled = cc({ source: "compiled.c", symbols: { to_unsigned: { args: ["f64"], returns: "u64" }, total: { returns: "i32" } } });
  console.log("cc", compiled.symbols.to_unsigned(1e19), compiled.symbols.total());
''')
sub('''tls true HTTP/1.0 200 ok"''','''tls true HTTP/1.0 200 ok
cc 10000000000000000000n 7"''')
sub('''HOME="$scratch/home" timeout''','''HOME="$scratch/home" TMPDIR="$scratch/tmp" timeout''')
sub('''# a loopback port, hashing, Web Crypto, gzip, brotli and zstd, Kiv.Archive, and a Node-API addon
# that links the system's OpenSSL beside the executable's BoringSSL, both answering in one process.''','''# a loopback port, hashing, Web Crypto, gzip, brotli and zstd, Kiv.Archive, a Node-API addon that
# links the system's OpenSSL beside the executable's BoringSSL, both answering in one process, and
# C compiled in memory by kiv:ffi's cc with the tcc package's folder hidden as well.''')
open(p,'w').write(s)
