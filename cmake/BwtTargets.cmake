# Shared build rules: warning levels, sanitizers, how .cu sources build on the CPU runtime, test registration.

# IEEE semantics are load-bearing (NaN ages count as dead): never allow fast-math style flags.
set(BWT_COMMON_FLAGS -fno-fast-math -ffp-contract=off)

if(BWT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(BWT_SANITIZE=1)
endif()
if(BWT_FUZZ)
  # Coverage for libFuzzer in every library and in the plug-in module; only the fuzz targets link its main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(BWT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(BWT_TSAN=1)
endif()

# Plug-in code: warnings are errors.
function(bwt_plugin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror ${BWT_COMMON_FLAGS})
endfunction()

# Stand-ins may be laxer, but keep the same floating-point rules.
function(bwt_platform_warnings target)
  target_compile_options(${target} PRIVATE -Wall ${BWT_COMMON_FLAGS})
endfunction()

# Compile .cu files as C++ against the CPU runtime (platform/cuda) in the default build.
function(bwt_cuda_as_cxx)
  foreach(src ${ARGN})
    set_source_files_properties(${src} PROPERTIES LANGUAGE CXX COMPILE_OPTIONS "-xc++")
  endforeach()
endfunction()

# A static library that is part of the plug-in module (linked into it and into its tests).
# Usage: bwt_plugin_library(bwt_storm SOURCES a.cpp b.cpp LIBS bwt_gpu)
function(bwt_plugin_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  foreach(src ${A_SOURCES})
    if(src MATCHES "\\.cu$")
      bwt_cuda_as_cxx(${src})
    endif()
  endforeach()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  bwt_plugin_warnings(${name})
endfunction()

# A GoogleTest executable registered with CTest, one entry per test case.
# Usage: bwt_test(test_storm SOURCES a_test.cpp LIBS bwt_storm)
function(bwt_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # Helpers shared by several test folders live in tests/common.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -Wall ${BWT_COMMON_FLAGS})
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "BWT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
