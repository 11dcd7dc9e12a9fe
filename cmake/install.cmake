# What `cmake --install` puts in place, and the Debian package made of the same (cpack -G DEB).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS telvik telvik_platform EXPORT TelVikTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(dir ${platform_dirs} ${kit_dirs})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  if(headers)
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/telvik/${dir})
  endif()
endforeach()

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/TelVik)
install(EXPORT TelVikTargets NAMESPACE TelVik:: DESTINATION ${package_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TelVikConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/TelVikConfig.cmake
                              INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TelVikConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TelVikConfig.cmake ${CMAKE_BINARY_DIR}/TelVikConfigVersion.cmake
        DESTINATION ${package_dir})

# The sample board as built, before any door ran on it.
install(DIRECTORY ${CMAKE_BINARY_DIR}/sample-dist/ DESTINATION ${CMAKE_INSTALL_DATADIR}/telvik/sample)

file(GLOB doc_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/hello-door/CMakeLists.txt
              ${CMAKE_SOURCE_DIR}/examples/hello-door/hello_door.cpp
              ${CMAKE_SOURCE_DIR}/examples/hello-door/HELLO.ANS
              ${CMAKE_SOURCE_DIR}/examples/hello-door/HELLO.ASC
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/hello-door)
# The wrapper a BBS that writes DOOR32.SYS runs, where docs/running-doors.md says it is.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/examples/dropfile/drox-door32
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/dropfile)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvik)
set(CPACK_PACKAGE_VENDOR "TELViK")
# The licence as the package's copyright file, in Debian's machine-readable form.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The control file's Description: the summary line, then the longer text, a line each below 80
# columns as Debian wants them.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door kit (TELViK) and the DROX door")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "TELViK is a C++ kit for bulletin-board doors: the libraries and headers a door\n"
       "is built on, with a CMake package. A door on it reads the node's records, talks\n"
       "to the caller over a socket, a pipe or a serial port, mirrors everything on the\n"
       "sysop's terminal and writes the records back when the caller leaves.\n"
       "\n"
       "DROX is the door that ships with it. The tools make and show the host's record\n"
       "files, preview text codes and ANSI screens, send files by ZMODEM, turn\n"
       "DOOR32.SYS and DOOR.SYS into the kit's records, and play a host BBS for trying\n"
       "a door with telnet.")
set(CPACK_PACKAGE_CONTACT "TELViK maintainers <maintainers@telvik.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The run-time dependencies come from the programs' own libraries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
