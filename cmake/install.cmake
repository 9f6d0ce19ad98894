# Installing dulmo as a desktop program, and its Debian package:
#   cmake --install build [--prefix DIR]     or     (cd build && cpack -G DEB)
# The programs go to bin/ (every tool of tools/ that is built, by the name of
# its folder), the menu entry, icons, AppStream data, manual pages and the
# copyright and changelog to share/.
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

install(TARGETS dulmo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Run once the whole CMakeLists.txt is read, so that a tool defined anywhere
# in it is found.
function(dulmo_install_tools)
  file(GLOB folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tools/*)
  foreach(folder ${folders})
    get_filename_component(tool ${folder} NAME)
    if(IS_DIRECTORY ${folder} AND TARGET ${tool})
      install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL dulmo_install_tools)

install(FILES packaging/dulmo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/io.github.dulmo.dulmo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Who answers for the package, in its Maintainer field and its changelog.
# The owners set it before they build a package for others:
# cmake -DDULMO_MAINTAINER="Name <address>". The placeholder's address is
# the one fault lintian finds in the package, in both places
# (scripts/check-package lets it pass while it is left as it is).
set(DULMO_MAINTAINER "dulmo developers <dulmo@invalid>" CACHE STRING
    "maintainer of the Debian package: Name <address>")

# Manual pages and the changelog go out compressed, as Debian has them:
# gzip -9n, no name and no time stamp, the same bytes from every build.
find_program(DULMO_GZIP gzip REQUIRED)
set(DULMO_GZIPPED "")
function(dulmo_gzip source name destination)
  set(plain ${PROJECT_BINARY_DIR}/gzipped/${name})
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${DULMO_GZIP} -9nf ${plain}
    DEPENDS ${source} VERBATIM)
  install(FILES ${plain}.gz DESTINATION ${destination})
  set(DULMO_GZIPPED ${DULMO_GZIPPED} ${plain}.gz PARENT_SCOPE)
endfunction()
# One manual page per program: docs/man/<program>.1.
file(GLOB DULMO_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
foreach(page ${DULMO_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  dulmo_gzip(${page} ${name} ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# A native package's changelog is changelog.gz; the licence statement
# (machine-readable, DEP-5) is copyright.
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
dulmo_gzip(${PROJECT_BINARY_DIR}/changelog changelog ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_target(dulmo_gzipped ALL DEPENDS ${DULMO_GZIPPED})

# The Wireshark dissector of the datagrams, beside the other data; the
# Debian package links it into the folder where Debian's Wireshark loads
# Lua plugins (`tshark -G folders`: Global Lua Plugins).
install(FILES packaging/wireshark/dulmo-fft2.lua DESTINATION ${CMAKE_INSTALL_DATADIR}/dulmo)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(CPACK_DULMO_WIRESHARK_PLUGINS lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins)
  set(CPACK_DULMO_DISSECTOR ${CMAKE_INSTALL_DATADIR}/dulmo/dulmo-fft2.lua)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-wireshark.cmake)
endif()

# The icon, drawn by scripts/make-icon at each size the menus look for.
set(DULMO_ICONS "")
foreach(size 48 64 128 256)
  set(icon ${PROJECT_BINARY_DIR}/icons/${size}x${size}/dulmo.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make-icon ${size} ${icon}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-icon VERBATIM)
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND DULMO_ICONS ${icon})
endforeach()
add_custom_target(dulmo_icons ALL DEPENDS ${DULMO_ICONS})

set(CPACK_PACKAGE_NAME dulmo)
set(CPACK_PACKAGE_VENDOR "dulmo")
set(CPACK_PACKAGE_CONTACT "${DULMO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "waterfall viewer for the FFT2 multicast of a radio receiver")
set(CPACK_PACKAGE_DESCRIPTION
  "dulmo joins the multicast group on which the Qurlan receiver program sends\n\
each second-stage Fourier transform of what it receives, keeps every\n\
transform in a history on disk, and draws a scrolling waterfall that can be\n\
zoomed, panned, recoloured, averaged and moved back and forth in time.\n\
With it come fft2-sim, a simulator of the receiver's stream, fft2-record,\n\
which records the stream into pcap files, and fft2-export, which turns\n\
recordings into HDF5 data and PNG pictures.")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wireshark | tshark")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link (libsdl2, libc, libstdc++ and whatever a
# tool adds), found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
