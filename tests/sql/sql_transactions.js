// Transactions, savepoints, distributed transactions, reserved connections and closing, driven
// through a recording adapter: every statement the interface sends is printed in order.
const { sqlInternals } = require("kiv:internal-for-testing");
const { sqlWithAdapter, normalizeQuery } = sqlInternals;

const log = [];
function recordingAdapter({ failOn = null, distributed = true, reservations = true } = {}) {
  let next = 0;
  const adapter = {
    closed: false,
    escapeIdentifier: name => `"${name}"`,
    normalizeQuery: (strings, values) => normalizeQuery("postgres", strings, values),
    createQueryHandle(text, values, flags) {
      return {
        run(connection, query) {
          log.push(`${connection.name}: ${text}${values.length ? " " + JSON.stringify(values) : ""}`);
          queueMicrotask(() => (failOn && text.startsWith(failOn) ? query.reject(new Error(`${text} failed`)) : query.resolve([text])));
        },
      };
    },
    notTaggedCallError: () => new Error("not tagged"),
    queryCancelledError: () => new Error("cancelled"),
    connectionClosedError: () => new Error("connection closed"),
    invalidTransactionStateError: message => new Error(`invalid state: ${message}`),
    connect(onConnected, reserved) {
      if (adapter.closed) return onConnected(adapter.connectionClosedError(), null);
      const name = `c${next++}`;
      log.push(`connect ${name}${reserved ? " reserved" : ""}`);
      onConnected(null, { name, close: () => log.push(`close ${name}`), onClose: () => {} });
    },
    release: pooled => log.push(`release ${pooled.name}`),
    isConnected: () => false,
    flush: () => log.push("flush"),
    async close() {
      adapter.closed = true;
    },
    array: values => values,
    supportsReservedConnections: () => reservations,
    getTransactionCommands: options => ({
      BEGIN: options ? `BEGIN ${options}` : "BEGIN",
      COMMIT: "COMMIT",
      ROLLBACK: "ROLLBACK",
      SAVEPOINT: "SAVEPOINT",
      RELEASE_SAVEPOINT: "RELEASE SAVEPOINT",
      ROLLBACK_TO_SAVEPOINT: "ROLLBACK TO SAVEPOINT",
    }),
    validateTransactionOptions: options => /^[a-z ]*$/i.test(options) ? { valid: true } : { valid: false, error: "letters only" },
  };
  if (distributed) {
    adapter.getDistributedTransactionCommands = name => ({ BEGIN: "BEGIN", COMMIT: `PREPARE TRANSACTION '${name}'`, ROLLBACK: "ROLLBACK",
      SAVEPOINT: "SAVEPOINT", RELEASE_SAVEPOINT: "RELEASE SAVEPOINT", ROLLBACK_TO_SAVEPOINT: "ROLLBACK TO SAVEPOINT" });
    adapter.getCommitDistributedSQL = name => `COMMIT PREPARED '${name}'`;
    adapter.getRollbackDistributedSQL = name => `ROLLBACK PREPARED '${name}'`;
  }
  return adapter;
}

async function scenario(label, options, body) {
  log.length = 0;
  const sql = sqlWithAdapter("postgres://h/d", recordingAdapter(options));
  let outcome;
  try {
    outcome = `resolved ${JSON.stringify(await body(sql))}`;
  } catch (error) {
    outcome = `rejected ${error.code ?? ""} ${error.message}`;
  }
  console.log(`${label}: ${outcome}\n  ${log.join("\n  ")}`);
}

await scenario("query on the pool", {}, sql => sql`select ${1}`);
await scenario("unsafe and simple", {}, async sql => [await sql.unsafe("select 1; select 2"), await sql.unsafe("select $1", [5])]);
await scenario("commit", {}, sql => sql.begin(async tx => {
  await tx`insert into t values (${1})`;
  return "done";
}));
await scenario("options", {}, sql => sql.begin("read write", tx => tx`select 1`));
await scenario("options refused", {}, sql => sql.begin("read; drop", tx => tx`select 1`));
await scenario("array result awaited", {}, sql => sql.begin(tx => [tx`select 1`, tx`select 2`]));
await scenario("callback throws", {}, sql => sql.begin(async tx => {
  await tx`select 1`;
  throw new Error("callback failed");
}));
await scenario("rollback fails", { failOn: "ROLLBACK" }, sql => sql.begin(async () => {
  throw new Error("callback failed");
}));
await scenario("commit fails", { failOn: "COMMIT" }, sql => sql.begin(tx => tx`select 1`));
await scenario("savepoints", {}, sql => sql.begin(async tx => {
  const first = await tx.savepoint(sp => sp`select 1`, "a-b");
  const second = await tx.savepoint(async sp => {
    await sp`select 2`;
    return "inner";
  });
  const failed = await tx.savepoint(async () => {
    throw new Error("savepoint failed");
  }, "bad").catch(error => error.message);
  return [first, second, failed];
}));
await scenario("begin inside", {}, sql => sql.begin(async tx => {
  try {
    tx.begin(() => {});
  } catch (error) {
    return error.message;
  }
}));
await scenario("distributed", {}, sql => sql.beginDistributed("tx1", async tx => {
  await tx`select 1`;
  return tx.savepoint(() => {}).catch(error => error.message);
}));
await scenario("distributed unsupported", { distributed: false }, sql => sql.beginDistributed("tx1", async () => {}));
await scenario("commit prepared", {}, async sql => [await sql.commitDistributed("tx1"), await sql.rollbackDistributed("tx1")]);
await scenario("bad arguments", {}, async sql => {
  const errors = [];
  for (const args of [[1, () => {}], ["x"], []])
    await sql.begin(...args).catch(error => errors.push(error.message));
  await sql.beginDistributed(1, () => {}).catch(error => errors.push(error.message));
  return errors;
});
await scenario("reserve", {}, async sql => {
  const reserved = await sql.reserve();
  await reserved`select ${1}`;
  const inner = await reserved.begin(tx => tx`select 2`);
  await reserved.release();
  const after = await reserved`select 3`.catch(error => error.message);
  return [inner, after];
});
await scenario("reservation refused", { reservations: false }, sql => sql.reserve());
await scenario("transaction close", {}, sql => sql.begin(async tx => {
  await tx`select 1`;
  await tx.close({ timeout: 0 });
  return tx`select 2`.catch(error => error.message);
}));
await scenario("close timeout invalid", {}, sql => sql.begin(tx => tx.close({ timeout: -1 })));
await scenario("closed pool", {}, async sql => {
  await sql.close();
  const errors = [];
  for (const call of [() => sql.begin(() => {}), () => sql.reserve(), () => sql.connect(), () => sql.commitDistributed("x")])
    await call().catch(error => errors.push(error.message));
  return errors;
});
