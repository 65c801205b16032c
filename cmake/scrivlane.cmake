# Shared compile settings and helpers for every target of the project.

add_library(scrivlane_options INTERFACE)
target_compile_options(scrivlane_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  $<$<BOOL:${SCRIVLANE_WERROR}>:-Werror>)
target_include_directories(scrivlane_options INTERFACE ${PROJECT_SOURCE_DIR})
if(SCRIVLANE_SANITIZE)
  target_compile_options(scrivlane_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(scrivlane_options INTERFACE -fsanitize=address,undefined)
endif()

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
  target_link_libraries(${name} PRIVATE scrivlane_options scrivlane_test_main GTest::gtest GTest::gmock ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# scrivlane_benchmark(name SOURCES ... LIBS ...): a Google Benchmark binary (not run by ctest).
function(scrivlane_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE scrivlane_options benchmark::benchmark ${ARG_LIBS})
endfunction()
