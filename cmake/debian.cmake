# SPDX-License-Identifier: MIT
# Debian packages, split as Debian splits them: cpack -G DEB in a build
# configured with CMAKE_INSTALL_PREFIX=/usr (multiarch library paths).
#   orv-launcher   the programs, man pages, udev rule, user unit, docs
#   liborvdev-dev  the static library, headers, pkg-config and CMake files

# Debian wants man pages and changelogs compressed, reproducibly.
function(orv_gzip out src)
  add_custom_command(OUTPUT ${out} COMMAND gzip -9n -c ${src} > ${out}
    DEPENDS ${src} VERBATIM)
endfunction()
set(ORV_DOC ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${ORV_DOC})
configure_file(packaging/changelog.in ${ORV_DOC}/changelog @ONLY)
orv_gzip(${ORV_DOC}/changelog.gz ${ORV_DOC}/changelog)
set(ORV_MAN_GZ)
foreach(page orv-launcher orv-devices)
  orv_gzip(${ORV_DOC}/${page}.1.gz ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1)
  list(APPEND ORV_MAN_GZ ${ORV_DOC}/${page}.1.gz)
endforeach()
add_custom_target(orv-doc ALL DEPENDS ${ORV_DOC}/changelog.gz ${ORV_MAN_GZ})

install(FILES ${ORV_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT orv-launcher)
# The udev rule and the package descriptions take the models from the
# library's table, the one place they are listed; sysfs has the IDs in lower
# case.
set(ORV_TABLE ${CMAKE_CURRENT_SOURCE_DIR}/devlib/ORVCDevMonitorAssist.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORV_TABLE})
file(STRINGS ${ORV_TABLE} ORV_MODELS REGEX "\"[0-9A-Fa-f]+\", \"[0-9A-Fa-f]+\"},$")
if(NOT ORV_MODELS)
  message(FATAL_ERROR "no model rows found in ${ORV_TABLE}")
endif()
set(ORV_UDEV_RULES)
set(ORV_MODEL_IDS)
foreach(row IN LISTS ORV_MODELS)
  string(TOLOWER "${row}" row)
  string(REGEX MATCH "\"([0-9a-f]+)\", \"([0-9a-f]+)\"},$" ids "${row}")
  list(APPEND ORV_MODEL_IDS "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
  string(APPEND ORV_UDEV_RULES "ACTION!=\"remove\", SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", "
    "ATTR{idVendor}==\"${CMAKE_MATCH_1}\", ATTR{idProduct}==\"${CMAKE_MATCH_2}\", \\\n"
    "  TAG+=\"systemd\", ENV{SYSTEMD_USER_WANTS}+=\"orv-launcher.service\"\n")
endforeach()
string(STRIP "${ORV_UDEV_RULES}" ORV_UDEV_RULES)
list(JOIN ORV_MODEL_IDS ", " ORV_MODEL_LIST)
configure_file(startup/90-orv-modem.rules.in ${ORV_DOC}/90-orv-modem.rules @ONLY)
install(FILES ${ORV_DOC}/90-orv-modem.rules DESTINATION lib/udev/rules.d COMPONENT orv-launcher)
# The start's files name the programs where this install puts them. udev
# and systemd read /usr/lib and /usr/local/lib alike; desktops read
# autostart entries from /etc/xdg only.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?$")
  set(ORV_SYSCONFDIR /etc)
else()  # an install for a test, or under /opt
  set(ORV_SYSCONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR})
endif()
set(ORV_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
configure_file(startup/orv-launcher.service.in ${ORV_DOC}/orv-launcher.service @ONLY)
install(FILES ${ORV_DOC}/orv-launcher.service DESTINATION lib/systemd/user COMPONENT orv-launcher)
install(FILES startup/orv-launcher-login.desktop DESTINATION ${ORV_SYSCONFDIR}/xdg/autostart
  COMPONENT orv-launcher)
file(WRITE ${ORV_DOC}/conffiles "/etc/xdg/autostart/orv-launcher-login.desktop\n")
set(CPACK_DEBIAN_ORV-LAUNCHER_PACKAGE_CONTROL_EXTRA ${ORV_DOC}/conffiles)
install(FILES examples/orv-launcher.desktop examples/README
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orv-launcher/examples COMPONENT orv-launcher)
foreach(package orv-launcher liborvdev-dev)
  install(FILES packaging/copyright ${ORV_DOC}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
endforeach()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orv-launcher
  COMPONENT orv-launcher)

set(CPACK_PACKAGE_NAME orv-launcher)
set(CPACK_PACKAGE_VENDOR "The orv-launcher authors")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL orv-launcher liborvdev-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORV_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()

set(CPACK_DEBIAN_ORV-LAUNCHER_PACKAGE_NAME orv-launcher)
set(CPACK_DEBIAN_ORV-LAUNCHER_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_ORV-LAUNCHER_PACKAGE_RECOMMENDS "xdg-utils, dbus-user-session")
set(CPACK_DEBIAN_ORV-LAUNCHER_DESCRIPTION "open the ORV LTE modem's web page when it connects
orv-launcher waits for an ORV USB LTE modem (${ORV_MODEL_LIST}), for
its network link to be up with an IPv4 address, and then opens the modem's
web page with xdg-open. A udev rule starts it in the user's session when
the modem is plugged in. orv-devices tells which modems are seen, and why
nothing opens.")
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps would name the host's multilib packages (lib32stdc++6).
  set(CPACK_DEBIAN_ORV-LAUNCHER_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11), libsystemd0 (>= 246)")
else()
  set(CPACK_DEBIAN_ORV-LAUNCHER_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_DEBIAN_LIBORVDEV-DEV_PACKAGE_NAME liborvdev-dev)
set(CPACK_DEBIAN_LIBORVDEV-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBORVDEV-DEV_DESCRIPTION "find ORV LTE modems and their interfaces in sysfs (static library)
orvdev is a small C++17 library that lists the attached ORV USB LTE modems
(${ORV_MODEL_LIST}) and their serial and network interfaces from sysfs,
caches each modem's interfaces, and tells a listener when modems come and
go. This package holds the static library, its headers, and its pkg-config
and CMake package files.")
include(CPack)
