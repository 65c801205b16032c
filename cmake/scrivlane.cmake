# Shared compile settings and helpers for every target of the project.

add_library(scrivlane_options INTERFACE)
target_compile_options(scrivlane_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  $<$<BOOL:${SCRIVLANE_WERROR}>:-Werror>
  # clang counts the name of a json::Record for a test's own record as unused; it is read on errors only.
  $<$<CXX_COMPILER_ID:Clang>:-Wno-unused-const-variable>)
target_include_directories(scrivlane_options INTERFACE ${PROJECT_SOURCE_DIR})
if(SCRIVLANE_SANITIZE)
  target_compile_options(scrivlane_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(scrivlane_options INTERFACE -fsanitize=address,undefined)
endif()
set(scrivlane_fuzz_targets OFF)
if(SCRIVLANE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(scrivlane_fuzz_targets ON)
  # Coverage for the fuzzer in every object, so that the targets link the libraries the suites link.
  target_compile_options(scrivlane_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# The tests' own files build with light optimisation: -O2 took over half of their compile time (about a
# quarter of the whole build's), while without any the property tests' reference models ran three times
# slower. Nor do they need the fuzzer's coverage, which guides fuzz targets through the libraries.
add_library(scrivlane_test_options INTERFACE)
target_compile_options(scrivlane_test_options INTERFACE -O1
  $<$<BOOL:${scrivlane_fuzz_targets}>:-fno-sanitize=fuzzer-no-link>)

# The sanitized tree (scripts/build makes it in build/sanitized) builds the headless suites and the fuzz
# targets again; this tree registers them with ctest beside its own, "_sanitized" after a suite's name.
set(scrivlane_sanitized_twins ${SCRIVLANE_SANITIZED_SUITES})
set(SCRIVLANE_FUZZ_SECONDS 10 CACHE STRING "How long ctest runs each fuzz target")
set(scrivlane_sanitizer_environment UBSAN_OPTIONS=print_stacktrace=1
    LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/leak_suppressions.txt)

# The folder of the sanitized tree that matches the current one.
function(scrivlane_sanitized_dir out)
  file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(${out} ${PROJECT_BINARY_DIR}/sanitized/${relative} PARENT_SCOPE)
endfunction()

# scrivlane_library(name SOURCES ... LIBS ...): a static library with the project's options.
function(scrivlane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC scrivlane_options ${ARG_LIBS})
endfunction()

# scrivlane_test(name SOURCES ... LIBS ...): a GoogleTest binary registered with ctest.
# Its main gives every test a temporary HOME and XDG folders.
function(scrivlane_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE scrivlane_options scrivlane_test_main GTest::gtest GTest::gmock ${ARG_LIBS}
                        scrivlane_test_options)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  if(scrivlane_sanitized_twins)
    scrivlane_sanitized_dir(dir)
    add_test(NAME ${name}_sanitized COMMAND ${dir}/${name} --gtest_brief=1)
    set_tests_properties(${name}_sanitized PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} TIMEOUT 1500
                         ENVIRONMENT "${scrivlane_sanitizer_environment}")
  endif()
endfunction()

# scrivlane_fuzz(name SOURCES ... LIBS ... SEEDS ... [DEFINITIONS ...]): a libFuzzer target, built in a tree configured with
# SCRIVLANE_FUZZ under clang. ctest runs it for SCRIVLANE_FUZZ_SECONDS from the SEEDS (files or folders, if any),
# keeping what it finds in <name>_corpus beside the binary; scripts/fuzz runs it for longer.
function(scrivlane_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;SEEDS;DEFINITIONS" ${ARGN})
  if(scrivlane_fuzz_targets)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE scrivlane_options ${ARG_LIBS})
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(REMOVE_RECURSE ${CMAKE_CURRENT_BINARY_DIR}/${name}_seeds)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}_seeds)
    if(ARG_SEEDS)
      file(COPY ${ARG_SEEDS} DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/${name}_seeds)
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  elseif(scrivlane_sanitized_twins)
    scrivlane_sanitized_dir(dir)
  else()
    return()
  endif()
  # A fixed seed: each run of the tests tries the same inputs in the same order, so it passes or fails
  # the same way; scripts/fuzz explores with a fresh seed each time.
  add_test(NAME ${name}
           COMMAND ${dir}/${name} -seed=1 -max_total_time=${SCRIVLANE_FUZZ_SECONDS} -timeout=30 -rss_limit_mb=2560
                   -print_final_stats=1 ${dir}/${name}_corpus ${dir}/${name}_seeds)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${scrivlane_sanitizer_environment}")
endfunction()

# scrivlane_benchmark(name SOURCES ... LIBS ...): a Google Benchmark binary (not run by ctest).
function(scrivlane_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE scrivlane_options benchmark::benchmark ${ARG_LIBS})
endfunction()
