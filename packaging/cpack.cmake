# Two Debian packages: the plug-in for hosts, and the kit its developers test against.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT plugin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT plugin USE_SOURCE_PERMISSIONS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvault-login)
set(CPACK_PACKAGE_VENDOR "Quorvault")
set(CPACK_PACKAGE_CONTACT "Quorvault sign-in plug-in developers <plugin@quorvault.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sign-in plug-in of the Quorvault document service")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL plugin devkit)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME quorvault-login)
set(CPACK_DEBIAN_DEVKIT_PACKAGE_NAME quorvault-login-devkit)
set(CPACK_DEBIAN_DEVKIT_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_PLUGIN_DESCRIPTION
  "The plug-in library, its header, pkg-config file, CMake package, settings file and reference pages")
set(CPACK_COMPONENT_DEVKIT_DESCRIPTION
  "The reference service SDK library, the local service qrv-service and the registry tool qrv-reg")
include(CPack)
