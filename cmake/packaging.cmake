# What a user installs: on Linux the kestrova tool with its manual page (by
# `cmake --install` or as a Debian package made with CPack), on Windows the
# plug-in archive that the file manager installs by itself.

set(KESTROVA_CONTACT "Pemberdyne <support@pemberdyne.example>")
set(KESTROVA_HOME_PAGE "http://www.pemberdyne.example/kestrova/")

if(NOT WIN32)
  include(GNUInstallDirs)
  set(PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${PACKAGING_DIR})

  # The manual page with the version filled in, and the two files a Debian
  # package must carry in its documentation folder.
  configure_file(${CMAKE_SOURCE_DIR}/tools/kestrova/kestrova.1 ${PACKAGING_DIR}/kestrova.1 @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${PACKAGING_DIR}/changelog @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${PACKAGING_DIR}/copyright @ONLY)
  add_custom_command(
    OUTPUT ${PACKAGING_DIR}/kestrova.1.gz ${PACKAGING_DIR}/changelog.gz
    COMMAND gzip -9 -n -f -k ${PACKAGING_DIR}/kestrova.1 ${PACKAGING_DIR}/changelog
    DEPENDS ${PACKAGING_DIR}/kestrova.1 ${PACKAGING_DIR}/changelog
    COMMENT "Compressing the manual page and the change log"
    VERBATIM)
  add_custom_target(kestrova_manual ALL DEPENDS ${PACKAGING_DIR}/kestrova.1.gz ${PACKAGING_DIR}/changelog.gz)

  install(TARGETS kestrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PACKAGING_DIR}/kestrova.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PACKAGING_DIR}/copyright ${PACKAGING_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrova)

  # Installing builds nothing by itself: scripts/package.sh builds the tool
  # and its manual page first, and the tests stay out of a packaging build.
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME kestrova)
  set(CPACK_PACKAGE_VERSION ${KESTROVA_VERSION})
  set(CPACK_PACKAGE_VENDOR ${KESTROVA_COMPANY})
  set(CPACK_PACKAGE_CONTACT ${KESTROVA_CONTACT})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTROVA_CONTACT})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KESTROVA_HOME_PAGE})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"list and recover erased files of FAT, exFAT and NTFS volumes
kestrova reads FAT12, FAT16, FAT32, exFAT and NTFS volumes straight from a volume
image, a block device or a whole disk with an MBR or GPT partition table,
lists the erased files and the folders leading to them, and recovers them
into another folder. It never writes to the volume it reads. Disks held in
EWF (E01), VHD, VHDX, VMDK and QCOW2 containers or split into pieces are
read as they are.")
  include(CPack)
else()
  # The plug-in archive: the plug-in, its language libraries, the help file,
  # a read-me and the installation description the file manager reads. The
  # list follows what this build makes; tests/wine/test_archive.sh holds the
  # list of files the archive must have.
  set(ARCHIVE_STAGE ${CMAKE_BINARY_DIR}/archive)
  set(KESTROVA_ARCHIVE ${CMAKE_BINARY_DIR}/Kestrova-${KESTROVA_VERSION}.zip)
  file(MAKE_DIRECTORY ${ARCHIVE_STAGE})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/pluginst.inf.in ${CMAKE_BINARY_DIR}/packaging/pluginst.inf
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/readme.txt.in ${CMAKE_BINARY_DIR}/packaging/readme.txt
                 @ONLY NEWLINE_STYLE CRLF)

  set(archive_members Kestrova.wfx64 pluginst.inf readme.txt)
  set(archive_copies
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Kestrova> ${ARCHIVE_STAGE}/Kestrova.wfx64
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/packaging/pluginst.inf ${ARCHIVE_STAGE}/pluginst.inf
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/packaging/readme.txt ${ARCHIVE_STAGE}/readme.txt)
  set(archive_targets Kestrova)
  if(TARGET help_file)
    list(APPEND archive_members Kestrova.chm)
    list(APPEND archive_copies COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/Kestrova.chm ${ARCHIVE_STAGE}/Kestrova.chm)
    list(APPEND archive_targets help_file)
  endif()
  if(TARGET language_libraries)
    list(APPEND archive_members Languages)
    list(APPEND archive_copies
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_BINARY_DIR}/Languages ${ARCHIVE_STAGE}/Languages)
    list(APPEND archive_targets language_libraries)
  endif()

  # Packed again on every build (it takes a moment): the language libraries
  # and the help file are whatever their targets made last.
  add_custom_target(plugin_archive ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ARCHIVE_STAGE} ${KESTROVA_ARCHIVE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARCHIVE_STAGE}
    ${archive_copies}
    COMMAND ${CMAKE_COMMAND} -E chdir ${ARCHIVE_STAGE}
            ${CMAKE_COMMAND} -E tar cf ${KESTROVA_ARCHIVE} --format=zip ${archive_members}
    BYPRODUCTS ${KESTROVA_ARCHIVE}
    COMMENT "Packing the plug-in archive"
    VERBATIM)
  add_dependencies(plugin_archive ${archive_targets})
endif()
