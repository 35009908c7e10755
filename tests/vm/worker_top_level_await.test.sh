# A worker module whose top-level await waits for the parent's message gets it: the worker takes
# messages once its entry ran to its first await. Messages posted before a listener exists are kept
# for a listener added after the await, also one added by an entry that imports a module first, and
# two messages sent together reach a listener that awaits each in turn.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > await_message.mjs <<'EOF2'
const msg = await new Promise((r) => { self.onmessage = (e) => r(e.data); });
postMessage("got " + msg);
EOF2
cat > await_then_listen.mjs <<'EOF2'
const first = await new Promise((r) => self.addEventListener("message", (e) => r(e.data), { once: true }));
self.onmessage = (e) => postMessage(first + "+" + e.data);
EOF2
cat > listen_after_timer.mjs <<'EOF2'
await new Promise((r) => setTimeout(r, 20));
self.onmessage = (e) => postMessage("late " + e.data);
EOF2
cat > await_reply_chain.mjs <<'EOF2'
const next = () => new Promise((r) => { self.onmessage = (e) => r(e.data); });
const a = await next();
postMessage("ack " + a);
const b = await next();
postMessage(a + b);
EOF2
cat > reject_after_message.mjs <<'EOF2'
await new Promise((r) => { self.onmessage = r; });
throw new Error("after message");
EOF2

cat > dependency.mjs <<'EOF2'
export const suffix = "!";
EOF2
cat > import_then_listen.mjs <<'EOF2'
import { suffix } from "./dependency.mjs";
const first = await new Promise((r) => self.addEventListener("message", (e) => r(e.data), { once: true }));
self.onmessage = (e) => postMessage(first + "+" + e.data + suffix);
EOF2
# The parent posts while the worker is online but its entry still waits on an import: the
# messages wait for the listener the body adds.
cat > slow_dependency.mjs <<'EOF2'
await new Promise((r) => setTimeout(r, 150));
export const suffix = "!";
EOF2
cat > import_slow_then_listen.mjs <<'EOF2'
import { suffix } from "./slow_dependency.mjs";
const first = await new Promise((r) => self.addEventListener("message", (e) => r(e.data), { once: true }));
self.onmessage = (e) => postMessage(first + "+" + e.data + suffix);
EOF2
cat > parent_late.mjs <<'EOF2'
const w = new Worker(import.meta.dir + "/" + process.argv[2]);
w.onmessage = (e) => { console.log(e.data); w.terminate(); };
setTimeout(() => { for (const m of process.argv.slice(3)) w.postMessage(m); }, 60);
EOF2
cat > parent_one.mjs <<'EOF2'
const w = new Worker(import.meta.dir + "/" + process.argv[2]);
w.onmessage = (e) => { console.log(e.data); w.terminate(); };
for (const m of process.argv.slice(3)) w.postMessage(m);
EOF2
cat > parent_chain.mjs <<'EOF2'
const w = new Worker(import.meta.dir + "/await_reply_chain.mjs");
w.onmessage = (e) => {
  console.log(e.data);
  if (e.data === "ack x") w.postMessage("y");
  else w.terminate();
};
w.postMessage("x");
EOF2
cat > parent_error.mjs <<'EOF2'
const w = new Worker(import.meta.dir + "/reject_after_message.mjs");
w.onerror = (e) => { console.log("error", e.message === "after message"); };
w.addEventListener("close", (e) => console.log("exit", e.code));
w.postMessage("go");
EOF2

check_timeout=20
#         name                 exit stdout                            stderr  arguments
check_kiv await_message        0    'got hi'                          ""      run parent_one.mjs await_message.mjs hi
check_kiv await_then_listen    0    'a+b'                             ""      run parent_one.mjs await_then_listen.mjs a b
check_kiv import_then_listen   0    'a+b!'                            ""      run parent_one.mjs import_then_listen.mjs a b
check_kiv posted_while_importing 0  'a+b!'                            ""      run parent_late.mjs import_slow_then_listen.mjs a b
check_kiv listen_after_timer   0    'late hi'                         ""      run parent_one.mjs listen_after_timer.mjs hi
check_kiv await_reply_chain    0    $'ack x\nxy'                      ""      run parent_chain.mjs
check_kiv reject_after_message 0    $'error true\nexit 1'             ""      run parent_error.mjs

exit $((failures > 0))
