# kiv_builtin_functions(TARGET): the built-in script functions of src/builtins (listed by
# modules.txt), combined at build time by generate_builtins.py into one text and its tables in the
# build tree and compiled into TARGET. The header is rewritten only when a module or function is
# added, removed or changes its attributes, so an edit to a body rebuilds one source file.
set(KIV_BUILTINS_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/generate_builtins.py)
set(KIV_BUILTINS_GENERATOR_HELPER ${CMAKE_CURRENT_LIST_DIR}/generated_files.py)
# The natives of built-in script whose first argument names a row of a table (the generators write
# the row's number): `@makeErrorWithCode(ERR_INVALID_ARG_TYPE, ...)`, `@inherits(array_buffer, value)`.
set(KIV_BUILTIN_CALL_KIND_TABLES
  ${PROJECT_SOURCE_DIR}/src/engine/error_codes.def
  ${PROJECT_SOURCE_DIR}/src/engine/inherits_kinds.def
  ${PROJECT_SOURCE_DIR}/src/web/event_constructor_errors.def
  ${PROJECT_SOURCE_DIR}/src/web/event_attributes.def)
set(KIV_BUILTIN_CALL_KINDS
  --call-kinds makeErrorWithCode=${PROJECT_SOURCE_DIR}/src/engine/error_codes.def
  --call-kinds inherits=${PROJECT_SOURCE_DIR}/src/engine/inherits_kinds.def
  --call-kinds throwEventConstructorError=${PROJECT_SOURCE_DIR}/src/web/event_constructor_errors.def
  --call-kinds eventAttribute=${PROJECT_SOURCE_DIR}/src/web/event_attributes.def)
# The values that built-in script functions and native code read from one table (the generator
# writes the value): `@eventFlag(trusted_flag)`.
set(KIV_BUILTIN_CONSTANT_TABLES ${PROJECT_SOURCE_DIR}/src/web/event_flags.def)
set(KIV_BUILTIN_CONSTANTS --constants eventFlag=${PROJECT_SOURCE_DIR}/src/web/event_flags.def)

function(kiv_builtin_functions target)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(dir ${PROJECT_SOURCE_DIR}/src/builtins)
  file(GLOB units CONFIGURE_DEPENDS ${dir}/*.js)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated-builtins)
  add_custom_command(OUTPUT ${out}/builtin_functions.generated.h ${out}/builtin_functions.generated.cpp
    COMMAND Python3::Interpreter ${KIV_BUILTINS_GENERATOR} --manifest ${dir}/modules.txt --out-dir ${out} --registry ${dir}/module_registry.txt
      ${KIV_BUILTIN_CALL_KINDS} ${KIV_BUILTIN_CONSTANTS}
    DEPENDS ${dir}/modules.txt ${dir}/module_registry.txt ${KIV_BUILTIN_CALL_KIND_TABLES} ${KIV_BUILTIN_CONSTANT_TABLES} ${units} ${KIV_BUILTINS_GENERATOR} ${KIV_BUILTINS_GENERATOR_HELPER} ${KIV_BUILTIN_MODULES_GENERATOR}
    COMMENT "Combining the built-in script functions of src/builtins"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}/builtin_functions.generated.h ${out}/builtin_functions.generated.cpp)
  target_compile_options(${target} PUBLIC "-iquote${out}")
  # Executables are made through the engine's builtin executables, whose header the engine build
  # does not export.
  target_include_directories(${target} SYSTEM AFTER PRIVATE ${KIV_ENGINE_DIR}/src/Source/JavaScriptCore/builtins)
endfunction()

# kiv_builtin_modules(TARGET): the built-in modules written in script (src/builtins/kiv, internal, node
# and thirdparty, in the order of src/builtins/module_registry.txt), checked and embedded by
# generate_builtin_modules.py into builtin_modules.generated.{h,cpp} of the build tree and compiled
# into TARGET.
set(KIV_BUILTIN_MODULES_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/generate_builtin_modules.py)

function(kiv_builtin_modules target)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(dir ${PROJECT_SOURCE_DIR}/src/builtins)
  file(GLOB_RECURSE modules CONFIGURE_DEPENDS ${dir}/kiv/* ${dir}/internal/* ${dir}/node/* ${dir}/thirdparty/*)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated-builtin-modules)
  # The list of files, rewritten only when it changes: a deleted module leaves no newer input
  # behind, so the list itself must be one for the embedding to be made again.
  list(JOIN modules "\n" module_list)
  file(CONFIGURE OUTPUT ${out}/module_files.txt CONTENT "${module_list}\n")
  add_custom_command(OUTPUT ${out}/builtin_modules.generated.h ${out}/builtin_modules.generated.cpp
    COMMAND Python3::Interpreter ${KIV_BUILTIN_MODULES_GENERATOR} --registry ${dir}/module_registry.txt --root ${dir}
      --lazy-bindings ${PROJECT_SOURCE_DIR}/src/module/builtins/lazy_bindings.def
      ${KIV_BUILTIN_CALL_KINDS} --out-dir ${out}
    DEPENDS ${dir}/module_registry.txt ${PROJECT_SOURCE_DIR}/src/module/builtins/lazy_bindings.def
      ${KIV_BUILTIN_CALL_KIND_TABLES} ${modules} ${out}/module_files.txt ${KIV_BUILTIN_MODULES_GENERATOR} ${KIV_BUILTINS_GENERATOR_HELPER}
    COMMENT "Embedding the built-in modules of src/builtins"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}/builtin_modules.generated.h ${out}/builtin_modules.generated.cpp)
  target_compile_options(${target} PUBLIC "-iquote${out}")
endfunction()
