# Shared build helpers.

# Warnings for our own targets; errors only when QX_WERROR is on (the presets that the test command
# uses turn it on; a plain build, as a packager makes it, only reports them).
option(QX_WERROR "Treat compiler warnings as errors" OFF)
function(qx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
  # GCC 12's optimiser reports overlapping copies inside std::string that cannot happen
  # (-Wrestrict from inlined library code at -O2 and above).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(QX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# qx_generated(<name> DIR <folder> COMMAND <generator command> [REQUIRES <input> ...])
# Generated sources are committed in a generated/ folder of their component. COMMAND, given the
# output folder as its last argument, writes them. Target regenerate rewrites every component's folder;
# test <name>_generated_is_current regenerates into the build folder and compares, and is skipped
# when an input named by REQUIRES (reference data that is never committed) is absent.
if(NOT TARGET regenerate)
  add_custom_target(regenerate)
endif()
function(qx_generated name)
  cmake_parse_arguments(ARG "" "DIR" "COMMAND;REQUIRES" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_check ${PROJECT_SOURCE_DIR}/scripts/check_generated.py)
  set(_requires)
  foreach(_r IN LISTS ARG_REQUIRES)
    list(APPEND _requires --requires ${_r})
  endforeach()
  add_custom_target(regenerate_${name}
    COMMAND ${Python3_EXECUTABLE} ${_check} write --into ${ARG_DIR} ${_requires} -- ${ARG_COMMAND}
    VERBATIM)
  add_dependencies(regenerate regenerate_${name})
  add_test(NAME ${name}_generated_is_current
    COMMAND ${Python3_EXECUTABLE} ${_check} compare --committed ${ARG_DIR}
            --scratch ${CMAKE_CURRENT_BINARY_DIR}/regenerated-${name} ${_requires} -- ${ARG_COMMAND})
  set_tests_properties(${name}_generated_is_current PROPERTIES SKIP_RETURN_CODE 77)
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
