# require() of an ES module loads and evaluates its graph before it returns, running only the
# loader's and the graph's own promise jobs: jobs the caller queued before the call run after the
# caller's synchronous code, and the jobs the required modules queue follow them, in Node's order.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > dep.mjs <<'EOF2'
console.log("dep top");
Promise.resolve().then(() => console.log("dep job"));
export const y = 2;
EOF2
cat > m.mjs <<'EOF2'
import { y } from "./dep.mjs";
console.log("m top", y);
Promise.resolve().then(() => console.log("m job"));
export const x = 1;
EOF2
cat > order.cjs <<'EOF2'
Promise.resolve().then(() => console.log("caller job"));
queueMicrotask(() => console.log("caller microtask"));
const m = require("./m.mjs");
console.log("after require", m.x);
Promise.resolve().then(() => console.log("caller job 2"));
EOF2
check_run order 0 "dep top
m top 2
after require 1
caller job
caller microtask
dep job
m job
caller job 2" "" order.cjs

# A module that requires another: each keeps its jobs in the order they were queued.
cat > outer.mjs <<'EOF2'
import { createRequire } from "node:module";
Promise.resolve().then(() => console.log("outer job"));
const inner = createRequire(import.meta.url)("./inner.mjs");
console.log("outer top", inner.w);
export const v = inner.w + 1;
EOF2
cat > inner.mjs <<'EOF2'
Promise.resolve().then(() => console.log("inner job"));
console.log("inner top");
export const w = 1;
EOF2
cat > nested.cjs <<'EOF2'
Promise.resolve().then(() => console.log("caller job"));
const m = require("./outer.mjs");
console.log("after require", m.v);
EOF2
check_run nested 0 "inner top
outer top 1
after require 2
caller job
outer job
inner job" "" nested.cjs

# A module whose evaluation throws: the error reaches the caller, the jobs it queued still run.
cat > throws.mjs <<'EOF2'
Promise.resolve().then(() => console.log("thrower job"));
throw new Error("boom");
EOF2
cat > thrown.cjs <<'EOF2'
Promise.resolve().then(() => console.log("caller job"));
try { require("./throws.mjs"); } catch (e) { console.log("caught", e.message); }
console.log("after");
EOF2
check_run thrown 0 "caught boom
after
caller job
thrower job" "" thrown.cjs

# A module that an import() already sent to be transpiled on the worker pool is waited for.
cat > raced.mjs <<'EOF2'
export const v = 7;
EOF2
cat > race.cjs <<'EOF2'
const pending = import("./raced.mjs");
const m = require("./raced.mjs");
console.log("required", m.v);
pending.then((ns) => console.log("imported", ns.v, ns === m));
EOF2
check_run import_then_require 0 "required 7
imported 7 true" "" race.cjs

# Top-level await: a graph that settles through its own jobs is evaluated without the caller's jobs
# running in between; one that waits for a timer is refused.
cat > settles.mjs <<'EOF2'
console.log("settles top");
await null;
console.log("settles after await");
export const z = 3;
EOF2
cat > waits.mjs <<'EOF2'
await new Promise((resolve) => setTimeout(resolve, 1));
export const z = 4;
EOF2
cat > tla.cjs <<'EOF2'
Promise.resolve().then(() => console.log("caller job"));
console.log("settled", require("./settles.mjs").z);
try { require("./waits.mjs"); } catch (e) { console.log(e.constructor.name, e.code, e.message.includes("waits.mjs")); }
console.log("after");
EOF2
check_run top_level_await 0 "settles top
settles after await
settled 3
Error ERR_REQUIRE_ASYNC_MODULE true
after
caller job" "" tla.cjs

exit $((failures > 0))
