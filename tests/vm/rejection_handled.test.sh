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

exit $((failures > 0))
