# The installed program as a desktop and Debian see it: an install into a
# scratch root, and (in builds without sanitizers, whose binary is no
# package's) the .deb checked by lintian. Both read the build tree and write
# its install_manifest.txt, so they take turns.
set(packaging_dir ${CMAKE_CURRENT_LIST_DIR}/packaging)
add_test(NAME packaging_install
  COMMAND bash ${packaging_dir}/install_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(packaging_install PROPERTIES RESOURCE_LOCK orbit_install_manifest)
if(NOT ORBIT_SANITIZE)
  add_test(NAME packaging_deb
    COMMAND bash ${packaging_dir}/deb_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
            ${CMAKE_CPACK_COMMAND})
  set_tests_properties(packaging_deb PROPERTIES
    RESOURCE_LOCK orbit_install_manifest SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
