# kiv:ffi against the system's libc, libm, libz and libsqlite3 (system_libraries.js): every line
# is what those libraries give for the calls.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
export FFI_TEST_VALUE=abc/def
unset FFI_TEST_UNSET
check 0 'strlen 5n abs 42 7 labs 1099511627776n
getpid true true number strlen (libc.so.6)
getenv true abc/def 7 number []
qsort -100 -7 0 3 8 19 42 false true
closed null 1
gmtime_r true 1971 1 5
snprintf 6 n=1234 n=1234
libm 1 -1 1024 6.25 1.4142135381698608
libz 222957957 1013n true
sqlite version true
open 0 true
exec 0
select 0 [{"a":"2","b":"two"},{"a":"1","b":"one"}]
bad sql 1 no such table: nowhere
close 0
file URLs 3 abs (libc.so.6)
types 1 12 17 undefined 20 8 so' "$KIV_TEST_DIR/system_libraries.js"
exit $((failures > 0))
