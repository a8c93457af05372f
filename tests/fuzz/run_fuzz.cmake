# Run by CTest in one of two ways:
#   cmake -DSOURCE_DIR=... -DFUZZ_DIR=... -DCLANG=... -DCLANGXX=... -DPYTHON3=...
#         -DBUILD_TARGETS=a,b,c -P run_fuzz.cmake
#     configures the clang fuzz build and builds the listed targets;
#   cmake ... -DTARGET=name -DSEEDS=script.py -DMAX_TIME=seconds -P run_fuzz.cmake
#     replays the target's saved crash inputs and fuzzes it for MAX_TIME
#     seconds from the seed corpus the script writes.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

if(BUILD_TARGETS)
  set(ENV{CC} ${CLANG})
  set(ENV{CXX} ${CLANGXX})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${FUZZ_DIR} -G Ninja
      -DCMAKE_C_COMPILER=${CLANG} -DCMAKE_CXX_COMPILER=${CLANGXX}
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATEPASS_SANITIZE=ON -DGATEPASS_FUZZ_BUILD=ON)
  string(REPLACE "," ";" targets "${BUILD_TARGETS}")
  run(${CMAKE_COMMAND} --build ${FUZZ_DIR} --target ${targets})
  return()
endif()

set(corpus ${FUZZ_DIR}/corpus/${TARGET})
run(${PYTHON3} ${SEEDS} ${SOURCE_DIR}/tests/fixtures ${corpus} ${TARGET})

set(ENV{ASAN_OPTIONS} "detect_leaks=0")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1")

# Inputs that once broke a target stay as its regression cases.
file(GLOB crashes LIST_DIRECTORIES false ${SOURCE_DIR}/tests/fuzz/crashes/${TARGET}/*)
list(FILTER crashes EXCLUDE REGEX "/README\\.md$")
if(crashes)
  run(${FUZZ_DIR}/${TARGET} ${crashes})
endif()

file(MAKE_DIRECTORY ${FUZZ_DIR}/artifacts/${TARGET})
run(${FUZZ_DIR}/${TARGET} -max_total_time=${MAX_TIME} -max_len=4096
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix=${FUZZ_DIR}/artifacts/${TARGET}/ ${corpus})
