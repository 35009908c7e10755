# The JavaScriptCore static build made by scripts/build-engine, as one interface target.
# Only the engine-facing areas link it; the rest of the runtime reaches the engine through them.
set(KIV_ENGINE_DIR "" CACHE PATH "Engine directory made by scripts/build-engine (src/ and build/)")

if(KIV_ENGINE_DIR AND EXISTS "${KIV_ENGINE_DIR}/complete")
  set(engine_build ${KIV_ENGINE_DIR}/build)
  add_library(kiv_jsc INTERFACE)
  target_include_directories(kiv_jsc SYSTEM INTERFACE
    ${engine_build}
    ${engine_build}/JavaScriptCore/PrivateHeaders
    ${engine_build}/JavaScriptCore/PrivateHeaders/JavaScriptCore
    ${engine_build}/JavaScriptCore/Headers
    ${engine_build}/WTF/Headers
    ${engine_build}/bmalloc/Headers
    ${engine_build}/JavaScriptCore/DerivedSources)
  # The engine's build does not forward the inline definitions of its lazy slots: they are taken
  # from the engine's own sources for the one file that instantiates them (engine/global_object.cpp).
  set(KIV_ENGINE_INLINES_DIR ${CMAKE_BINARY_DIR}/engine-inlines)
  foreach(inlines IN ITEMS LazyPropertyInlines.h LazyClassStructureInlines.h)
    configure_file(${KIV_ENGINE_DIR}/src/Source/JavaScriptCore/runtime/${inlines}
      ${KIV_ENGINE_INLINES_DIR}/JavaScriptCore/${inlines} COPYONLY)
  endforeach()
  # Nor the heap profiler, whose analyzer hook the heap snapshot capture (vm/services/heap_capture.cpp) sets.
  configure_file(${KIV_ENGINE_DIR}/src/Source/JavaScriptCore/heap/HeapProfiler.h
    ${KIV_ENGINE_INLINES_DIR}/JavaScriptCore/HeapProfiler.h COPYONLY)
  # And its snapshots, whose numbering of the cells the heap object ids are.
  configure_file(${KIV_ENGINE_DIR}/src/Source/JavaScriptCore/heap/HeapSnapshot.h
    ${KIV_ENGINE_INLINES_DIR}/JavaScriptCore/HeapSnapshot.h COPYONLY)
  set(KIV_ENGINE_INSPECTOR_HEADERS_DIR ${CMAKE_BINARY_DIR}/engine-inspector)
  foreach(header IN ITEMS agents/JSGlobalObjectAuditAgent.h agents/JSGlobalObjectDebuggerAgent.h agents/JSGlobalObjectRuntimeAgent.h)
    get_filename_component(name ${header} NAME)
    configure_file(${KIV_ENGINE_DIR}/src/Source/JavaScriptCore/inspector/${header}
      ${KIV_ENGINE_INSPECTOR_HEADERS_DIR}/JavaScriptCore/${name} COPYONLY)
  endforeach()
  # The remote inspector's target for a global object (kiv:jsc ends a worker's sessions through it).
  configure_file(${KIV_ENGINE_DIR}/src/Source/JavaScriptCore/runtime/JSGlobalObjectDebuggable.h
    ${KIV_ENGINE_INSPECTOR_HEADERS_DIR}/JavaScriptCore/JSGlobalObjectDebuggable.h COPYONLY)
  target_compile_definitions(kiv_jsc INTERFACE
    NDEBUG HAVE_CONFIG_H=1 BUILDING_WITH_CMAKE=1
    STATICALLY_LINKED_WITH_JavaScriptCore STATICALLY_LINKED_WITH_WTF STATICALLY_LINKED_WITH_bmalloc
    PAS_BMALLOC=1)
  target_compile_options(kiv_jsc INTERFACE -fno-exceptions -fno-rtti -Wno-deprecated-declarations)
  find_library(KIV_ICU_I18N icui18n REQUIRED)
  find_library(KIV_ICU_UC icuuc REQUIRED)
  find_library(KIV_ICU_DATA icudata REQUIRED)
  # A target with the KIV_STATIC_LIBRARIES property (the kiv executable) links ICU's and
  # libatomic's archives when they exist: resolving the shared libraries' symbols cost ~3.5M
  # instructions at every start. Test binaries keep the shared libraries (smaller, faster links).
  set(icu_libs "")
  foreach(icu IN ITEMS i18n uc data)
    find_library(KIV_ICU_${icu}_ARCHIVE libicu${icu}.a)
    string(TOUPPER ${icu} icu_upper)
    if(KIV_ICU_${icu}_ARCHIVE)
      list(APPEND icu_libs "$<IF:$<BOOL:$<TARGET_PROPERTY:KIV_STATIC_LIBRARIES>>,${KIV_ICU_${icu}_ARCHIVE},${KIV_ICU_${icu_upper}}>")
    else()
      list(APPEND icu_libs ${KIV_ICU_${icu_upper}})
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libatomic.a OUTPUT_VARIABLE KIV_ATOMIC_ARCHIVE
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(atomic_lib atomic)
  if(IS_ABSOLUTE "${KIV_ATOMIC_ARCHIVE}" AND EXISTS "${KIV_ATOMIC_ARCHIVE}")
    set(atomic_lib "$<IF:$<BOOL:$<TARGET_PROPERTY:KIV_STATIC_LIBRARIES>>,${KIV_ATOMIC_ARCHIVE},atomic>")
  endif()
  # Other users of ICU (libxml2, linked in for libarchive) take the same choice.
  set(KIV_ICU_LIBRARIES ${icu_libs})
  target_link_libraries(kiv_jsc INTERFACE
    -Wl,--start-group
    ${engine_build}/lib/libJavaScriptCore.a ${engine_build}/lib/libWTF.a ${engine_build}/lib/libbmalloc.a
    -Wl,--end-group
    ${icu_libs} ${CMAKE_DL_LIBS} ${atomic_lib} Threads::Threads)
  # An engine built with our stack-capture hook for async functions (read by engine/async_stack_frames.cpp).
  file(STRINGS ${engine_build}/JavaScriptCore/PrivateHeaders/JavaScriptCore/Interpreter.h KIV_ENGINE_AWAITING_FRAMES_HOOK
    REGEX "awaitingFramesHook;")
  # An engine whose module records give their code (read by engine/async_stack_frames.cpp).
  file(STRINGS ${engine_build}/JavaScriptCore/PrivateHeaders/JavaScriptCore/JSModuleRecord.h KIV_ENGINE_MODULE_PROGRAM_ACCESS
    REGEX "moduleProgramExecutable\\(\\) const")
  # An engine whose date caches are dropped only when the time zone changes (DateCache::timeZoneChanged
  # defined; read by engine/vm_setup.cpp).
  file(STRINGS ${KIV_ENGINE_DIR}/src/Source/JavaScriptCore/runtime/JSDateMath.cpp KIV_ENGINE_TIME_ZONE_GENERATION
    REGEX "^void DateCache::timeZoneChanged\\(\\)")
  # An engine whose generic run loop hands its timers to the embedder (read by vm/engine_timers.cpp).
  file(STRINGS ${KIV_ENGINE_DIR}/src/Source/WTF/wtf/generic/RunLoopGeneric.cpp KIV_ENGINE_RUN_LOOP_TIMER_BACKEND
    REGEX "^void WTFRunLoopSetTimerBackend\\(")
  # An engine whose global objects take promise lifecycle hooks (read by engine/promise_hooks.cpp).
  file(STRINGS ${engine_build}/JavaScriptCore/PrivateHeaders/JavaScriptCore/JSGlobalObject.h KIV_ENGINE_PROMISE_HOOKS
    REGEX "void setPromiseHooksEnabled\\(bool\\);")
  set(KIV_HAVE_ENGINE ON)
else()
  set(KIV_HAVE_ENGINE OFF)
  message(STATUS "engine not configured: engine-facing areas are skipped")
endif()

# kiv_engine_feature(<flag> <sources...>): compiles the sources with <flag>=1 when the engine has the
# addition that flag names (the checks above), so the runtime still builds against an older engine.
function(kiv_engine_feature flag)
  if(${flag})
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_DEFINITIONS ${flag}=1)
  endif()
endfunction()
