# Installation to the usual places of a Debian system and `make package`,
# a .deb made by CPack. Included from the top-level CMakeLists.txt after
# every program's target exists.
#
#   /usr/sbin/zoradsvc                       the engine
#   /usr/bin/zoraserver                      the administration program
#   /usr/share/zoraserver/                   its shipped data and icon
#   /usr/share/applications/zoraserver.desktop
#   /usr/share/zoradsvc/                     the first zorad.xml and zoradstat.xml
#                                            the maintainer scripts copy into
#                                            /var/lib/zoradsvc when none exist,
#                                            and the registration they copy to
#                                            /etc/zoradsvc
#   /lib/systemd/system/ostrel-ftp-server.service  the engine's unit
#   /usr/share/man/man8/zoradsvc.8.gz, /usr/share/man/man1/zoraserver.1.gz
#   /usr/share/doc/ostrel-ftp-server/        copyright, changelog, README.md.gz

include(GNUInstallDirs)

set(ZORA_PACKAGE_NAME ostrel-ftp-server)
# Where the package puts the programs (CPack's prefix, not `make install`'s).
set(ZORA_PACKAGE_PREFIX /usr)
set(ZORA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZORA_ADMIN_DATA ${CMAKE_INSTALL_DATADIR}/zoraserver)
set(ZORA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${ZORA_PACKAGE_NAME})

install(TARGETS zoradsvc RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

# The engine's first configuration for a machine: the server of the ready
# default on port 21 of every address and without any account, so that
# nothing is served until an administrator adds one.
# Read when configuring: a change of it configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/conf/zorad.xml.in)
file(READ ${PROJECT_SOURCE_DIR}/conf/zorad.xml.in ZORA_FIRST_CONFIG)
string(REGEX REPLACE "<user name=\"anonymous\">.*</user>\n" "" ZORA_FIRST_CONFIG "${ZORA_FIRST_CONFIG}")
string(REPLACE "<ip>127.0.0.1</ip>" "<ip>0.0.0.0</ip>" ZORA_FIRST_CONFIG "${ZORA_FIRST_CONFIG}")
string(REPLACE "@PORT@" "21" ZORA_FIRST_CONFIG "${ZORA_FIRST_CONFIG}")
if(ZORA_FIRST_CONFIG MATCHES "@|<user ")
  message(FATAL_ERROR "conf/zorad.xml.in changed: the package's first zorad.xml would keep an account or a placeholder")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/packaging/zorad.xml "${ZORA_FIRST_CONFIG}")
install(FILES ${PROJECT_BINARY_DIR}/packaging/zorad.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/zoradsvc)
install(FILES ${PROJECT_SOURCE_DIR}/conf/zoradstat.xml.in DESTINATION ${CMAKE_INSTALL_DATADIR}/zoradsvc
        RENAME zoradstat.xml)

# The unit and the registration of the installed engine, written by the
# engine's own registration code as `zoradsvc /service` writes them.
add_executable(zora_service_files ${ZORA_PACKAGING_DIR}/service_files_main.cpp)
target_compile_options(zora_service_files PRIVATE ${ZORA_WARNINGS})
target_link_libraries(zora_service_files PRIVATE zora_engine_automation)
set(ZORA_SERVICE_FILES_DIR ${PROJECT_BINARY_DIR}/packaging/service)
set(ZORA_UNIT ${ZORA_SERVICE_FILES_DIR}/ostrel-ftp-server.service)
set(ZORA_REGISTRATION ${ZORA_SERVICE_FILES_DIR}/registration.json)
add_custom_command(OUTPUT ${ZORA_UNIT} ${ZORA_REGISTRATION}
  COMMAND zora_service_files ${ZORA_SERVICE_FILES_DIR} ${ZORA_PACKAGE_PREFIX}/${CMAKE_INSTALL_SBINDIR}/zoradsvc
          /var/lib/zoradsvc
  DEPENDS zora_service_files)
add_custom_target(zora_package_service_files ALL DEPENDS ${ZORA_UNIT} ${ZORA_REGISTRATION})
install(FILES ${ZORA_UNIT} DESTINATION /lib/systemd/system)
install(FILES ${ZORA_REGISTRATION} DESTINATION ${CMAKE_INSTALL_DATADIR}/zoradsvc)

# The manual pages, compressed as Debian wants them.
foreach(page zoradsvc.8 zoraserver.1)
  string(REGEX REPLACE ".*\\." "" section ${page})
  set(compressed ${PROJECT_BINARY_DIR}/packaging/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9nc ${ZORA_PACKAGING_DIR}/man/${page} > ${compressed}
    DEPENDS ${ZORA_PACKAGING_DIR}/man/${page})
  list(APPEND ZORA_MAN_PAGES ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(zora_package_man_pages ALL DEPENDS ${ZORA_MAN_PAGES})

# The administration program and what it reads beside itself, else in
# /usr/share/zoraserver: its texts, help pages and acknowledgements.
if(TARGET zoraserver)
  install(TARGETS zoraserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${ZORA_PACKAGING_DIR}/zoraserver.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${ZORA_PACKAGING_DIR}/zoraserver.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/lang/lang.xml ${PROJECT_SOURCE_DIR}/help/acknowledgement.txt
        ${ZORA_PACKAGING_DIR}/zoraserver.svg DESTINATION ${ZORA_ADMIN_DATA})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/pages/ DESTINATION ${ZORA_ADMIN_DATA}/help)

# Debian wants its changelog compressed, reproducibly (no name, no time).
set(ZORA_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${ZORA_CHANGELOG}
  COMMAND gzip -9nc ${ZORA_PACKAGING_DIR}/debian/changelog > ${ZORA_CHANGELOG}
  DEPENDS ${ZORA_PACKAGING_DIR}/debian/changelog)
add_custom_target(zora_package_changelog ALL DEPENDS ${ZORA_CHANGELOG})
install(FILES ${ZORA_PACKAGING_DIR}/debian/copyright ${ZORA_CHANGELOG} DESTINATION ${ZORA_DOC_DIR})
# The user documentation, where Debian keeps it, compressed as Debian wants
# it: accounts, FTPS and what FTP clients need, for whoever installed only
# the package.
set(ZORA_README ${PROJECT_BINARY_DIR}/packaging/README.md.gz)
add_custom_command(OUTPUT ${ZORA_README}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/README.md > ${ZORA_README}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
add_custom_target(zora_package_readme ALL DEPENDS ${ZORA_README})
install(FILES ${ZORA_README} DESTINATION ${ZORA_DOC_DIR})
# lintian's findings that are right for this package, each with its reason.
install(FILES ${ZORA_PACKAGING_DIR}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${ZORA_PACKAGE_NAME})

# What the package holds, built without the tests: `make package` builds
# this target, then runs cpack.
add_custom_target(zora_package_contents DEPENDS zoradsvc zora_package_changelog zora_package_readme
                  zora_package_service_files zora_package_man_pages)
if(TARGET zoraserver)
  add_dependencies(zora_package_contents zoraserver)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZORA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ostrel FTP Server developers")
set(CPACK_PACKAGE_CONTACT "Ostrel FTP Server developers <ostrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ostrel FTP Server: FTP and FTPS server with a desktop administration program")
set(CPACK_PACKAGE_DESCRIPTION
  "Ostrel FTP Server in two programs. zoradsvc serves FTP and FTPS
(explicit after AUTH SSL, or implicit) as a systemd service, configured
by XML documents in /var/lib/zoradsvc. zoraserver, the administration
program, watches and reconfigures it through a local socket open to the
members of the group zoradadmin.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${ZORA_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian 12's libraries as the programs actually link them (dpkg-shlibdeps),
# and the tools the maintainer scripts call.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
if(TARGET zoraserver)
  # Qt finds its display plugins at run time; the linker does not see them.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${ZORA_PACKAGING_DIR}/debian/postinst
  ${ZORA_PACKAGING_DIR}/debian/prerm
  ${ZORA_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
