# Fuzzing of what the door parses from outside: the drop-file readers, the
# colour markup of the screen file, the ANSI console interpreter and the
# filters of the caller's input (telnet, cursor reports), each a libFuzzer
# target tests/fuzz/<name>.cc.
#
# libFuzzer needs clang, while the main build may use g++. So the main build
# only registers CTest tests: one (fuzz_build) configures this same source tree
# a second time with clang (in <build>/fuzz-clang, GATEPASS_FUZZ_BUILD=ON) and
# builds every target there; then one test per target replays its saved crash
# inputs (tests/fuzz/crashes/<name>/) and fuzzes it for a short while from its
# seed corpus. The nested build defines the targets below; nothing of it ever
# touches the main build's own targets.

if(GATEPASS_FUZZ_BUILD)
  # Inside the clang build: the subsystems are instrumented for coverage, and
  # warnings that only clang gives on other modules must not stop the fuzzer.
  foreach(lib gp_platform gp_line gp_console gp_services gp_display gp_dropfile)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link -Wno-error)
  endforeach()
  # A target and the libraries it is linked against.
  function(gatepass_fuzz_target name)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.cc)
    target_link_libraries(${name} PRIVATE ${ARGN})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endfunction()
  gatepass_fuzz_target(drop_file_fuzz gp_dropfile gp_display gp_platform)
  gatepass_fuzz_target(markup_fuzz gp_display gp_dropfile gp_platform)
  gatepass_fuzz_target(ansi_console_fuzz gp_console gp_platform)
  gatepass_fuzz_target(line_filter_fuzz gp_line gp_platform)
  return()
endif()

# Each target with the script that writes its seed corpus (called with the
# fixtures folder, the corpus folder and the target's name).
set(GATEPASS_FUZZ_TARGETS
  drop_file_fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/make_seeds.py
  markup_fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/make_screen_seeds.py
  ansi_console_fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/make_screen_seeds.py
  line_filter_fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/make_line_seeds.py)

find_program(GATEPASS_CLANGXX clang++)
find_program(GATEPASS_CLANG clang)
find_program(GATEPASS_PYTHON3 python3)
if(GATEPASS_CLANGXX AND GATEPASS_CLANG AND GATEPASS_PYTHON3)
  set(fuzz_names "")
  set(fuzz_args
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DFUZZ_DIR=${CMAKE_BINARY_DIR}/fuzz-clang
    -DCLANG=${GATEPASS_CLANG}
    -DCLANGXX=${GATEPASS_CLANGXX}
    -DPYTHON3=${GATEPASS_PYTHON3})
  list(LENGTH GATEPASS_FUZZ_TARGETS fuzz_count)
  math(EXPR fuzz_last "${fuzz_count} - 1")
  foreach(i RANGE 0 ${fuzz_last} 2)
    math(EXPR j "${i} + 1")
    list(GET GATEPASS_FUZZ_TARGETS ${i} name)
    list(GET GATEPASS_FUZZ_TARGETS ${j} seeds)
    list(APPEND fuzz_names ${name})
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} ${fuzz_args} -DTARGET=${name} -DSEEDS=${seeds} -DMAX_TIME=20
        -P ${CMAKE_SOURCE_DIR}/tests/fuzz/run_fuzz.cmake)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz
      FIXTURES_REQUIRED fuzz_clang_build)
  endforeach()
  # One build for all targets, so that the runs never build side by side.
  string(REPLACE ";" "," fuzz_list "${fuzz_names}")
  add_test(NAME fuzz_build
    COMMAND ${CMAKE_COMMAND} ${fuzz_args} -DBUILD_TARGETS=${fuzz_list}
      -P ${CMAKE_SOURCE_DIR}/tests/fuzz/run_fuzz.cmake)
  set_tests_properties(fuzz_build PROPERTIES TIMEOUT 900 LABELS fuzz
    FIXTURES_SETUP fuzz_clang_build)
else()
  message(STATUS "clang++ not found: the fuzz tests are not registered")
endif()
