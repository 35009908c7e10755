# process.kill's signal argument converted as node converts it: the integer conversion first (a
# Symbol or BigInt signal throws its TypeError, an object's valueOf runs), then any truthy value that
# is not that integer is a name by its string form (a String object, an object's toString).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# No process has this pid: a known signal gets ESRCH, an unknown one is refused before kill(2).
printf '%s\n' 'const missing = 2147483647;
const show = (f) => { try { console.log(f()); } catch (e) { console.log(e.name, e.code); } };
let calls = 0;
show(() => process.kill(missing, new String("SIGUSR2")));
show(() => process.kill(missing, { toString: () => "SIGHUP" }));
show(() => process.kill(missing, { valueOf: () => { calls++; return 15; }, toString: () => "SIGFOO" }));
console.log("valueOf calls:", calls);
show(() => process.kill(missing, Symbol("s")));
show(() => process.kill(missing, 10n));
show(() => process.kill(missing, "SIGFOO"));
show(() => process.kill(missing, 0));' >signals.js
check_run conversions 0 "Error ESRCH
Error ESRCH
TypeError ERR_UNKNOWN_SIGNAL
valueOf calls: 1
TypeError undefined
TypeError undefined
TypeError ERR_UNKNOWN_SIGNAL
Error ESRCH" "" signals.js

exit $((failures > 0))
