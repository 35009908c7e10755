// node:dns/promises: the promise forms of node:dns.
export default require("node:dns").promises;
