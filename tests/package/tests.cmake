# The Debian package as a sysop installs it: cpack builds it from this build
# directory, and the check looks at it unpacked in a scratch root. The package
# ships the normal build, so the sanitizer build does not make one.
if(NOT GATEPASS_SANITIZE)
  add_test(NAME package_deb
           COMMAND ${CMAKE_SOURCE_DIR}/tests/package/check_deb.sh ${CMAKE_BINARY_DIR}
                   ${GATEPASS_VERSION})
  set_tests_properties(package_deb PROPERTIES TIMEOUT 300)
endif()
