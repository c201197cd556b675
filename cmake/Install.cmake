# What `cmake --install` (and `make install`) puts under the prefix: both programs, the desktop
# entry, the icon in the hicolor theme, the MIME type of history files, AppStream metainfo,
# manual pages, the systemd user units of the daily scan and the documents a Debian package
# carries. Nothing installed names the source or build folder.
include(GNUInstallDirs)

set(NEVARO_APP_ID org.nevaro.Nevaro)
set(NEVARO_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(NEVARO_DEB_MAINTAINER "Nevaro developers <developers@nevaro.invalid>" CACHE STRING
  "The maintainer named in the Debian package, its changelog and copyright file")
set(NEVARO_DATA_DIR ${CMAKE_BINARY_DIR}/data)
set(NEVARO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/nevaro)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The build folder is a portable copy: programs started there keep their history beside them.
# The marker is never installed, so an installed program keeps it in the user's data folder.
file(GENERATE OUTPUT $<TARGET_FILE_DIR:nevaro-cli>/nevaro.portable
  CONTENT "Programs in this folder keep their history files here.\n")

# Hardened as Debian builds its programs: full RELRO, and fortified libc calls in optimised builds
# (not under the sanitizers, which check those calls themselves, nor over flags that set it).
foreach(program nevaro nevaro-cli)
  if(TARGET ${program})
    target_link_options(${program} PRIVATE LINKER:-z,relro LINKER:-z,now)
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # A stripped program needs no compiler notes either.
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\")
    endif()")
  endif()
endforeach()
if(NOT NEVARO_SANITIZE AND NOT NEVARO_FUZZ AND NOT "${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  foreach(target nevaro_platform nevaro_support nevaro_model nevaro_readers nevaro_cli_objects nevaro_gui nevaro nevaro-cli)
    if(TARGET ${target})
      target_compile_definitions(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    endif()
  endforeach()
endif()

# Icons at the usual sizes, rendered from the program's own SVG.
set(nevaro_generated)
find_program(NEVARO_RSVG_CONVERT rsvg-convert)
set(icon_svg ${CMAKE_SOURCE_DIR}/app/icons/nevaro.svg)
if(NEVARO_RSVG_CONVERT)
  foreach(size ${NEVARO_ICON_SIZES})
    set(png ${NEVARO_DATA_DIR}/icons/${size}x${size}/${NEVARO_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${NEVARO_DATA_DIR}/icons/${size}x${size}
      COMMAND ${NEVARO_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${icon_svg}
      DEPENDS ${icon_svg} VERBATIM)
    list(APPEND nevaro_generated ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: only the scalable icon is installed")
endif()
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${NEVARO_APP_ID}.svg)

install(FILES packaging/${NEVARO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/${NEVARO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES packaging/${NEVARO_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME ${NEVARO_APP_ID}.xml)

# The daily scan as systemd user units, not enabled on installation ("nevaro-cli schedule on" does
# that). The service names the installed nevaro-cli, so it is written when the prefix is known:
# at install time, where `cmake --install --prefix` and the package's /usr take effect; straight
# into its place, since installs to other prefixes may run at the same time (the tests do).
# (cmake/InstallUserUnit.cmake, which also quotes a prefix that holds a blank.)
# Below the prefix; a user's own install (~/.local) would give share/systemd/user instead.
set(NEVARO_USER_UNIT_DIR lib/systemd/user CACHE STRING "Where systemd user units go, below the install prefix")
install(FILES packaging/nevaro-scan.timer DESTINATION ${NEVARO_USER_UNIT_DIR})
install(CODE "set(NEVARO_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(NEVARO_USER_UNIT_DIR \"${NEVARO_USER_UNIT_DIR}\")
  set(NEVARO_SERVICE_IN \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/nevaro-scan.service.in\")")
install(SCRIPT cmake/InstallUserUnit.cmake)

# Manual pages and the changelog compressed as Debian wants them: gzip -9, no name or time stored.
foreach(page nevaro.1 nevaro-cli.1 changelog)
  configure_file(packaging/${page} ${NEVARO_DATA_DIR}/${page} @ONLY)
  add_custom_command(OUTPUT ${NEVARO_DATA_DIR}/${page}.gz
    COMMAND gzip -9nkf ${NEVARO_DATA_DIR}/${page}
    DEPENDS ${NEVARO_DATA_DIR}/${page} VERBATIM)
  list(APPEND nevaro_generated ${NEVARO_DATA_DIR}/${page}.gz)
endforeach()
install(FILES ${NEVARO_DATA_DIR}/nevaro.1.gz ${NEVARO_DATA_DIR}/nevaro-cli.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
configure_file(packaging/copyright ${NEVARO_DATA_DIR}/copyright @ONLY)
install(FILES ${NEVARO_DATA_DIR}/copyright ${NEVARO_DATA_DIR}/changelog.gz DESTINATION ${NEVARO_DOC_DIR})

add_custom_target(nevaro_data ALL DEPENDS ${nevaro_generated})

# The install tests install this build into a folder of their own and run what they installed.
foreach(install_test test_Install test_UserUnits)
  if(TARGET ${install_test})
    target_compile_definitions(${install_test} PRIVATE NEVARO_CMAKE_COMMAND="${CMAKE_COMMAND}")
    add_dependencies(${install_test} nevaro_data)
    if(TARGET nevaro)
      add_dependencies(${install_test} nevaro)
    endif()
  endif()
endforeach()
