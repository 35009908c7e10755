# A rejection reported as unhandled that gets a handler later: 'rejectionHandled' (or the
# PromiseRejectionHandledWarning without listeners) comes after the code that added the handler
# and its promise jobs, as in node.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > order.mjs <<'EOF'
process.on('unhandledRejection', (r) => console.log('unhandled', r.message));
process.on('rejectionHandled', (p) => console.log('handled', p instanceof Promise));
const p = Promise.reject(new Error('x'));
setTimeout(() => {
  p.catch(() => console.log('caught'));
  console.log('after catch');
  Promise.resolve().then(() => console.log('micro'));
  process.nextTick(() => console.log('tick'));
}, 10);
setTimeout(() => console.log('end'), 50);
EOF
check_run order 0 "unhandled x
after catch
tick
caught
micro
handled true
end" "" order.mjs

# The same with both timers due at one check (the script outlasts them): the notification still
# comes between the two callbacks, after the first one's next ticks and promise jobs.
sed 's/^setTimeout(() => console.log(.end.), 50);$/&\nconst until = Date.now() + 80; while (Date.now() < until);/' order.mjs > one_check.mjs
check_run one_check 0 "unhandled x
after catch
tick
caught
micro
handled true
end" "" one_check.mjs

# A listener's own next ticks and promise jobs run before the next callback, as after any callback.
cat > listener_jobs.mjs <<'EOF'
const p = Promise.reject(new Error('x'));
process.on('unhandledRejection', () => console.log('unhandled'));
process.on('rejectionHandled', () => {
  console.log('handled');
  process.nextTick(() => console.log('tick from listener'));
  Promise.resolve().then(() => console.log('job from listener'));
});
setTimeout(() => p.catch(() => {}), 10);
setTimeout(() => console.log('next timer'), 11);
const until = Date.now() + 40; while (Date.now() < until);
EOF
check_run listener_jobs 0 "unhandled
handled
tick from listener
job from listener
next timer" "" listener_jobs.mjs

cat > warning.mjs <<'EOF'
const p = Promise.reject(new Error('x'));
process.on('unhandledRejection', () => console.log('unhandled'));
setTimeout(() => { p.catch(() => console.log('caught')); console.log('after catch'); }, 10);
EOF
check_run warning 0 "unhandled
after catch
caught" "PromiseRejectionHandledWarning: Promise rejection was handled asynchronously" warning.mjs

cat > throws.mjs <<'EOF'
process.on('unhandledRejection', () => console.log('unhandled'));
process.on('rejectionHandled', () => { console.log('handled'); throw new Error('from listener'); });
const p = Promise.reject(new Error('x'));
setTimeout(() => { p.catch(() => {}); console.log('after catch'); }, 10);
EOF
check_run throws 1 "unhandled
after catch
handled" "from listener" throws.mjs

# Unhandled rejections are reported after each callback, not after a whole pass: two timers due
# at one check, immediates, and a listener whose own rejection comes before the next callback.
cat > each_callback.mjs <<'EOF'
process.on('unhandledRejection', (r) => {
  console.log('unhandled', r);
  if (r === 'a') Promise.reject('from listener');
});
setTimeout(() => { console.log('t1'); Promise.reject('a'); }, 5);
setTimeout(() => { console.log('t2'); Promise.reject('b'); }, 5);
setTimeout(() => {
  setImmediate(() => { console.log('i1'); Promise.reject('c'); });
  setImmediate(() => console.log('i2'));
}, 20);
process.nextTick(() => Promise.reject('tick'));
const until = Date.now() + 30; while (Date.now() < until);
EOF
check_run each_callback 0 "unhandled tick
t1
unhandled a
unhandled from listener
t2
unhandled b
i1
unhandled c
i2" "" each_callback.mjs

exit $((failures > 0))
