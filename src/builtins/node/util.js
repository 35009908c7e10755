// node:util.
export default {
  parseArgs: @lazy(87),
};
