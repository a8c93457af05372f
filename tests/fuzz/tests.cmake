# Fuzzing of the drop-file readers with libFuzzer.
#
# libFuzzer needs clang, while the main build may use g++. So the main build
# only registers a CTest test that configures this same source tree a second
# time with clang (in <build>/fuzz-clang, GATEPASS_FUZZ_BUILD=ON), builds the
# fuzz target there and runs it for a short while on a seed corpus made from
# our fixtures. The nested build defines the target below; nothing of it ever
# touches the main build's own targets.

if(GATEPASS_FUZZ_BUILD)
  # Inside the clang build: the subsystems are instrumented for coverage, and
  # warnings that only clang gives on other modules must not stop the fuzzer.
  foreach(lib gp_platform gp_display gp_dropfile)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link -Wno-error)
  endforeach()
  add_executable(drop_file_fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/drop_file_fuzz.cc)
  target_link_libraries(drop_file_fuzz PRIVATE gp_dropfile gp_display gp_platform)
  target_compile_options(drop_file_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(drop_file_fuzz PRIVATE -fsanitize=fuzzer)
  return()
endif()

find_program(GATEPASS_CLANGXX clang++)
find_program(GATEPASS_CLANG clang)
find_program(GATEPASS_PYTHON3 python3)
if(GATEPASS_CLANGXX AND GATEPASS_CLANG AND GATEPASS_PYTHON3)
  add_test(NAME drop_file_fuzz
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
      -DFUZZ_DIR=${CMAKE_BINARY_DIR}/fuzz-clang
      -DCLANG=${GATEPASS_CLANG}
      -DCLANGXX=${GATEPASS_CLANGXX}
      -DPYTHON3=${GATEPASS_PYTHON3}
      -DMAX_TIME=20
      -P ${CMAKE_SOURCE_DIR}/tests/fuzz/run_fuzz.cmake)
  set_tests_properties(drop_file_fuzz PROPERTIES TIMEOUT 900 LABELS fuzz)
else()
  message(STATUS "clang++ not found: the drop-file fuzz test is not registered")
endif()
