# kiv_generated_classes(TARGET AGGREGATE): the engine bindings of every *.classes.json under the
# calling area's folder, written at build time by generate_classes.py into the build tree and
# compiled into TARGET. Each definition has its own rule, so a change to one rebuilds only its
# bindings and the sources that include its header. AGGREGATE names the function
# register_<AGGREGATE>_classes() that registers the area's classes; definitions under a testing/
# folder stay out of it (tests register them themselves).
set(KIV_CLASS_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/generate_classes.py)
set(KIV_CLASS_GENERATOR_HELPER ${CMAKE_CURRENT_LIST_DIR}/generated_files.py)

function(kiv_generated_classes target aggregate)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(GLOB_RECURSE definitions CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.classes.json)
  set(out_root ${CMAKE_CURRENT_BINARY_DIR}/generated-classes)
  file(RELATIVE_PATH area_rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(registered "")
  foreach(definition ${definitions})
    get_filename_component(dir ${definition} DIRECTORY)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${dir})
    get_filename_component(name ${definition} NAME)
    string(REGEX REPLACE "\\.classes\\.json$" "" stem ${name})
    set(header ${out_root}/${rel}/${stem}.generated.h)
    set(source ${out_root}/${rel}/${stem}.generated.cpp)
    add_custom_command(OUTPUT ${header} ${source}
      COMMAND Python3::Interpreter ${KIV_CLASS_GENERATOR} --out-dir ${out_root}/${rel} --rel-dir ${rel} ${definition}
      DEPENDS ${definition} ${KIV_CLASS_GENERATOR} ${KIV_CLASS_GENERATOR_HELPER}
      COMMENT "Generating the class bindings of ${rel}/${name}"
      VERBATIM)
    target_sources(${target} PRIVATE ${header} ${source})
    if(NOT rel MATCHES "(^|/)testing(/|$)")
      list(APPEND registered ${definition})
    endif()
  endforeach()
  set(aggregate_source ${out_root}/${area_rel}/${aggregate}_classes.generated.cpp)
  add_custom_command(OUTPUT ${aggregate_source}
    COMMAND Python3::Interpreter ${KIV_CLASS_GENERATOR} --aggregate ${aggregate} --output ${aggregate_source} ${registered}
    DEPENDS ${registered} ${KIV_CLASS_GENERATOR} ${KIV_CLASS_GENERATOR_HELPER}
    COMMENT "Listing the generated classes of ${area_rel}"
    VERBATIM)
  target_sources(${target} PRIVATE ${aggregate_source})
  target_compile_options(${target} PUBLIC "-iquote${out_root}")
endfunction()
