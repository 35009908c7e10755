# An error nothing handles ends the run at once, whatever timers, sockets or servers are left, as in
# node: printed, the 'exit' listeners run (not after a failure of the handling itself), exit code 1
# (7 when an 'uncaughtException' listener throws). Each row gives where the error is thrown and
# with which listeners; its exit code and standard output are kiv's, and node's when node is here.
# A run that went on would print "still running" from the guard timer.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=30

# row <name> <exit code> <exact stdout> <text standard error must contain> <source>
row() {
  local name=$1 code=$2 want=$3 err=$4 source=$5
  printf '%s\n%s\n' "process.on('exit', (c) => console.log('exit', c));
const guard = setTimeout(() => { console.log('still running'); process.exit(3); }, 5000);
const net = require('net');" "$source" >"$name.cjs"
  check_run "$name" "$code" "$want" "$err" "$name.cjs"
  command -v node >/dev/null || return 0
  local out status
  out=$(timeout "$check_timeout" node "$name.cjs" 2>/dev/null </dev/null)
  status=$?
  if [ "$status" -ne "$code" ] || [ "$out" != "$want" ]; then
    printf '%s: node gives exit %s and:\n%s\n' "$name" "$status" "$out"
    failures=$((failures + 1))
  fi
}

server="const server = net.createServer((s) => s.on('error', () => {})).listen(0, '127.0.0.1', () => start(server.address().port));"

row timer 1 'exit 1' 'thrown in a timer' "$server
function start() { setTimeout(() => { Promise.resolve().then(() => console.log('promise job')); throw new Error('thrown in a timer'); }, 1); }"

row connect_callback 1 'exit 1' 'thrown on connect' "$server
function start(port) { net.connect(port, '127.0.0.1', () => { throw new Error('thrown on connect'); }); }"

row data_listener 1 'exit 1' 'thrown on data' "const srv = net.createServer((s) => s.on('data', () => { throw new Error('thrown on data'); })).listen(0, '127.0.0.1', () => {
  const c = net.connect(srv.address().port, '127.0.0.1', () => c.write('x'));
});"

row file_callback 1 'exit 1' 'thrown in a file callback' "$server
function start() { require('fs').readFile(__filename, () => { throw new Error('thrown in a file callback'); }); }"

row emitter_listener 1 'exit 1' 'thrown by a listener' "$server
function start() { const e = new (require('events'))(); e.on('x', () => { throw new Error('thrown by a listener'); }); setImmediate(() => e.emit('x')); }"

row event_target_listener 1 'second listener
after dispatch
exit 1' 'thrown by an event listener' "$server
function start() { setTimeout(() => {
  const t = new EventTarget();
  t.addEventListener('x', () => { throw new Error('thrown by an event listener'); });
  t.addEventListener('x', () => console.log('second listener'));
  t.dispatchEvent(new Event('x'));
  console.log('after dispatch');
}, 1); }"

row rejection 1 'exit 1' 'rejected' "$server
function start() { setTimeout(() => Promise.reject(new Error('rejected')), 1); }"

row thrown_string 1 'exit 1' 'a string' "$server
function start() { setTimeout(() => { throw 'a string'; }, 1); }"

row exit_code_replaced 1 'exit 1' 'after exitCode' "$server
process.exitCode = 5;
function start() { setTimeout(() => { throw new Error('after exitCode'); }, 1); }"

row monitor_only 1 'monitor seen
exit 1' 'only monitored' "$server
process.on('uncaughtExceptionMonitor', (e, origin) => console.log('monitor', origin === 'uncaughtException' ? 'seen' : origin));
function start() { setTimeout(() => { throw new Error('only monitored'); }, 1); }"

row handled 0 'handled once
handled twice
exit 0' '' "$server
let n = 0;
process.on('uncaughtException', (e) => { console.log('handled', e.message); if (++n === 2) { server.close(); clearInterval(timer); clearTimeout(guard); } });
let k = 0;
const timer = setInterval(() => { throw new Error(++k === 1 ? 'once' : 'twice'); }, 5);
function start() {}"

row handler_throws 7 'handler ran' 'from the handler' "$server
process.on('uncaughtException', () => { console.log('handler ran'); throw new Error('from the handler'); });
function start() { setTimeout(() => { throw new Error('first'); }, 1); }"

row exit_listener_throws 1 'exit 1' 'first error' "$server
process.on('exit', () => { throw new Error('from an exit listener'.toUpperCase()); });
function start() { setTimeout(() => { throw new Error('first error'); }, 1); }"
if grep -q 'FROM AN EXIT LISTENER' exit_listener_throws.err; then
  echo "exit_listener_throws: the 'exit' listener's error of an ending run was shown"
  failures=$((failures + 1))
fi

row before_exit_throws 1 'exit 1' 'from beforeExit' "clearTimeout(guard);
process.on('beforeExit', () => { throw new Error('from beforeExit'); });"

# An 'exit' listener's error goes to the 'uncaughtException' listeners; heard there, the code the
# run was ending with stays and the later 'exit' listeners do not run.
row exit_listener_error_heard 5 'exit 5
handled from exit' '' "clearTimeout(guard);
process.exitCode = 5;
process.on('exit', () => { throw new Error('from exit'); });
process.on('exit', () => console.log('later exit listener'));
process.on('uncaughtException', (e) => console.log('handled', e.message));"

row exit_listener_error_handler_throws 7 'exit 0' 'again' "clearTimeout(guard);
process.on('exit', () => { throw new Error('from exit'); });
process.on('uncaughtException', () => { throw new Error('again'); });"

exit $((failures > 0))
