// The testing module of the runtime's own test suites; loadable only with
// KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING set (the fetch step checks it). The crash-testing object is
// made on first read: the command line fills its binding at start, other hosts may not.
export default {
  jscInternals: @lazy(127),
  isolatedModuleCacheSourceType: @lazy(143),
  makeErrorWithCode: @makeErrorWithCode,
  getActiveTasks: @lazy(157),
  jsEscapeRegExp: @lazy(110),
  jsEscapeRegExpForPackageNameMatching: @lazy(111),
  setSyntheticAllocationLimitForTesting: @lazy(131),
  toUTF16AllocSentinel: @lazy(163),
  xxHash3ForTesting: @lazy(100),
  get crash_handler() { return @lazy(124); },
};
