# Shared build helpers.

# Warnings as errors for our own targets.
function(qx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
                         -Wno-unused-parameter)
endfunction()

# qx_add_bundle(<Name> SOURCES ... [RESOURCES file.rsrc ...])
# Builds an add-on bundle: a folder bundles/<Name>.bundle holding <Name>.so and its resources,
# so that the bundle's location is the folder.
function(qx_add_bundle name)
  cmake_parse_arguments(ARG "" "" "SOURCES;RESOURCES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set(_dir ${CMAKE_BINARY_DIR}/bundles/${name}.bundle)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${_dir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  qx_warnings(${name})
  foreach(_r IN LISTS ARG_RESOURCES)
    get_filename_component(_rn ${_r} NAME)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_r} ${_dir}/${_rn}
      VERBATIM)
  endforeach()
  if(ARG_RESOURCES AND TARGET yrcheck)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND yrcheck ${ARG_RESOURCES}
      VERBATIM)
  endif()
endfunction()

# qx_add_fuzzer(<name> SOURCES ... LIBS ... [CORPUS <dir>] [DICT <file>])
# A libFuzzer target, built only with -DQX_FUZZ=ON (preset "fuzz"). scripts/fuzz.sh runs every
# target listed in <build>/fuzzers.txt, starting from its committed seed corpus.
set_property(GLOBAL PROPERTY QX_FUZZERS "")
function(qx_add_fuzzer name)
  if(NOT QX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  set(_line "${name}|${ARG_CORPUS}|${ARG_DICT}")
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt.in "${_line}\n")
endfunction()
