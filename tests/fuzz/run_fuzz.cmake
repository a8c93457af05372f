# Configures the clang fuzz build, builds drop_file_fuzz, replays the saved
# crash inputs and fuzzes for MAX_TIME seconds from the seed corpus.
# Run by CTest: cmake -DSOURCE_DIR=... -DFUZZ_DIR=... -DCLANG=... -DCLANGXX=...
#                     -DPYTHON3=... -DMAX_TIME=... -P run_fuzz.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

set(ENV{CC} ${CLANG})
set(ENV{CXX} ${CLANGXX})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${FUZZ_DIR} -G Ninja
    -DCMAKE_C_COMPILER=${CLANG} -DCMAKE_CXX_COMPILER=${CLANGXX}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATEPASS_SANITIZE=ON -DGATEPASS_FUZZ_BUILD=ON)
run(${CMAKE_COMMAND} --build ${FUZZ_DIR} --target drop_file_fuzz)

set(corpus ${FUZZ_DIR}/corpus)
run(${PYTHON3} ${SOURCE_DIR}/tests/fuzz/make_seeds.py ${SOURCE_DIR}/tests/fixtures ${corpus})

set(ENV{ASAN_OPTIONS} "detect_leaks=0")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1")

# Inputs that once broke a reader stay as regression cases.
file(GLOB crashes ${SOURCE_DIR}/tests/fuzz/crashes/*)
list(FILTER crashes EXCLUDE REGEX "/README\\.md$")
if(crashes)
  run(${FUZZ_DIR}/drop_file_fuzz ${crashes})
endif()

run(${FUZZ_DIR}/drop_file_fuzz -max_total_time=${MAX_TIME} -max_len=4096
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix=${FUZZ_DIR}/ ${corpus})
