# Run at install time (install(SCRIPT)): writes nevaro-scan.service naming the nevaro-cli of the
# prefix being installed to. Set before it: NEVARO_BINDIR, NEVARO_USER_UNIT_DIR, NEVARO_SERVICE_IN.
set(command "${CMAKE_INSTALL_PREFIX}/${NEVARO_BINDIR}/nevaro-cli")
# "%" would start a unit specifier; a blank, a quote or a backslash needs the path quoted.
string(REPLACE "%" "%%" command "${command}")
if(command MATCHES "[ \t\"\\\\]")
  string(REPLACE "\\" "\\\\" command "${command}")
  string(REPLACE "\"" "\\\"" command "${command}")
  set(command "\"${command}\"")
endif()
set(NEVARO_SCAN_COMMAND "${command}")
set(service "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${NEVARO_USER_UNIT_DIR}/nevaro-scan.service")
message(STATUS "Installing: ${service}")
configure_file("${NEVARO_SERVICE_IN}" "${service}" @ONLY)
file(CHMOD "${service}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${NEVARO_USER_UNIT_DIR}/nevaro-scan.service")
