# End-to-end tests: the built door and dsz adapter run as a BBS would run them,
# with the caller played over a pseudo-terminal (python3-pyte, lrzsz's rz) and
# the sysop's console in tmux; the clock scenarios run under libfaketime.
# A test whose tool is missing reports itself skipped (exit code 77).
set(GATEPASS_E2E_DIR ${CMAKE_SOURCE_DIR}/tests/e2e)
# One scenario a line: tests/e2e/test_<scenario>.py.
set(GATEPASS_E2E_SCENARIOS
  attach
  boards
  calls
  carrier
  charset
  check
  clock
  connect
  console
  door32
  faults
  history
  hostile
  injection
  leftovers
  options
  progress
  shared_fs
  startup
  telnet
  upgrade
  wwiv
)
foreach(scenario ${GATEPASS_E2E_SCENARIOS})
  add_test(NAME e2e_${scenario}
           COMMAND /usr/bin/python3 ${GATEPASS_E2E_DIR}/run.py test_${scenario}
           WORKING_DIRECTORY ${GATEPASS_E2E_DIR})
  set_tests_properties(e2e_${scenario} PROPERTIES
    ENVIRONMENT "GATEPASS_SOURCE_DIR=${CMAKE_SOURCE_DIR};GATEPASS_BINARY_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT 420
    SKIP_RETURN_CODE 77)
endforeach()
# Sixteen doors transferring at once load the machine: run alone, so that
# neither they nor the other scenarios miss their time limits.
set_tests_properties(e2e_faults e2e_shared_fs PROPERTIES RUN_SERIAL TRUE)
# Eleven board emulations, each with a whole call and two hang-ups.
set_tests_properties(e2e_boards PROPERTIES TIMEOUT 1200)
# About a hundred calls, each with one file-system call failed.
set_tests_properties(e2e_injection PROPERTIES TIMEOUT 1200)

# The failure-injection scenario preloads this file layer into the door. It is
# built without the sanitizers, which must otherwise come first in the process.
add_library(gatepass_fail_fs MODULE ${GATEPASS_E2E_DIR}/fail_fs.cc)
set_property(TARGET gatepass_fail_fs PROPERTY COMPILE_OPTIONS -fno-sanitize=all)
set_property(TARGET gatepass_fail_fs PROPERTY LINK_OPTIONS "")
target_link_libraries(gatepass_fail_fs PRIVATE ${CMAKE_DL_LIBS})
