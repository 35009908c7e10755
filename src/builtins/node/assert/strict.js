// node:assert/strict: assert's strict mode (equal is strictEqual, deepEqual deepStrictEqual...).
export default require("node:assert").strict;
