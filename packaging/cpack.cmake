# The Debian packages, split as Debian splits a library. Build them from a tree configured with
# the Debian prefix (packaging/build-debian-packages.sh does), so the paths are Debian's own:
#   libquorvault-login1      the library, its window program, the settings file (a conffile)
#   libquorvault-login-dev   header, .so link, pkg-config file, CMake package, the exports' pages
#   quorvault-login-doc      the reference pages and the example hosts
#   qrv-reg                  the registry tool a production installer writes InstallPath with
#   quorvault-login-devkit   the reference service SDK and the local service
# each package with binaries with a -dbg package holding the debug information stripped from them.
include(${CMAKE_CURRENT_LIST_DIR}/man-pages.cmake)

set(QRV_RUNTIME_PACKAGE libquorvault-login${PROJECT_VERSION_MAJOR})
set(QRV_PACKAGES_BY_COMPONENT
  runtime ${QRV_RUNTIME_PACKAGE}
  dev libquorvault-login-dev
  doc quorvault-login-doc
  reg qrv-reg
  devkit quorvault-login-devkit
  runtime-dbg ${QRV_RUNTIME_PACKAGE}-dbg
  reg-dbg qrv-reg-dbg
  devkit-dbg quorvault-login-devkit-dbg)

# CPack's own debug packages list their files by the staging folder's path; these are made from
# the build tree's binaries instead, while the packages get the binaries stripped.
set(CPACK_STRIP_FILES ON)
function(qrv_install_debug_info component)
  foreach(target IN LISTS ARGN)
    install(CODE "execute_process(COMMAND sh [[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/split-debug-info.sh]]
                    [[$<TARGET_FILE:${target}>]] \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug\"
                    COMMAND_ERROR_IS_FATAL ANY)"
      COMPONENT ${component})
  endforeach()
endfunction()
qrv_install_debug_info(runtime-dbg quorvault-login qrv-sign-in-window)
qrv_install_debug_info(reg-dbg qrv-reg)
qrv_install_debug_info(devkit-dbg qrv-service qrvsdk)

# Every package carries the copyright file and the changelog in its own documentation folder.
set(QRV_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${QRV_CHANGELOG_GZ}
  COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${QRV_CHANGELOG_GZ}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${QRV_CHANGELOG_GZ})
set(components)
while(QRV_PACKAGES_BY_COMPONENT)
  list(POP_FRONT QRV_PACKAGES_BY_COMPONENT component package)
  list(APPEND components ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  if(component MATCHES "^(.*)-dbg$")
    string(TOUPPER ${CMAKE_MATCH_1} stripped)
    set(of ${CPACK_DEBIAN_${stripped}_PACKAGE_NAME})
    set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION debug)
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${of} (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_${upper}_DESCRIPTION "debug information for ${of}
The debug information of the binaries of
${of}, under /usr/lib/debug by their
build ids, where debuggers look for it.")
  endif()
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${QRV_CHANGELOG_GZ}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  # lintian reads the notes on what it reports from here (see lintian-notes.md).
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides/${package})
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides/${package}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
  endif()
endwhile()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvault-login-doc COMPONENT doc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvault-login-doc/examples COMPONENT doc
  USE_SOURCE_PERMISSIONS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvault-login)
set(CPACK_PACKAGE_VENDOR "Quorvault")
set(CPACK_PACKAGE_CONTACT "Quorvault sign-in plug-in developers <plugin@quorvault.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The settings file goes to the absolute /etc: installed under DESTDIR, it lands in the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE quorvault-login)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(exact "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# CPack would write a shlibs file for every package holding a shared object, the developer kit's
# reference SDK too; the runtime's own names the one library other packages link.
configure_file(${CMAKE_CURRENT_LIST_DIR}/runtime/shlibs.in ${CMAKE_BINARY_DIR}/packaging/runtime/shlibs @ONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/runtime/conffiles ${CMAKE_CURRENT_LIST_DIR}/runtime/triggers
  ${CMAKE_BINARY_DIR}/packaging/runtime/shlibs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "sign-in plug-in of the Quorvault document service
A desktop host loads libquorvault-login.so and drives the sign-in to the
Quorvault document service through nine exported functions: a modal sign-in
dialog with the service's page in an embedded browser (shown by the program
qrv-sign-in-window), an automatic sign-in with a remembered token, and the
sign-in state. The settings file is /etc/quorvault/quorvault-login.json.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${QRV_RUNTIME_PACKAGE} ${exact}")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "quorvault-login-doc, quorvault-login-devkit")
set(CPACK_DEBIAN_DEV_DESCRIPTION "sign-in plug-in of the Quorvault document service - development files
The header quorvault/login_plugin.h, the link to the library, the
pkg-config module quorvault-login and the CMake package quorvault-login,
with a manual page for each export.")

set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOC_DESCRIPTION "sign-in plug-in of the Quorvault document service - documentation
The host developer's reference pages of the plug-in, and example hosts
(without a toolkit, GTK 4 and Qt 6) with a script that signs them in against
the developer kit's local service.")

set(CPACK_DEBIAN_REG_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_REG_DESCRIPTION "registry tool of the Quorvault sign-in plug-in
qrv-reg queries, adds and deletes values in the registry hives the plug-in
reads, in the syntax of the registry command of the platform the plug-in
comes from. An installer writes the host application's InstallPath with it.")

set(CPACK_DEBIAN_DEVKIT_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEVKIT_PACKAGE_DEPENDS "${QRV_RUNTIME_PACKAGE} ${exact}, qrv-reg ${exact}")
set(CPACK_DEBIAN_DEVKIT_DESCRIPTION "developer kit of the Quorvault sign-in plug-in
What a host's tests need to run the whole sign-in offline: the reference
service SDK library and qrv-service, a small Quorvault service on loopback
with fault injection and control endpoints.")
include(CPack)
