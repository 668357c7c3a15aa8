# qs_add_subfolders([SKIP name ...]): adds every sub-folder of the current
# source folder that has a CMakeLists.txt, except those named after SKIP.
function(qs_add_subfolders)
  cmake_parse_arguments(ARG "" "" "SKIP" ${ARGN})
  file(GLOB _dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_d ${_dirs})
    get_filename_component(_leaf ${_d} NAME)
    if(IS_DIRECTORY ${_d} AND EXISTS ${_d}/CMakeLists.txt AND NOT _leaf IN_LIST ARG_SKIP)
      add_subdirectory(${_d})
    endif()
  endforeach()
endfunction()

# qs_static_library(NAME [DEPS ...]): the static library of the current source
# folder, built from every .cpp file in it and its topic sub-folders, except
# those of fuzz/ folders (fuzz targets, built by their tests folder).
function(qs_static_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(.*/)?fuzz/")
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QS_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  qs_library_pch(${name})
endfunction()

# qs_library_pch(TARGET): in the sanitized test build, a library of the
# program shares one precompiled header of the standard headers most of its
# sources include, made once with the base library (the first one; the
# others are built with the same flags). Other builds go without it, so that
# a missing #include still fails there.
function(qs_library_pch target)
  if(NOT QS_SANITIZE)
    return()
  endif()
  if(target STREQUAL "base")
    set(_headers)
    foreach(_h algorithm array atomic chrono cmath cstdint cstdlib cstring exception functional
        limits memory mutex string string_view utility vector)
      list(APPEND _headers "$<$<COMPILE_LANGUAGE:CXX>:<${_h}$<ANGLE-R>>")
    endforeach()
    target_precompile_headers(base PRIVATE ${_headers})
  else()
    target_precompile_headers(${target} REUSE_FROM base)
  endif()
endfunction()

# qs_add_tests(NAME [SHARDS n] [DEPS ...] [PROPERTIES ...] [ENVIRONMENT ...]
#              [LABELS ...]): one GoogleTest program from every .cpp in the
# current tests folder and its sub-folders, except fixtures/ (run-time loaded
# libraries, built by qs_test_fixture) and the sources of the shared test
# helper libraries (tests/CMakeLists.txt); DEPS names its main (qs_test_main,
# which initialises the base library first, or GTest::gtest_main) and the
# helper libraries it uses; PROPERTIES are further ctest properties of every
# shard (fixtures, resource locks); ENVIRONMENT and LABELS are added to every
# shard's own; SKIP_DIRS are sub-folders (of the calling folder) with a test
# program of their own, whose sources stay out of this one.
#
# ctest runs the program in SHARDS shards (default 8), each one process that
# runs every n-th test, rather than one process per test: each process pays
# the sanitizers' start-up, which would otherwise dominate the run as the
# tests grow. `ctest -R NAME` runs one program; run a single test with
# `build-test/tests/NAME --gtest_filter=Suite.Test`.
#
# The program's own sources compile without optimisation (the libraries under
# test keep the build's level and the sanitizers): test code runs once, and
# optimising it costs most of its compile time. They share one precompiled
# header of GoogleTest and common standard headers (tests/CMakeLists.txt).
function(qs_add_tests name)
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS;PROPERTIES;ENVIRONMENT;LABELS;SKIP_DIRS" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 8)
  endif()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/fixtures/")
  # Sub-folders that build a test program of their own.
  foreach(_dir ${ARG_SKIP_DIRS})
    list(FILTER _srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/")
  endforeach()
  get_property(_support GLOBAL PROPERTY QS_TEST_SUPPORT_SOURCES)
  if(_support)
    list(REMOVE_ITEM _srcs ${_support})
  endif()
  add_executable(${name} ${_srcs})
  qs_test_code(${name})
  # -pthread as in the precompiled header (which qs_test_main makes with the
  # base library's flags); GCC rejects it where _REENTRANT differs.
  target_precompile_headers(${name} REUSE_FROM qs_test_main)
  target_compile_options(${name} PRIVATE -pthread)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  math(EXPR _last "${ARG_SHARDS} - 1")
  foreach(_i RANGE ${_last})
    add_test(NAME ${name}.shard${_i} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}.shard${_i} PROPERTIES TIMEOUT 1200 ${ARG_PROPERTIES})
    set_property(TEST ${name}.shard${_i} APPEND PROPERTY ENVIRONMENT
      "GTEST_TOTAL_SHARDS=${ARG_SHARDS}" "GTEST_SHARD_INDEX=${_i}" ${ARG_ENVIRONMENT})
    if(ARG_LABELS)
      set_property(TEST ${name}.shard${_i} APPEND PROPERTY LABELS ${ARG_LABELS})
    endif()
  endforeach()
endfunction()

# qs_test_code(TARGET): compiles a test program or test helper library with our
# warnings and without optimisation (after the build type's and the
# sanitizers' level, so it wins). In the sanitized build the test code goes
# without UndefinedBehaviorSanitizer's null-pointer and alignment checks: at
# -O0 they guard every member access, about a third of a test source's
# compile time, while a null dereference in test code still stops the test
# through AddressSanitizer's report. The libraries under test keep every check.
function(qs_test_code target)
  target_compile_options(${target} PRIVATE ${QS_WARNINGS} -O0)
  if(QS_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=null,alignment)
  endif()
endfunction()

# qs_test_support(NAME SOURCES ... [DEPS ...]): a static library of test helpers
# shared by several test programs, compiled once like test code; its folder is
# on the include path of its users, and qs_add_tests leaves its sources out of
# the program of the folder they are in.
function(qs_test_support name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  qs_test_code(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} GTest::gtest GTest::gmock)
  foreach(_src ${ARG_SOURCES})
    get_filename_component(_dir ${_src} DIRECTORY)
    target_include_directories(${name} PUBLIC ${_dir})
    set_property(GLOBAL APPEND PROPERTY QS_TEST_SUPPORT_SOURCES ${_src})
  endforeach()
endfunction()

# qs_test_fixture(TESTS NAME SOURCE DEFINE): a shared library loaded at run time
# by the test executable TESTS, built beside it; its path reaches the tests as
# the macro DEFINE.
function(qs_test_fixture tests name source define)
  add_library(${name} MODULE ${source})
  target_compile_options(${name} PRIVATE ${QS_WARNINGS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${tests} ${name})
  target_compile_definitions(${tests} PRIVATE ${define}="$<TARGET_FILE:${name}>")
endfunction()

# qs_without_sanitizers(TARGET ...): builds and links each target without the
# sanitizers' options, for code that must run without them (programs under
# an address-space limit, libraries loaded by processes built without them).
function(qs_without_sanitizers)
  foreach(_target ${ARGN})
    foreach(_prop COMPILE_OPTIONS LINK_OPTIONS)
      get_target_property(_opts ${_target} ${_prop})
      if(_opts)
        list(FILTER _opts EXCLUDE REGEX "sanitize")
        set_target_properties(${_target} PROPERTIES ${_prop} "${_opts}")
      endif()
    endforeach()
  endforeach()
endfunction()

# qs_fuzz_replay(NAME TEST test SEEDS folder SOURCES ... [DEPS ...]): a fuzz
# target (a source defining LLVMFuzzerTestOneInput) built with the replay
# driver of tests/FuzzReplayMain.cpp, and the ctest entry that runs it once
# over every seed. With clang the same sources could be built with
# -fsanitize=fuzzer instead.
function(qs_fuzz_replay name)
  cmake_parse_arguments(ARG "" "TEST;SEEDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/FuzzReplayMain.cpp)
  target_compile_options(${name} PRIVATE ${QS_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${ARG_TEST} COMMAND ${name} ${ARG_SEEDS})
endfunction()
