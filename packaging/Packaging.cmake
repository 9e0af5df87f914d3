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
#                                            /var/lib/zoradsvc when none exist
#   /usr/share/doc/zora-ftp-server/          copyright, changelog

include(GNUInstallDirs)

set(ZORA_PACKAGE_NAME zora-ftp-server)
set(ZORA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZORA_ADMIN_DATA ${CMAKE_INSTALL_DATADIR}/zoraserver)
set(ZORA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${ZORA_PACKAGE_NAME})

install(TARGETS zoradsvc RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})

# The engine's first configuration for a machine: the server of the ready
# default on port 21 of every address and without any account, so that
# nothing is served until an administrator adds one.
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

# What the package holds, built without the tests: `make package` builds
# this target, then runs cpack.
add_custom_target(zora_package_contents DEPENDS zoradsvc zora_package_changelog)
if(TARGET zoraserver)
  add_dependencies(zora_package_contents zoraserver)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZORA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zora developers")
set(CPACK_PACKAGE_CONTACT "Zora developers <zora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FTP and FTPS server with a desktop administration program")
set(CPACK_PACKAGE_DESCRIPTION
  "zoradsvc serves FTP and FTPS (explicit after AUTH SSL, or implicit) as a
systemd service, configured by XML documents in /var/lib/zoradsvc.
zoraserver, the administration program, watches and reconfigures it
through a local socket open to the members of the group zoradadmin.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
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
