# The Windows build (mingw-w64, cross from Linux with scripts/build-windows): one
# statically linked GUI program that imports only Windows' own DLLs, with its icon,
# version and manifest as resources.
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "${CMAKE_EXE_LINKER_FLAGS_RELEASE} -s")
set(OPENSSL_USE_STATIC_LIBS ON)

# nlohmann/json is header-only, the same for every target: when cross-building on Debian
# its copy serves, but its package would put all of /usr/include on the Windows
# compiler's path. Only its folder.
if(CMAKE_CROSSCOMPILING AND EXISTS /usr/include/nlohmann/json.hpp)
    set(nlohmann_include ${CMAKE_BINARY_DIR}/nlohmann-include)
    file(MAKE_DIRECTORY ${nlohmann_include})
    file(CREATE_LINK /usr/include/nlohmann ${nlohmann_include}/nlohmann SYMBOLIC)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_include})
endif()

# launcher_windows_resources(<target> <version>): the icon (Explorer, the taskbar and
# Alt-Tab show it), a version-info resource and the application manifest.
function(launcher_windows_resources target version)
    string(REPLACE "." "," version_commas "${version}")
    set(LAUNCHER_RC_VERSION "${version}")
    set(LAUNCHER_RC_VERSION_COMMAS "${version_commas},0")
    set(LAUNCHER_RC_ICON "${LAUNCHER_ICON}")
    set(LAUNCHER_RC_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/launcher.manifest.in
                   ${LAUNCHER_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/launcher.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
        OBJECT_DEPENDS "${LAUNCHER_ICON};${LAUNCHER_RC_MANIFEST}")
endfunction()
