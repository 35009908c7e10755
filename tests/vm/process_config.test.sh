# process.config, process.features and process.umask: the shapes Node's own test helpers read at
# load, umask's argument forms and errors, and the refusal to set the process-wide mask in a worker.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > config.cjs <<'EOF2'
const { config, features } = process;
console.log(Object.keys(config).join(), typeof config.variables.v8_enable_i18n_support, config.target_defaults.default_configuration);
console.log(Object.isFrozen(config), Object.isFrozen(config.variables), Object.isFrozen(config.target_defaults.cflags));
const described = Object.getOwnPropertyDescriptor(process, "config");
console.log(described.writable, described.enumerable, described.configurable);
console.log(typeof features.inspector, features.debug, features.tls);
EOF2
check_run config 0 "target_defaults,variables number Release
true true true
false true true
boolean false true" "" config.cjs

cat > umask.cjs <<'EOF2'
const first = process.umask(0o022);
console.log(process.umask(), process.umask("0777"), process.umask(0o1777), process.umask());
for (const mask of ["8", "", "abc", -1, 2 ** 32, "7777777777777", 1.5, {}, null]) {
  try { console.log(process.umask(mask)); } catch (e) { console.log(e.code, e.message); }
}
process.umask(first);
EOF2
check_run umask 0 "18 18 511 511
ERR_INVALID_ARG_VALUE The argument 'mask' must be a 32-bit unsigned integer or an octal string. Received '8'
ERR_INVALID_ARG_VALUE The argument 'mask' must be a 32-bit unsigned integer or an octal string. Received ''
ERR_INVALID_ARG_VALUE The argument 'mask' must be a 32-bit unsigned integer or an octal string. Received 'abc'
ERR_OUT_OF_RANGE The value of \"mask\" is out of range. It must be >= 0 && <= 4294967295. Received -1
ERR_OUT_OF_RANGE The value of \"mask\" is out of range. It must be >= 0 && <= 4294967295. Received 4294967296
ERR_OUT_OF_RANGE The value of \"mask\" is out of range. It must be >= 0 && <= 4294967295. Received 549_755_813_887
ERR_OUT_OF_RANGE The value of \"mask\" is out of range. It must be an integer. Received 1.5
ERR_INVALID_ARG_TYPE The \"mask\" argument must be of type number. Received an instance of Object
ERR_INVALID_ARG_TYPE The \"mask\" argument must be of type number. Received undefined" "" umask.cjs

cat > umask_worker.js <<'EOF2'
try { process.umask(0); } catch (e) { console.log(e.code, e.message); }
console.log(typeof process.umask());
EOF2
cat > umask_parent.cjs <<'EOF2'
new Worker("./umask_worker.js");
EOF2
check_run umask_worker 0 "ERR_WORKER_UNSUPPORTED_OPERATION Setting process.umask() is not supported in workers
number" "" umask_parent.cjs
exit $((failures > 0))
