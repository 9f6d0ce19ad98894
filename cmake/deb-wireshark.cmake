# Run by CPack in the tree it is about to package (CPACK_PRE_BUILD_SCRIPTS):
# the Debian package's link from Wireshark's Lua plugin folder to the
# dissector installed under share/dulmo, so that Wireshark loads it.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
  file(MAKE_DIRECTORY ${root}/${CPACK_DULMO_WIRESHARK_PLUGINS})
  file(RELATIVE_PATH target ${root}/${CPACK_DULMO_WIRESHARK_PLUGINS} ${root}/${CPACK_DULMO_DISSECTOR})
  file(CREATE_LINK ${target} ${root}/${CPACK_DULMO_WIRESHARK_PLUGINS}/dulmo-fft2.lua SYMBOLIC)
endif()
