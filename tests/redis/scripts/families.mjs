// One table per command family: [method, ...arguments], run in order on an emptied database. The
// same steps run under kiv (RedisClient methods) and under node (ioredis, the method's command by
// name); replies are printed in one form that RESP2 and RESP3 share (see normal()).
export const families = {
  strings: [
    ["set", "s", "v"], ["get", "s"], ["get", "missing"], ["append", "s", "alue"], ["strlen", "s"],
    ["getrange", "s", 0, 2], ["setrange", "s", 1, "XY"], ["get", "s"], ["substr", "s", 0, 1],
    ["getset", "s", "new"], ["getdel", "s"], ["exists", "s"], ["setnx", "n", "1"], ["setnx", "n", "2"],
    ["incr", "n"], ["incrby", "n", 10], ["decr", "n"], ["decrby", "n", 3], ["incrbyfloat", "f", 1.5],
    ["incrbyfloat", "f", "0.25"], ["mset", "a", "1", "b", "2"], ["msetnx", "a", "9", "c", "3"], ["mget", "a", "b", "c"],
    ["set", "e", "1", "EX", 100], ["ttl", "e"], ["pttl", "missing"], ["expire", "e", 200], ["persist", "e"], ["ttl", "e"],
    ["pexpire", "e", 100000], ["expireat", "e", 4102444800], ["expiretime", "e"], ["pexpireat", "e", 4102444800000],
    ["pexpiretime", "e"], ["setex", "x", 100, "v"], ["psetex", "y", 100000, "v"], ["set", "k", "v", "NX"],
    ["set", "k", "w", "XX", "GET"], ["getex", "k", "PERSIST"], ["setbit", "bits", 7, 1], ["getbit", "bits", 7],
    ["bitcount", "bits"], ["pfadd", "hll", "a"], ["type", "hll"], ["rename", "x", "x2"], ["renamenx", "x2", "y"],
    ["copy", "a", "a2"], ["get", "a2"], ["touch", "a", "b"], ["keys", "a*"], ["del", "a", "b"], ["unlink", "c"],
    ["dump", "missing"], ["send", "ECHO", ["hello"]], ["ping"], ["ping", "hi"], ["get", "é"], ["set", "é", "ünï"], ["get", "é"],
    ["send", "NOSUCHCOMMAND", []], ["incr", "s2"], ["lpush", "s2", "x"],
  ],
  hashes: [
    ["hset", "h", "a", "1", "b", "2"], ["hset", "h", { c: 3, d: "x" }], ["hset", "h", ["e", "5"]], ["hget", "h", "a"],
    ["hget", "h", "nope"], ["hexists", "h", "a"], ["hexists", "h", "nope"], ["hlen", "h"], ["hkeys", "h"], ["hvals", "h"],
    ["hgetall", "h"], ["hgetall", "missing"], ["hmget", "h", "a", "nope", "c"], ["hmget", "h", ["b", "d"]],
    ["hincrby", "h", "a", 5], ["hincrbyfloat", "h", "b", 0.5], ["hsetnx", "h", "a", "9"], ["hsetnx", "h", "z", "9"],
    ["hstrlen", "h", "d"], ["hdel", "h", "a", "b"], ["hmset", "h2", "f", "v"], ["hgetall", "h2"], ["hscan", "h2", 0],
    ["hrandfield", "h2"], ["hget", "h", "d"],
  ],
  lists: [
    ["rpush", "l", "a", "b", "c"], ["lpush", "l", "z"], ["lrange", "l", 0, -1], ["llen", "l"], ["lindex", "l", 1],
    ["lset", "l", 1, "A"], ["linsert", "l", "BEFORE", "A", "pre"], ["lpos", "l", "A"], ["lrem", "l", 1, "pre"],
    ["ltrim", "l", 0, 2], ["lrange", "l", 0, -1], ["lpop", "l"], ["rpop", "l"], ["rpop", "l", 5], ["lpop", "missing"],
    ["rpush", "src", "1", "2", "3"], ["rpoplpush", "src", "dst"], ["lmove", "src", "dst", "LEFT", "RIGHT"],
    ["lrange", "dst", 0, -1], ["lpushx", "nolist", "x"], ["rpushx", "dst", "y"], ["lmpop", 2, "nolist", "dst", "LEFT", "COUNT", 2],
    ["blpop", "dst", 1], ["brpop", "dst", 1], ["brpoplpush", "src", "dst", 1], ["blmove", "dst", "src", "LEFT", "LEFT", 1],
    ["blmpop", 1, 1, "src", "RIGHT"], ["blpop", "empty", 0.1], ["brpop", "empty", 0.1], ["lrange", "src", 0, -1],
  ],
  sets: [
    ["sadd", "s1", "a", "b", "c"], ["sadd", "s2", "b", "c", "d"], ["scard", "s1"], ["sismember", "s1", "a"],
    ["sismember", "s1", "z"], ["smismember", "s1", "a", "z"], ["smembers", "s3"], ["sinter", "s1", "s2"],
    ["sintercard", 2, "s1", "s2"], ["sinterstore", "s3", "s1", "s2"], ["sunionstore", "s4", "s1", "s2"], ["scard", "s4"],
    ["sdiffstore", "s5", "s1", "s2"], ["smembers", "s5"], ["sdiff", "s1", "s2"], ["smove", "s1", "s2", "a"],
    ["smove", "s1", "s2", "nope"], ["srem", "s2", "a", "d"], ["spop", "s5"], ["srandmember", "s3", 0], ["sscan", "s5", 0],
    ["sadd", "one", "x"], ["sunion", "one", "missing"], ["srandmember", "one"], ["spop", "one", 1],
  ],
  sortedSets: [
    ["zadd", "z", 1, "a", 2, "b", 3, "c"], ["zadd", "z", "XX", "CH", 1.5, "a"], ["zcard", "z"], ["zscore", "z", "a"],
    ["zscore", "z", "nope"], ["zincrby", "z", 2, "a"], ["zrank", "z", "a"], ["zrevrank", "z", "a"],
    ["zrange", "z", 0, -1], ["zrange", "z", 0, -1, "WITHSCORES"], ["zrevrange", "z", 0, 0, "WITHSCORES"],
    ["zrangebyscore", "z", "-inf", "+inf"], ["zrevrangebyscore", "z", "+inf", 2], ["zcount", "z", 2, 3],
    ["zadd", "lex", 0, "a", 0, "b", 0, "c"], ["zrangebylex", "lex", "-", "[b"], ["zrevrangebylex", "lex", "+", "(a"],
    ["zlexcount", "lex", "-", "+"], ["zmscore", "z", "a", "nope"], ["zadd", "z2", 10, "b", 20, "x"],
    ["zunionstore", "zu", 2, "z", "z2"], ["zrange", "zu", 0, -1, "WITHSCORES"], ["zinterstore", "zi", 2, "z", "z2"],
    ["zinter", 2, "z", "z2", "WITHSCORES"], ["zunion", 2, "z", "z2"], ["zdiff", 2, "z", "z2"], ["zdiffstore", "zd", 2, "z", "z2"],
    ["zintercard", 2, "z", "z2"], ["zrangestore", "zr", "z", 0, 1], ["zpopmin", "zr"], ["zpopmax", "z"],
    ["zremrangebyscore", "zu", 0, 2], ["zremrangebyrank", "zu", 0, 0], ["zremrangebylex", "lex", "-", "[a"],
    ["zrem", "lex", "b", "nope"], ["zmpop", 1, "zu", "MIN"], ["bzpopmin", "z", 1], ["bzpopmax", "zi", 1],
    ["bzmpop", 1, 1, "z2", "MAX"], ["bzpopmin", "empty", 0.1], ["zscan", "z2", 0], ["zrandmember", "nokey"], ["zadd", "z", "nan", "m"],
  ],
};

// One form for RESP2 and RESP3 replies: arrays flattened, maps as their pairs, numbers and
// booleans as the integer or text RESP2 would send, errors by their message.
export function normal(value) {
  const out = [];
  const walk = (v) => {
    if (Array.isArray(v)) v.forEach(walk);
    else if (v === true || v === false) out.push(v ? "1" : "0");
    else if (typeof v === "number") out.push(String(v));
    else if (v && typeof v === "object" && !(v instanceof Uint8Array)) for (const [k, x] of Object.entries(v)) { out.push(k); walk(x); }
    else out.push(v);
  };
  walk(value);
  return out.length === 1 && !Array.isArray(value) && !(value && typeof value === "object") ? out[0] : out;
}
