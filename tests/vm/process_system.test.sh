# The process members that reach the system: cpuUsage, resourceUsage, the memory limits, _kill,
# _rawDebug, abort's shape, the deprecated assert, and the credential setters with node's
# argument checks, unknown names and EPERM (run as nobody when we are root and setpriv exists).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > members.cjs <<'EOF'
const c = process.cpuUsage();
console.log(typeof c.user, typeof c.system, Object.keys(process.resourceUsage()).join());
console.log(process.constrainedMemory() > 0, process.availableMemory() > 0);
for (const bad of [{ user: -1, system: 0 }, { user: "a", system: 0 }, { user: 1, system: null }, 5]) {
  try { process.cpuUsage(bad); } catch (e) { console.log(e.code, e.name, e.message); }
}
const d = process.cpuUsage(c);
console.log(d.user >= 0, d.system >= 0);
try { process.assert(0); } catch (e) { console.log(e.code, e.message); }
try { process.assert(false, "custom"); } catch (e) { console.log(e.code, e.message); }
console.log(process.assert(1), process.abort.prototype, process.abort.length);
try { new process.abort(); } catch (e) { console.log(e.name); }
console.log(process._kill(process.pid, 0), process._kill(2147483647, 0));
process._rawDebug("raw", 1);
EOF
check_run members 0 "number number userCPUTime,systemCPUTime,maxRSS,sharedMemorySize,unsharedDataSize,unsharedStackSize,minorPageFault,majorPageFault,swappedOut,fsRead,fsWrite,ipcSent,ipcReceived,signalsCount,voluntaryContextSwitches,involuntaryContextSwitches
true true
ERR_INVALID_ARG_VALUE RangeError The property 'prevValue.user' is invalid. Received -1
ERR_INVALID_ARG_TYPE TypeError The \"prevValue.user\" property must be of type number. Received type string ('a')
ERR_INVALID_ARG_TYPE TypeError The \"prevValue.system\" property must be of type number. Received null
ERR_INVALID_ARG_TYPE TypeError The \"prevValue\" argument must be of type object. Received type number (5)
true true
ERR_ASSERTION assertion error
ERR_ASSERTION custom
undefined undefined 0
TypeError
0 -3" "[DEP0100] DeprecationWarning: process.assert() is deprecated." members.cjs
grep -qx "raw 1" members.err || { echo "_rawDebug did not write its line: $(cat members.err)"; failures=$((failures + 1)); }

cat > ids.cjs <<'EOF'
for (const f of ["setuid", "setgid", "seteuid", "setegid"]) {
  try { process[f](0); } catch (e) { console.log(f, JSON.stringify(e), e.message); }
}
try { process.setgroups([0]); } catch (e) { console.log("setgroups", JSON.stringify(e), e.message); }
for (const [name, call] of [
  ["unknown group", () => process.setgid("nosuchgroupxx")],
  ["unknown in list", () => process.setgroups([1, "nosuchgroupxx"])],
  ["object id", () => process.setuid({})],
  ["negative id", () => process.setuid(-1)],
  ["fraction", () => process.setuid(1.5)],
  ["not a list", () => process.setgroups("x")],
  ["object in list", () => process.setgroups([{}])],
]) {
  try { call(); console.log(name, "no error"); } catch (e) { console.log(name, e.code, e.message); }
}
EOF
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$work" && chmod 644 ids.cjs
  out=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$KIV" ids.cjs 2>&1)
  want='setuid {"errno":1,"code":"EPERM","syscall":"setuid"} EPERM, Operation not permitted
setgid {"errno":1,"code":"EPERM","syscall":"setgid"} EPERM, Operation not permitted
seteuid {"errno":1,"code":"EPERM","syscall":"seteuid"} EPERM, Operation not permitted
setegid {"errno":1,"code":"EPERM","syscall":"setegid"} EPERM, Operation not permitted
setgroups {"errno":1,"code":"EPERM","syscall":"setgroups"} EPERM, Operation not permitted
unknown group ERR_UNKNOWN_CREDENTIAL Group identifier does not exist: nosuchgroupxx
unknown in list ERR_UNKNOWN_CREDENTIAL Group identifier does not exist: nosuchgroupxx
object id ERR_INVALID_ARG_TYPE The "id" argument must be one of type number or string. Received an instance of Object
negative id ERR_OUT_OF_RANGE The value of "id" is out of range. It must be >= 0 && <= 4294967295. Received -1
fraction ERR_OUT_OF_RANGE The value of "id" is out of range. It must be an integer. Received 1.5
not a list ERR_INVALID_ARG_TYPE The "groups" argument must be an instance of Array. Received type string ('"'"'x'"'"')
object in list ERR_INVALID_ARG_TYPE The "groups[0]" argument must be one of type number or string. Received an instance of Object'
  if [ "$out" != "$want" ]; then
    printf 'credential setters as nobody:\n--- got:\n%s\n--- wanted:\n%s\n' "$out" "$want"
    failures=$((failures + 1))
  fi
else
  echo "not root or no setpriv: the credential setters are not checked"
fi

# process.chdir down a tree deeper than a path can name: each step costs the same, however deep
# (reading the directory being left walks the whole tree up once it is too deep for getcwd).
cat > deep_chdir.cjs <<'EOF'
const fs = require("fs");
fs.mkdirSync("deep");
process.chdir("deep");
const block = () => {
  const start = process.cpuUsage();
  for (let i = 0; i < 300; i++) { fs.mkdirSync("d"); process.chdir("d"); }
  const used = process.cpuUsage(start);
  return used.user + used.system;
};
const first = block();
for (let i = 0; i < 6; i++) block();
const last = block();
let cwd;
try { cwd = process.cwd(); } catch (e) { cwd = e.code; }
console.log(last < Math.max(first, 20000) * 8 ? "flat" : `grows: ${first} -> ${last} us`, cwd);
EOF
check_run deep_chdir 0 "flat ERANGE" "" deep_chdir.cjs

exit $((failures > 0))
