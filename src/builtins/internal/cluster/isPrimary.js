// Whether this process is a cluster primary: a worker is started with NODE_UNIQUE_ID in its
// environment (read once, before a worker's setup removes it).
var isPrimary = !Object.prototype.hasOwnProperty.@call(process.env, "NODE_UNIQUE_ID");

export default isPrimary;
