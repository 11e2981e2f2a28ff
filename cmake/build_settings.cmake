include(${CMAKE_CURRENT_LIST_DIR}/signing_key.cmake)

# launcher_add_build_settings(<target> BASE_URL <url> SIGNING_KEY <key> VERSION <text>
#                             GAME_EXE <file> ICON <file> [CA_BUNDLE <file>]
#                             [RELEASE_PUBLIC_KEY <PEM, hex or a file holding one>]
#                             [DEVELOPMENT <bool>] [TEST_WAITS] [DEPENDS <targets>])
#
# An object library with the values a build fixes: the server address, the version, the
# signing key, the release public key, whether it is a development build, the waits, and the embedded game executable, icon
# and extra CA certificates. The product links one; the end-to-end tests link variants
# pointed at their own server, with TEST_WAITS: the waits shortened so that each test
# waits just past the limit it tests. Never for a player's build.
function(launcher_add_build_settings target)
    cmake_parse_arguments(S "TEST_WAITS" "BASE_URL;SIGNING_KEY;VERSION;GAME_EXE;ICON;CA_BUNDLE;RELEASE_PUBLIC_KEY;DEVELOPMENT"
        "DEPENDS" ${ARGN})
    # The release waits (the values every player's build has), and the test builds' own.
    set(S_STALL_SECONDS 60)          # no byte for this long gives a request up
    set(S_ANSWER_WITHIN_MS 10000)    # an origin with another behind it: the wait for an answer
    set(S_PACE_WINDOW_MS 10000)      # ... and the time over which its pace is judged
    set(S_RETRY_FIRST_MS 2000)       # the backoff after a failure that passes
    set(S_RETRY_LONGEST_MS 60000)
    set(S_BUSY_GIVE_UP_MS 30000)     # a file another program holds: tried again this long
    set(S_HAND_OVER_WAIT_MS 2000)    # the second stage of the hand-over waits this long
    if(S_TEST_WAITS)
        set(S_STALL_SECONDS 10)
        set(S_ANSWER_WITHIN_MS 2000)
        set(S_PACE_WINDOW_MS 2000)
        set(S_RETRY_FIRST_MS 300)
        set(S_RETRY_LONGEST_MS 3000)
        set(S_BUSY_GIVE_UP_MS 4000)
        set(S_HAND_OVER_WAIT_MS 300)
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
    if(NOT S_CA_BUNDLE)
        set(S_CA_BUNDLE "${dir}/no_extra_ca.pem")
        file(CONFIGURE OUTPUT "${S_CA_BUNDLE}" CONTENT "")
    endif()
    if(S_RELEASE_PUBLIC_KEY AND EXISTS "${S_RELEASE_PUBLIC_KEY}")
        file(READ "${S_RELEASE_PUBLIC_KEY}" S_RELEASE_PUBLIC_KEY)
    endif()
    if(S_DEVELOPMENT OR S_TEST_WAITS)
        set(S_DEVELOPMENT true)
    else()
        set(S_DEVELOPMENT false)
    endif()
    set(LAUNCHER_EMBED_GAME_EXE "${S_GAME_EXE}")
    set(LAUNCHER_ICON "${S_ICON}")
    set(LAUNCHER_EMBED_CA_BUNDLE "${S_CA_BUNDLE}")
    configure_file(${PROJECT_SOURCE_DIR}/src/app/embedded_data.S.in ${dir}/embedded_data.S @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/src/app/build_settings.cpp.in ${dir}/build_settings.cpp @ONLY)
    launcher_write_signing_key("${S_SIGNING_KEY}" ${dir}/signing_key.cpp)
    set_source_files_properties(${dir}/embedded_data.S PROPERTIES
        OBJECT_DEPENDS "${S_GAME_EXE};${S_ICON};${S_CA_BUNDLE}")

    add_library(${target} OBJECT
        ${dir}/embedded_data.S ${dir}/build_settings.cpp ${dir}/signing_key.cpp
        ${PROJECT_SOURCE_DIR}/src/app/embedded_resources.cpp)
    target_link_libraries(${target} PUBLIC launcher_core)
    if(S_DEPENDS)
        add_dependencies(${target} ${S_DEPENDS})
    endif()
endfunction()

# launcher_add_program(<name> <settings target> VERSION <text> [EXTRA_SOURCES <files>])
#
# The launcher program built with one variant of the build settings.
function(launcher_add_program name settings)
    cmake_parse_arguments(P "" "VERSION" "EXTRA_SOURCES" ${ARGN})
    add_executable(${name} ${PROJECT_SOURCE_DIR}/src/app/main.cpp ${P_EXTRA_SOURCES})
    target_link_libraries(${name} PRIVATE launcher_ui ${settings})
    if(WIN32)
        # A GUI program: no console window.
        set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
        launcher_windows_resources(${name} ${P_VERSION})
        launcher_import_qt_plugins(${name})
    endif()
endfunction()

# The plugins a static Qt links into a program: the Windows platform and style, and the
# picture formats the launcher shows besides Qt's own PNG and BMP; and any given.
function(launcher_import_qt_plugins target)
    # The TIFF plugin's libtiff calls zlib, which the linker must see after it.
    find_package(ZLIB REQUIRED)
    set_property(TARGET Qt6::QTiffPlugin APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
    qt_import_plugins(${target}
        INCLUDE Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin ${ARGN}
        INCLUDE_BY_TYPE imageformats Qt6::QICOPlugin Qt6::QJpegPlugin Qt6::QTiffPlugin)
endfunction()
