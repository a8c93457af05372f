# The transfer tests run the dsz adapter the project ships.
if(TARGET door_tests AND TARGET dsz)
  add_dependencies(door_tests dsz)
endif()

# A caller on a pseudo-terminal downloads the example's offered file with rz.
find_program(GATEPASS_RZ rz)
find_package(Python3 COMPONENTS Interpreter)
if(GATEPASS_RZ AND Python3_Interpreter_FOUND)
  add_test(NAME door_remote_download
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/door/remote_download.py
                   ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(door_remote_download PROPERTIES TIMEOUT 120)
endif()
