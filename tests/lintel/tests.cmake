# The idle benchmark's driver (bench/idle runs it by hand; CTest does not).
include(${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
