# The Linux launcher as a Debian package (cpack -G DEB in the build folder): the program
# in /usr/lib/morvek-launcher, the command that starts it in the player's own folder, a
# menu entry and the icon.
install(TARGETS wow_launcher DESTINATION lib/morvek-launcher)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/linux/morvek-launcher DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/morvek-launcher.desktop
    DESTINATION share/applications)

# The icon's 256 x 256 image, as the desktop's icon themes take it.
find_program(LAUNCHER_MAGICK convert)
if(LAUNCHER_MAGICK)
    set(icon_png ${CMAKE_BINARY_DIR}/packaging/morvek-launcher.png)
    add_custom_command(OUTPUT ${icon_png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
        COMMAND ${LAUNCHER_MAGICK} "${LAUNCHER_ICON}[7]" ${icon_png}
        DEPENDS ${LAUNCHER_ICON} VERBATIM)
    add_custom_target(launcher_icon_png ALL DEPENDS ${icon_png})
    install(FILES ${icon_png} DESTINATION share/icons/hicolor/256x256/apps)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvek-launcher)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Morvek operators <admin@morvek.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Launcher of the Morvek game server")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Keeps the Morvek game client current and starts the game.\nKeeps its client in line with the server's signed list of files, shows the\nserver's news and starts the Windows game through Wine.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The game is a Windows program: Wine starts it unless the player names another command.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS wine)
include(CPack)
