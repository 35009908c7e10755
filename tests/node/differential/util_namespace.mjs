// A module namespace for util.table.js's inspect rows.
export const answer = 42;
export let list = [1, "two", { three: 3 }];
export default function named() {}
