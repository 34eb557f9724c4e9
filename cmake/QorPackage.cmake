# Packages of the installed library, made with CPack from the install rules
# (cmake/QorInstall.cmake): on Linux a Debian package "qorrl" (library,
# headers, CMake package, pkg-config file, documents, .NET declarations, and
# the machine-wide folder /var/lib/qorrl made by its postinst), for Windows a
# zip SDK with the same tree.
#   cpack --config build/linux/CPackConfig.cmake -G DEB
#   cpack --config build/win32/CPackConfig.cmake -G ZIP
set(CPACK_PACKAGE_NAME "qorrl")
set(CPACK_PACKAGE_VENDOR "Qor")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reporting library for installed products")
set(CPACK_PACKAGE_DESCRIPTION "A dynamic library that a host product drives through thirteen plain C
functions to tell a reporting server that it is installed and used, with the
headers, a CMake package, a pkg-config file and .NET declarations.")
set(CPACK_PACKAGE_CONTACT "Qor reporting library authors <qorrl@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "QorReportLibrary-${PROJECT_VERSION}-win32-sdk")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends from the library's own links; a shlibs file and the ldconfig
  # trigger for the shared library.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/postinst"
                                         "${PROJECT_SOURCE_DIR}/cmake/debian/postrm"
                                         "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")
endif()

# The packages hold everything but the split debug information.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")

include(CPack)
