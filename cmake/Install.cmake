# Install rules and the Debian package. `cmake --install <build> --prefix <folder>` lays out the programs,
# the desktop entry, its icons and the AppStream metainfo with GNUInstallDirs; `cpack -G DEB` in the build
# folder packages the same files, with the dependencies taken from the shared libraries the programs link.
include(GNUInstallDirs)

set(VL_APP_ID com.halvorn.verdolux)

# The installed program finds its resources relative to its own file, wherever the prefix is and
# whatever the folders are called.
file(RELATIVE_PATH resources ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/verdolux)
target_compile_definitions(ko_platform PRIVATE VL_RESOURCE_FOLDER="${resources}")

install(TARGETS verdolux-devsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(VL_GUI)
  # The simulator demo's protocol catalogue, found as demo/ beside the program in the build folder and in
  # share/verdolux once installed; the program reads it only when there is no catalogue of the user's.
  file(GLOB_RECURSE demo_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/share/demo/*)
  foreach(file IN LISTS demo_files)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR}/share/demo ${file})
    configure_file(${file} ${CMAKE_BINARY_DIR}/demo/${name} COPYONLY)
  endforeach()
  install(DIRECTORY share/demo DESTINATION ${CMAKE_INSTALL_DATADIR}/verdolux)
  install(TARGETS verdolux RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES share/${VL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES share/${VL_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES share/${VL_APP_ID}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
  install(FILES share/${VL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_PACKAGE_NAME verdolux)
set(CPACK_PACKAGE_VENDOR Halvorn)
set(CPACK_PACKAGE_CONTACT Halvorn)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Companion program of the Verdolux chlorophyll fluorescence meter")
set(CPACK_PACKAGE_DESCRIPTION [[Finds the handheld meter on a serial port, downloads and erases its memory,
reads its calibration table, uploads firmware and controls it online; turns
its memory into measurement documents with a grid, notes, curves, derived
parameters, text and JSON exports and GPS positions. verdolux-devsim plays
the meter on a pseudo-terminal.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
