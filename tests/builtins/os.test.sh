# node:os: node's export list and shapes, the functions that are also their own primitive value,
# the grouped constants, and the argument and system errors of the priority functions.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > shape.cjs <<'EOF2'
const os = require("os");
console.log(Object.keys(os).sort().join(","));
console.log(`${os.hostname}` === os.hostname(), `${os.homedir}` === os.homedir(), os.EOL === "\n", os.devNull, os.type(), os.machine(), os.endianness());
const cpus = os.cpus();
console.log(cpus.length > 0, Object.keys(cpus[0]).join(","), Object.keys(cpus[0].times).join(","), typeof cpus[0].speed);
console.log(os.totalmem() >= os.freemem(), os.freemem() > 0, os.loadavg().length, os.uptime() > 0, os.availableParallelism() >= 1);
const user = os.userInfo();
console.log(Object.keys(user).join(","), typeof user.uid === "number" && user.homedir.length > 0, typeof os.release(), typeof os.version());
const lo = os.networkInterfaces().lo.find((a) => a.family === "IPv4");
console.log(Object.keys(lo).join(","), lo.address, lo.cidr, lo.internal, lo.mac);
console.log(Object.keys(os.constants).join(","), os.constants.signals.SIGINT, os.constants.signals.SIGPWR, os.constants.errno.ENOENT,
  os.constants.priority.PRIORITY_HIGHEST, os.constants.dlopen.RTLD_NOW, Object.isFrozen(os.constants.signals),
  Object.getOwnPropertyDescriptor(os.constants.signals, "SIGINT").writable);
console.log(os.getPriority() === os.getPriority(0), os.getPriority(undefined) === os.getPriority(process.pid));
const errnoNames = Object.keys(os.constants.errno);
const at = errnoNames.indexOf("ENOTSUP");
console.log(os.hostname.name, os.uptime.name, os.availableParallelism.name, os.release.name, errnoNames.slice(at - 1, at + 2).join());
os.setPriority(19);
console.log(os.getPriority());
EOF2
check_run shape 0 "EOL,arch,availableParallelism,constants,cpus,devNull,endianness,freemem,getPriority,homedir,hostname,loadavg,machine,networkInterfaces,platform,release,setPriority,tmpdir,totalmem,type,uptime,userInfo,version
true true true /dev/null Linux x86_64 LE
true model,speed,times user,nice,sys,idle,irq number
true true 3 true true
uid,gid,username,homedir,shell true string string
address,netmask,family,mac,internal,cidr 127.0.0.1 127.0.0.1/8 true 00:00:00:00:00:00
UV_UDP_REUSEADDR,dlopen,errno,signals,priority 2 30 2 -20 2 false false
true true
wrappedFn wrappedFn getAvailableParallelism getOSRelease ENOTSOCK,ENOTSUP,ENOTTY
19" "" shape.cjs

cat > errors.cjs <<'EOF2'
const os = require("os");
const calls = [() => os.getPriority("1"), () => os.getPriority(null), () => os.getPriority(1.5), () => os.getPriority(2 ** 31),
  () => os.setPriority(0, 20), () => os.setPriority(-21), () => os.setPriority(undefined, 5), () => os.setPriority(-1, 0),
  () => os.getPriority(2 ** 30), () => os.userInfo("x")];
for (const call of calls) {
  try { call(); console.log("no error"); } catch (e) { console.log(e.code, e.message, e.syscall || "", e.info ? e.info.code : ""); }
}
EOF2
check_run errors 0 "ERR_INVALID_ARG_TYPE The \"pid\" argument must be of type number. Received type string ('1')  
ERR_INVALID_ARG_TYPE The \"pid\" argument must be of type number. Received null  
ERR_OUT_OF_RANGE The value of \"pid\" is out of range. It must be an integer. Received 1.5  
ERR_OUT_OF_RANGE The value of \"pid\" is out of range. It must be >= -2147483648 and <= 2147483647. Received 2147483648  
ERR_OUT_OF_RANGE The value of \"priority\" is out of range. It must be >= -20 and <= 19. Received 20  
ERR_OUT_OF_RANGE The value of \"priority\" is out of range. It must be >= -20 and <= 19. Received -21  
ERR_INVALID_ARG_TYPE The \"pid\" argument must be of type number. Received undefined  
ERR_SYSTEM_ERROR A system error occurred: uv_os_setpriority returned ESRCH (no such process) uv_os_setpriority ESRCH
ERR_SYSTEM_ERROR A system error occurred: uv_os_getpriority returned ESRCH (no such process) uv_os_getpriority ESRCH
undefined Type error  " "" errors.cjs
exit $((failures > 0))
