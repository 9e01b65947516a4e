# What `cmake --install` puts where (CMAKE_INSTALL_PREFIX and DESTDIR as
# usual), and the Debian package that `bash tools/package` makes of it.
# The tests are never installed.
install(TARGETS zavrin doorhost ansiview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES demo/ANSWERS.DAT demo/ZAVRIN.ANS DESTINATION ${CMAKE_INSTALL_DATADIR}/zavrin)

# The door kit, for doors built outside this tree (component "kit"): the
# library, its headers, the CMake package ZavrinDoor (find_package gives
# Zavrin::door) and the pkg-config file zavrindoor.pc.
include(CMakePackageConfigHelpers)
set(ZAVRIN_KIT_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZavrinDoor)
install(TARGETS zavrindoor EXPORT ZavrinDoorTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kit)
install(DIRECTORY include/zavrin DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT kit)
install(EXPORT ZavrinDoorTargets NAMESPACE Zavrin:: DESTINATION ${ZAVRIN_KIT_CMAKEDIR}
        COMPONENT kit)
configure_package_config_file(packaging/ZavrinDoorConfig.cmake.in
  packaging/ZavrinDoorConfig.cmake INSTALL_DESTINATION ${ZAVRIN_KIT_CMAKEDIR})
# Within one major version the interface only grows (docs/kit.md).
write_basic_package_version_file(packaging/ZavrinDoorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/ZavrinDoorConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/ZavrinDoorConfigVersion.cmake
        DESTINATION ${ZAVRIN_KIT_CMAKEDIR} COMPONENT kit)
# The pkg-config file finds the prefix from where it lies, as the CMake
# package does, so that it holds under any --prefix and DESTDIR.
set(ZAVRIN_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
set(ZAVRIN_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
set(ZAVRIN_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  file(RELATIVE_PATH up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(ZAVRIN_PC_PREFIX "\${pcfiledir}/${up}")
  set(ZAVRIN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZAVRIN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
configure_file(packaging/zavrindoor.pc.in packaging/zavrindoor.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/zavrindoor.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT kit)

# Debian wants the package's history beside its copyright, gzipped.
configure_file(packaging/changelog packaging/changelog COPYONLY)
add_custom_command(OUTPUT packaging/changelog.gz
  COMMAND gzip -9nkf changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
# README.md is the sysop's guide (setting the door up in each BBS), which
# zavrin --help points at.
install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(ZAVRIN_PACKAGE_MAINTAINER "The Magic Zavrin developers <zavrin@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# The package is the sysop's: the programs, their pages, the demo data and
# the documents, all installed without a component. The kit is for building
# doors, which Debian would ship apart as a -dev package; a door built on it
# carries the library in its own program, so no sysop needs it installed.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZAVRIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door game that answers the caller's questions")
set(CPACK_PACKAGE_DESCRIPTION
    "The Magic Zavrin is a door for Linux bulletin-board systems: the BBS starts
it for a caller with a drop file (DOOR.SYS, DOOR32.SYS or DORINFO) and the
caller's connection (a telnet socket, a serial line or the standard streams);
the door shows a title screen, takes the caller's question and answers with a
line drawn at random from ANSWERS.DAT. The sysop sees the caller's screen and
a status bar on the console, and can play locally.
.
The package also holds doorhost, a small stand-in for a BBS for trying a door
over telnet, and ansiview, a viewer for ANSI screen files.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": Debian keeps games in /usr/games, and this package also
# holds a door host and a screen viewer, with everything in /usr/bin.
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries (libc, libstdc++) come from dpkg-shlibdeps; the
# terminal library is loaded only when a console is drawn, which
# dpkg-shlibdeps cannot see, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncursesw${ZAVRIN_CURSES_MAJOR}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
