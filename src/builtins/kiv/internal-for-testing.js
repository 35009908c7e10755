// The testing module of the runtime's own test suites; loadable only with
// KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING set (the fetch step checks it). Natives that the command
// line fills at start are made on first read (getters), as other hosts may not fill them.
var fsBinding = require("internal:fs/binding");
var fmtString = @lazy(fmt_binding);
var frameworkRouterInternals;

// The runtime's non-truncating unsigned 64-bit reading: an integral non-negative number or a
// BigInt gives its value, anything else 0.
function inodeOf(value, big) {
  if (typeof value === "bigint")
    return big ? BigInt.asUintN(64, value) : Number(BigInt.asUintN(64, value));
  if (typeof value === "number" && Number.isInteger(value) && value >= 0)
    return big ? BigInt(value) : value;
  return big ? 0n : 0;
}

// A read failure (EBADF) handed to a Kiv.spawn child's piped stdout or stderr; false when that
// output is not a pipe being read.
var childBinding;
function injectStdioReadError(subprocess, which) {
  if (!require("node:child_process").@kivSpawn.isSubprocess(subprocess)) throw new Error("first argument must be a Subprocess");
  which = String(which);
  if (which !== "stdout" && which !== "stderr") throw new Error("second argument must be 'stdout' or 'stderr'");
  return (childBinding ??= @lazy(child_process_binding)).injectReadError(subprocess._id, which === "stdout" ? 1 : 2);
}

export default {
  jscInternals: @lazy(jsc_internals),
  isolatedModuleCacheSourceType: @lazy(isolated_module_cache_source_type),
  myersDiff: @lazy(myers_diff_binding).myersDiff,
  makeErrorWithCode: @makeErrorWithCode,
  getActiveTasks: @lazy(get_active_tasks),
  getEventLoopStats: @lazy(get_active_tasks),
  getCounters: @lazy(get_counters),
  jsEscapeRegExp: @lazy(escape_regexp),
  jsEscapeRegExpForPackageNameMatching: @lazy(escape_regexp_for_package_name_matching),
  setSyntheticAllocationLimitForTesting: @lazy(set_synthetic_allocation_limit_for_testing),
  toUTF16AllocSentinel: @lazy(to_utf16_alloc_sentinel),
  xxHash3ForTesting: @lazy(for_testing),
  decodeURIComponentSIMD: @lazy(decode_uri_component_simd),
  KivString_toThreadSafeRefCountDelta: @lazy(to_thread_safe_ref_count_delta),
  highlightJavaScript: function highlightJavaScript(code) { return fmtString(code, "highlight-javascript"); },
  highlightJavaScriptRedacted: function highlightJavaScriptRedacted(code) { return fmtString(code, "highlight-javascript-redacted"); },
  escapePowershell: function escapePowershell(code) { return fmtString(code, "escape-powershell"); },
  bindgen: @lazy(bindgen),
  structuredCloneAdvanced: @lazy(structured_clone_advanced),
  createStatsForIno: function createStatsForIno(ino, big) {
    var record = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
    var stats = fsBinding.statsFromArray(record, !!big);
    stats.ino = inodeOf(ino, !!big);
    return stats;
  },
  get crash_handler() { return @lazy(crash_handler); },
  get readTarball() { return @lazy(read_tarball); },
  get internalSourceMap() { return { find: @lazy(find), fromVLQ: @lazy(from_vlq), toVLQ: @lazy(to_vlq) }; },
  get sslCtxLiveCount() { return @lazy(live_count); },
  get memfd_create() { return @lazy(create_memfd_for_testing); },
  get sigactionLayout() { return @lazy(sigaction_layout); },
  get linearFifoOrderedRemoveProbe() { return @lazy(ordered_remove_probe); },
  get isArchitectureMatch() { return @lazy(architecture_is_match); },
  get isOperatingSystemMatch() { return @lazy(operating_system_is_match); },
  get createSocketPair() { return @lazy(create_socket_pair); },
  get setSocketOptions() { return @lazy(set_socket_options); },
  get sysErrorNameFromLibuv() { return @lazy(sys_error_name_from_libuv); },
  get translateUVErrorToE() { return @lazy(translate_uv_error_to_e); },
  get upgrade_test_helpers() { return @lazy(upgrade_test_helpers); },
  get fetchH2Internals() { return { liveCounts: @lazy(live_counts) }; },
  get fetchH3Internals() { return { liveCounts: @lazy(quic_live_counts) }; },
  get fileSinkInternals() { return { liveCount: @lazy(file_sink_live_count) }; },
  get keptMemoryInternals() { return { kept: @lazy(kept_memory_counts) }; },
  get timerInternals() { return { timerClockMs: @lazy(timer_clock_ms) }; },
  get subprocessInternals() { return { injectStdioReadError }; },
  get stringsInternals() { return { toUTF16AllocSentinel: @lazy(to_utf16_alloc_sentinel) }; },
  get shellInternals() {
    var lex = @lazy(shell_lex), parse = @lazy(shell_parse);
    return {
      builtinDisabled: @lazy(disabled_on_this_platform),
      lex: function lex_(strings, ...values) { return lex(strings.raw, values); },
      parse: function parse_(strings, ...values) { return parse(strings.raw, values); },
    };
  },
  get shellLex() { return @lazy(shell_lex); },
  // The natives built-in modules are handed, as those modules bind them.
  get builtinNatives() {
    return {
      lowercaseHeaderNameSIMD: @lazy(lowercase_header_name_simd),
      arrayBufferViewHasBuffer: @lazy(array_buffer_view_has_buffer),
      hasNonReifiedStatic: @lazy(has_reified_static),
      lsanDoLeakCheck: @lazy(lsan_do_leak_check),
      isASANEnabled: @lazy(is_asan_enabled),
    };
  },
  get cssInternals() { return @lazy(css_internals); },
  // The framework router's route-pattern parser and its router class, whose record is native.
  get frameworkRouterInternals() {
    if (frameworkRouterInternals === undefined) {
      var natives = @lazy(framework_router_internals);
      var createRouter = natives.createRouter, matchRoute = natives.match, routeTree = natives.toJSON;
      class FrameworkFileSystemRouter {
        #record;
        constructor(options) {
          this.#record = createRouter(options);
        }
        match(path) {
          return matchRoute(this.#record, path);
        }
        toJSON() {
          return routeTree(this.#record);
        }
        get [Symbol.toStringTag]() {
          return "FrameworkFileSystemRouter";
        }
      }
      frameworkRouterInternals = { parseRoutePattern: natives.parseRoutePattern, FrameworkRouter: FrameworkFileSystemRouter, evaluateServerPatch: natives.evaluateServerPatch };
    }
    return frameworkRouterInternals;
  },
  // The reader of a framework application's `app` configuration, describing the record it makes.
  get frameworkAppOptions() { return @lazy(framework_app_options); },
  // The package manager's reading of dependency specifiers.
  get npmTag() { return @lazy(npm_tag); },
  get npa() { return @lazy(npa); },
  get hostedGitInfo() { return @lazy(hosted_git_info); },
  get iniInternals() { return @lazy(ini_internals); },
  get patchInternals() { return @lazy(patch_internals); },
  get install_test_helpers() { return @lazy(install_test_helpers); },
  get npm_manifest_test_helpers() { return @lazy(npm_manifest_test_helpers); },
  // The sql interface's engine-side halves (rows from cells, bindings read) and its script-side
  // template translation per database, without a server.
  get sqlInternals() {
    var shared = require("internal:sql/shared");
    var query = require("internal:sql/query");
    var native = @lazy(sql_internals);
    return {
      Query: query.Query,
      SQLQueryFlags: query.SQLQueryFlags,
      buildRows: native.buildRows,
      bindParameters: native.bindParameters,
      queryArguments: native.queryArguments,
      resultMode: native.resultMode,
      queryCallbacks: native.queryCallbacks,
      SQLResultArray: shared.SQLResultArray,
      sqlWithAdapter: require("kiv:sql").createSQLWithAdapter,
      normalizeQuery: function normalizeQuery(adapter, strings, values) { return shared.normalizeQuery(strings, values, shared.dialects[adapter]); },
      escapeIdentifier: function escapeIdentifier(adapter, name) { return shared.dialects[adapter].escapeIdentifier(name); },
      parseSQLiteQuery: require("internal:sql/sqlite").parseSQLQuery,
    };
  },
  get shellParse() { return @lazy(shell_parse); },
};
