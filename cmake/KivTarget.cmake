# Shared compile settings and the one-library-per-area helper.

# Frame pointers keep crash-report stack walks usable. A section per function lets the link put the
# code a start-up runs together (src/start_up_order.ld), as it does with the engine's.
set(KIV_COMMON_FLAGS -Wall -Wextra -Wno-unused-parameter -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer
  -ffunction-sections)

# kiv_area(NAME DEPS...): the static library kiv_NAME from every .cpp and .c in src/NAME.
# Native code is built without C++ exceptions, like the engine.
function(kiv_area name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    # An area with headers only so far.
    add_library(kiv_${name} INTERFACE)
    # Our headers are reached with quotes only, so src/sys/x.h never hides a system <sys/x.h>.
    target_compile_options(kiv_${name} INTERFACE "-iquote${PROJECT_SOURCE_DIR}/src")
    if(ARGN)
      target_link_libraries(kiv_${name} INTERFACE ${ARGN})
    endif()
    return()
  endif()
  add_library(kiv_${name} STATIC ${sources})
  # Our headers are reached with quotes only, so src/sys/x.h never hides a system <sys/x.h>.
  target_compile_options(kiv_${name} PUBLIC "-iquote${PROJECT_SOURCE_DIR}/src")
  target_compile_options(kiv_${name} PRIVATE ${KIV_COMMON_FLAGS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
  target_compile_definitions(kiv_${name} PUBLIC KIV_VERSION="${PROJECT_VERSION}")
  if(ARGN)
    target_link_libraries(kiv_${name} PUBLIC ${ARGN})
  endif()
endfunction()

# kiv_unit_tests(AREA DEPS...): one GoogleTest executable per tests/ folder.
function(kiv_unit_tests area)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${area}_tests ${sources})
  target_compile_options(${area}_tests PRIVATE ${KIV_COMMON_FLAGS})
  target_compile_definitions(${area}_tests PRIVATE
    KIV_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    KIV_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/../shared/fixtures"
    KIV_BINARY="${CMAKE_BINARY_DIR}/kiv")
  target_link_libraries(${area}_tests PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  # A crash under test never sends a report (tests that check the upload point it at a stub).
  gtest_discover_tests(${area}_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
    ENVIRONMENT "KIV_ENABLE_CRASH_REPORTING=0" ENVIRONMENT_MODIFICATION "KIV_CRASH_REPORT_URL=unset:")
endfunction()

# Script-level tests: every *.test.sh in the folder runs with KIV pointing at the executable.
function(kiv_script_tests area)
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.test.sh)
  foreach(script ${scripts})
    get_filename_component(stem ${script} NAME_WE)
    add_test(NAME ${area}/${stem} COMMAND bash ${script})
    set_tests_properties(${area}/${stem} PROPERTIES TIMEOUT 300
      ENVIRONMENT "KIV=${CMAKE_BINARY_DIR}/kiv;KIV_TEST_DIR=${CMAKE_CURRENT_SOURCE_DIR};KIV_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/../shared/fixtures;KIV_ENABLE_CRASH_REPORTING=0"
      ENVIRONMENT_MODIFICATION "KIV_CRASH_REPORT_URL=unset:")
  endforeach()
endfunction()

# Engine-facing areas reuse the engine area's precompiled header (the engine's headers cost seconds
# per file), once they have sources of their own.
function(kiv_engine_facing target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
    target_precompile_headers(${target} REUSE_FROM kiv_engine)
    # A reused precompiled header needs the flags it was made with.
    target_compile_options(${target} PRIVATE -fno-exceptions)
  endif()
endfunction()
