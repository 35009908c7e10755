# process.binding: the uv error table (libuv's numbering of this system's errors, errname's
# answers for codes, non-codes and non-integers, getErrorMap), the buffer and fs objects (their
# constants and typed arrays, functions that name themselves when called), natives, util (util.types'
# own functions), the same object on every request, tty_wrap's checks, the constants trees, and the error for a name without a binding.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > bindings.js <<'EOF2'
const log = (...a) => console.log(a.map((x) => typeof x === "string" ? x : JSON.stringify(x) ?? String(x)).join(" "));
const attempt = (f) => { try { return f(); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
const u = process.binding("uv");
const k = Object.keys(u);
log(k.length, k.slice(0, 3), k.slice(-3), u.UV_ENOENT, u.UV_EOF, u.UV_EAI_NONAME, u.UV_ETIMEDOUT, u.UV_ECANCELED, u.UV_EAGAIN, u.UV_EUNATCH, u.UV_EFTYPE);
log(u.errname(-13), u.errname(-13.0), u.errname(-13.5), u.errname("x"), u.errname(), u.errname(2 ** 31), u.errname(-3012), u.errname(13), u.errname(-4095));
const m = u.getErrorMap();
log(m.size, m.get(-2), [...m.keys()][0], [...m.keys()].at(-1), m !== u.getErrorMap(), process.binding("uv") === u);
const b = process.binding("buffer");
log(b.kMaxLength, b.kStringMaxLength, Object.keys(b).length, Object.getPrototypeOf(b), attempt(() => b.swap64()), b.swap16.length, process.binding("buffer") === b);
const f = process.binding("fs");
log(f.kFsStatsFieldsNumber, f.statValues.length, f.statValues === f.statValues, f.bigintStatFsValues.constructor.name, attempt(() => f.open()), attempt(() => { const o = f.readFileUtf8; return o(); }), Object.keys(f).length);
const n = process.binding("natives");
log(n.fs, n.configs, "configs" in n, n.nope, Object.keys(n).length, Object.getPrototypeOf(n));
log(attempt(() => process.binding("nope")), process.binding("http_parser").HTTPParser === process.binding("http_parser").HTTPParser);
// util: util.types' own functions, in a worker its own.
const ub = process.binding("util"), types = require("util").types;
log(Object.keys(ub).length, Object.keys(ub).every((k) => ub[k] === types[k]), ub.isMap(new Map()));
const { Worker } = require("worker_threads");
new Worker("const t = require('util').types, b = process.binding('util'); console.log('worker', b.isDate === t.isDate, b.isSet(new Set()))", { eval: true });
EOF2
check_run bindings 0 '86 ["errname","UV_E2BIG","UV_EACCES"] ["UV_ENODATA","UV_EUNATCH","getErrorMap"] -2 -4095 -3008 -110 -125 -11 -49 -4028
EACCES EACCES Unknown system error Unknown system error Unknown system error Unknown system error Unknown system error: -3012 Unknown system error: 13 EOF
84 ["ENOENT","no such file or directory"] -7 -49 true true
4294967296 2147483647 34 null Error undefined: process.binding('\''buffer'\'').swap64 is not implemented in Kiv. If that breaks something, please file an issue and include a reproducible code sample. 1 true
18 36 true BigInt64Array Error undefined: process.binding('\''fs'\'').open is not implemented in Kiv. If that breaks something, please file an issue and include a reproducible code sample. Error undefined: process.binding('\''fs'\'').readFileUtf8 is not implemented in Kiv. If that breaks something, please file an issue and include a reproducible code sample. 49
/* [native code] */ undefined true undefined 140 null
Error undefined: process.binding('\''nope'\'') is not implemented in Kiv. If that breaks something, please file an issue and include a reproducible code sample. true
16 true true
worker true true' "" bindings.js

# tty_wrap: isTTY, and the TTY class's argument, receiver and descriptor checks (on a file).
cat > tty.js <<'EOF2'
const attempt = (f) => { try { return f(); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
const fs = require("fs");
const t = process.binding("tty_wrap");
const { TTY, isTTY } = t;
const file = fs.openSync(process.argv[2], "w");
console.log(Object.keys(t), TTY.name, TTY.length, isTTY.name, isTTY(), isTTY(file), isTTY("x"), t !== process.binding("tty_wrap"));
console.log(attempt(() => TTY(0)), attempt(() => new TTY()), attempt(() => new TTY(-1)), attempt(() => new TTY(file)).replace(String(file), "N"));
console.log(attempt(() => TTY.prototype.setRawMode.call({}, 1)), attempt(() => TTY.prototype.getWindowSize.call({}, [0, 0])), attempt(() => TTY.prototype.setRawMode()));
console.log(Object.getOwnPropertyNames(TTY.prototype).sort(), Object.prototype.toString.call(TTY.prototype));
EOF2
check_kiv tty 0 '[ "isTTY" ] TTYWrap 1 isatty false false false true
TypeError undefined: TTYWrapConstructor cannot be called as a function TypeError undefined: Expected at least 1 argument TypeError undefined: fd must be a positive number TypeError undefined: fdN is not a tty
TypeError undefined: TTY.setRawMode expects a TTYWrapObject as this TypeError undefined: TTY.getWindowSize expects a TTYWrapObject as this TypeError undefined: setRawMode requires 1 argument (a number)
[ "constructor", "getWindowSize", "setRawMode" ] [object LibuvStreamWrap]' "" run tty.js "$work/plain-file"

# constants: the five trees with null prototypes, their sizes and a few values, the same numbers
# as os.constants, fs.constants and zlib.constants.
cat > constants.js <<'EOF2'
const c = process.binding("constants");
const log = (...a) => console.log(a.map((x) => typeof x === "string" ? x : JSON.stringify(x) ?? String(x)).join(" "));
log(Object.keys(c), Object.getPrototypeOf(c), Object.getPrototypeOf(c.os.errno), c.zlib === c.zlib, process.binding("constants") === c);
log(Object.keys(c.os), Object.keys(c.os.errno).length, Object.keys(c.os.signals).length, Object.keys(c.fs).length, Object.keys(c.crypto).length, Object.keys(c.zlib).length, Object.keys(c.trace).length);
log(c.os.errno.EAGAIN, c.os.errno.EWOULDBLOCK, c.os.errno.ENOTSUP, c.os.errno.EOPNOTSUPP, c.os.signals.SIGIOT, c.os.signals.SIGABRT, c.os.signals.SIGUSR1, c.os.dlopen, c.os.priority.PRIORITY_HIGHEST);
log(c.fs.O_CREAT, c.fs.O_DIRECTORY, c.fs.S_IFMT, c.fs.COPYFILE_FICLONE_FORCE, c.crypto.SSL_OP_NO_TLSv1_3, c.crypto.defaultCipherList === c.crypto.defaultCoreCipherList, c.crypto.defaultCipherList.length);
log(c.zlib.Z_MAX_CHUNK, c.zlib.ZSTD_e_end, Math.max(...Object.keys(c.zlib).filter((k) => k.startsWith("ZSTD_c_")).map((k) => c.zlib[k])), c.zlib.BROTLI_DECODER_ERROR_UNREACHABLE, c.trace.TRACE_EVENT_PHASE_BEGIN, c.trace.TRACE_EVENT_PHASE_LINK_IDS);
const z = require("zlib").constants;
const mism = Object.keys(z).filter((k) => k in c.zlib && z[k] !== c.zlib[k]);
log("zlib mismatches", mism);
const os = require("os").constants;
log("os errno mismatches", Object.keys(c.os.errno).filter((k) => os.errno[k] !== c.os.errno[k]), Object.keys(c.os.signals).filter((k) => os.signals[k] !== c.os.signals[k]));
const fsc = require("fs").constants;
log("fs mismatches", Object.keys(c.fs).filter((k) => k in fsc && fsc[k] !== c.fs[k]));
EOF2
check_run constants 0 '["os","fs","crypto","zlib","trace"] null null true true
["UV_UDP_REUSEADDR","dlopen","errno","signals","priority"] 79 30 56 72 170 26
11 11 95 95 6 6 10 {"RTLD_LAZY":1,"RTLD_NOW":2,"RTLD_GLOBAL":256,"RTLD_LOCAL":0} -20
64 65536 61440 4 536870912 true 416
null 2 402 -31 66 61
zlib mismatches []
os errno mismatches [] []
fs mismatches []' "" constants.js

# node:zlib publishes the binding's own zlib tree as zlib.constants (node: the same object, its
# properties read-only, the object itself not frozen), whichever of the two is reached first.
cat > zlib_first.js <<'EOF2'
const z = require("zlib").constants;
const c = process.binding("constants").zlib;
console.log(c === z, Object.isFrozen(c), require("zlib").Z_SYNC_FLUSH === c.Z_SYNC_FLUSH);
EOF2
cat > binding_first.js <<'EOF2'
const c = process.binding("constants").zlib;
const before = Object.isFrozen(c);
const z = require("zlib").constants;
c.Z_SYNC_FLUSH = 99;
console.log(before, c === z, Object.isFrozen(z), z.Z_SYNC_FLUSH, Object.keys(z).length);
EOF2
check_run zlib_constants_zlib_first 0 "true false true" "" zlib_first.js
check_run zlib_constants_binding_first 0 "false true false 2 170" "" binding_first.js

# The binding's zlib constants are read-only and permanent from the start, as node's: writes and
# deletes made before zlib loads change nothing (ignored in sloppy code, a TypeError in strict
# code), and zlib then works with its own values.
cat > written_first.js <<'EOF2'
const c = process.binding("constants").zlib;
c.Z_FINISH = 0; c.Z_SYNC_FLUSH = 4; c.DEFLATE = 2; delete c.INFLATE;
const strict = (() => { "use strict"; try { c.Z_NO_FLUSH = 9; return "written"; } catch (e) { return e.name; } })();
const d = Object.getOwnPropertyDescriptor(c, "Z_FINISH");
console.log(strict, d.writable, d.configurable, d.enumerable, Object.isFrozen(c));
const z = require("zlib");
console.log(z.constants.Z_FINISH, z.Z_FINISH, z.Z_SYNC_FLUSH, c.INFLATE, z.inflateSync(z.deflateSync("hello")).toString());
EOF2
check_run zlib_constants_written_first 0 "TypeError false false true false
4 4 2 2 hello" "" written_first.js

# Under --pending-deprecation process.binding() and uv's errname each warn once (DEP0111, DEP0119);
# without it neither does.
cat > pending.js <<'EOF2'
process.on("warning", (w) => console.log(w.name, w.code));
const uv = process.binding("uv");
process.binding("constants");
console.log(uv.errname(-2), uv.errname(-13));
EOF2
check_run pending_plain 0 "ENOENT EACCES" "" pending.js
check_kiv pending_flag 0 "ENOENT EACCES
DeprecationWarning DEP0111
DeprecationWarning DEP0119" "" --pending-deprecation pending.js

exit $((failures > 0))
