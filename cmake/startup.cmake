# SPDX-License-Identifier: MIT
# What the install adds beside the programs and the library: man pages, the
# udev rule, the user unit, the autostart entry, the AppStream metainfo and
# the examples. debian/ packages them; the rule, the metainfo and the
# package descriptions take the models from the library's table.

set(ORV_DOC ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${ORV_DOC})
install(FILES man/orv-launcher.1 man/orv-devices.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT orv-launcher)

# The table is the one place the models are listed; sysfs has the IDs in
# lower case, modaliases in upper case.
set(ORV_TABLE ${CMAKE_CURRENT_SOURCE_DIR}/devlib/ORVCDevMonitorAssist.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORV_TABLE})
file(STRINGS ${ORV_TABLE} ORV_MODELS REGEX "\"[0-9A-Fa-f]+\", \"[0-9A-Fa-f]+\"},$")
if(NOT ORV_MODELS)
  message(FATAL_ERROR "no model rows found in ${ORV_TABLE}")
endif()
set(ORV_UDEV_RULES)
set(ORV_MODEL_IDS)
set(ORV_MODALIASES)
foreach(row IN LISTS ORV_MODELS)
  string(TOLOWER "${row}" row)
  string(REGEX MATCH "\"([0-9a-f]+)\", \"([0-9a-f]+)\"},$" ids "${row}")
  set(vid ${CMAKE_MATCH_1})
  set(pid ${CMAKE_MATCH_2})
  list(APPEND ORV_MODEL_IDS "${vid}:${pid}")
  string(APPEND ORV_UDEV_RULES "ACTION!=\"remove\", SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", "
    "ATTR{idVendor}==\"${vid}\", ATTR{idProduct}==\"${pid}\", \\\n"
    "  TAG+=\"systemd\", ENV{SYSTEMD_USER_WANTS}+=\"orv-launcher.service\"\n")
  string(TOUPPER "${vid}" VID)
  string(TOUPPER "${pid}" PID)
  string(APPEND ORV_MODALIASES "    <modalias>usb:v${VID}p${PID}d*</modalias>\n")
endforeach()
string(STRIP "${ORV_UDEV_RULES}" ORV_UDEV_RULES)
string(STRIP "${ORV_MODALIASES}" ORV_MODALIASES)
list(JOIN ORV_MODEL_IDS ", " ORV_MODEL_LIST)
# debian/rules puts the list into the package descriptions.
file(WRITE ${ORV_DOC}/model-list "${ORV_MODEL_LIST}\n")
configure_file(startup/90-orv-modem.rules.in ${ORV_DOC}/90-orv-modem.rules @ONLY)
install(FILES ${ORV_DOC}/90-orv-modem.rules DESTINATION lib/udev/rules.d COMPONENT orv-launcher)
# Software centres offer the package when such a modem is plugged in.
configure_file(startup/org.example.orv_launcher.metainfo.xml.in
  ${ORV_DOC}/org.example.orv_launcher.metainfo.xml @ONLY)
install(FILES ${ORV_DOC}/org.example.orv_launcher.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
  COMPONENT orv-launcher)

# The start's files name the programs where this install puts them. udev
# and systemd read /usr/lib and /usr/local/lib alike; desktops read
# autostart entries from /etc/xdg only.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?$")
  set(ORV_SYSCONFDIR /etc)
else()  # an install for a test, or under /opt
  set(ORV_SYSCONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR})
endif()
set(ORV_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
# Where the unit reads ADDRESS, which both programs name.
target_compile_definitions(orvpage PRIVATE ORV_DEFAULTS="${ORV_SYSCONFDIR}/default/orv-launcher")
configure_file(startup/orv-launcher.service.in ${ORV_DOC}/orv-launcher.service @ONLY)
install(FILES ${ORV_DOC}/orv-launcher.service DESTINATION lib/systemd/user COMPONENT orv-launcher)
install(FILES startup/orv-launcher-login.desktop DESTINATION ${ORV_SYSCONFDIR}/xdg/autostart
  COMPONENT orv-launcher)
install(FILES examples/orv-launcher.desktop examples/README
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orv-launcher/examples COMPONENT orv-launcher)
