# The transfer test runs the dsz adapter the project ships.
if(TARGET door_tests AND TARGET dsz)
  add_dependencies(door_tests dsz)
endif()
