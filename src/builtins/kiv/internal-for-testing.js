// The testing module of the runtime's own test suites; loadable only with
// KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING set (the fetch step checks it). The crash-testing object is
// made on first read: the command line fills its binding at start, other hosts may not.
export default {
  jscInternals: @lazy(jsc_internals),
  isolatedModuleCacheSourceType: @lazy(isolated_module_cache_source_type),
  makeErrorWithCode: @makeErrorWithCode,
  getActiveTasks: @lazy(get_active_tasks),
  jsEscapeRegExp: @lazy(escape_regexp),
  jsEscapeRegExpForPackageNameMatching: @lazy(escape_regexp_for_package_name_matching),
  setSyntheticAllocationLimitForTesting: @lazy(set_synthetic_allocation_limit_for_testing),
  toUTF16AllocSentinel: @lazy(to_utf16_alloc_sentinel),
  xxHash3ForTesting: @lazy(for_testing),
  decodeURIComponentSIMD: @lazy(decode_uri_component_simd),
  get crash_handler() { return @lazy(crash_handler); },
};
