# The tests of the Windows build, cross-built with mingw-w64 and run under Wine: the
# platform layer, and the core (server access, sync, self-update, news feed and
# pictures) against a test server inside the test program. Windows and the Linux
# end-to-end harness are tested from the Linux build (tests/e2e/wine_e2e_test.cpp).

# GoogleTest from Debian's sources, built with this toolchain.
set(LAUNCHER_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (libgtest-dev)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${LAUNCHER_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Paths the programs see under Wine, where Linux's root is the drive Z:.
set(wine_binary_dir "Z:${PROJECT_BINARY_DIR}")
set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)

# cpp-httplib's header (from the dependency prefix) for the test server.
find_package(ZLIB REQUIRED)
add_library(test_httplib INTERFACE)
target_compile_definitions(test_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT)
target_link_libraries(test_httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB ws2_32 crypt32)

add_library(dev_certs_win STATIC ${PROJECT_SOURCE_DIR}/tools/dev_certs.cpp)
target_include_directories(dev_certs_win PUBLIC ${PROJECT_SOURCE_DIR}/tools)
target_link_libraries(dev_certs_win PUBLIC launcher_platform OpenSSL::Crypto)

# The helpers by layer, as in the Linux build: files, and the loopback HTTPS servers.
add_library(test_files STATIC support/temp_dir.cpp support/test_bytes.cpp support/test_watchdog.cpp)
target_include_directories(test_files PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(test_files PUBLIC launcher_platform gtest)
target_compile_definitions(test_files PUBLIC LAUNCHER_TEST_VERSION="${PROJECT_VERSION}")
# The clone's own paths reach one file only, so ccache serves the others to another clone.
set_source_files_properties(support/temp_dir.cpp PROPERTIES COMPILE_DEFINITIONS
    "LAUNCHER_TEST_BINARY_DIR=\"${wine_binary_dir}\";LAUNCHER_SOURCE_DIR=\"Z:${PROJECT_SOURCE_DIR}\";LAUNCHER_STAND_IN_GAME=\"Z:${LAUNCHER_STAND_IN_GAME}\"")

add_library(test_servers STATIC
    support/launcher_server.cpp
    support/sync_fixture.cpp
    support/test_build.cpp
    support/test_keys.cpp
    support/test_server.cpp
)
target_link_libraries(test_servers PUBLIC test_files launcher_core dev_certs_win test_httplib)
target_compile_definitions(test_servers PUBLIC
    LAUNCHER_TEST_SIGNING_KEY="${LAUNCHER_SIGNING_KEY}"
    LAUNCHER_TEST_DEV_SIGNING_KEY="${LAUNCHER_DEV_SIGNING_KEY}")

# One Wine prefix for every test program, made once. The end-to-end test has its own: a
# program with no display in the same prefix makes Wine's desktop one without a display,
# and the windows of a launcher started meanwhile never show; and the end-to-end test
# ends every process of its prefix after each case.
add_test(NAME wine_prefix COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${wine_prefix}
    ${PROJECT_SOURCE_DIR}/cmake/wine-run --init)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set(wine_gui_prefix ${CMAKE_BINARY_DIR}/wine-prefix-gui)
add_test(NAME wine_gui_prefix COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${wine_gui_prefix}
    ${PROJECT_SOURCE_DIR}/cmake/wine-run --init)
set_tests_properties(wine_gui_prefix PROPERTIES FIXTURES_SETUP wine_gui TIMEOUT 300)

# Every test program runs through it, so that a test's status is the code Windows reports
# (cmake/wine-run says why).
add_executable(keep_exit_code windows/keep_exit_code.cpp)
target_link_options(keep_exit_code PRIVATE -municode)
target_link_libraries(keep_exit_code PRIVATE launcher_platform)
set(wine_exit_keeper LAUNCHER_WINE_EXIT_KEEPER=$<TARGET_FILE:keep_exit_code>)
add_test(NAME wine_run_exit_code
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_run_test
            ${PROJECT_SOURCE_DIR}/cmake/wine-run $<TARGET_FILE:keep_exit_code>)
set_tests_properties(wine_run_exit_code PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
    ENVIRONMENT "WINEPREFIX=${wine_prefix}")

# A test program run whole under Wine (one Wine process for all its tests); LIBS: the
# layer under test and the helpers it needs.
function(launcher_windows_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    launcher_unity_build(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    add_dependencies(${name} keep_exit_code)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
        ENVIRONMENT "WINEPREFIX=${wine_prefix};QT_QPA_PLATFORM=offscreen;${wine_exit_keeper}")
endfunction()

# Authenticode signing of the program, with a certificate made at test time.
add_test(NAME authenticode_signing
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/sign_exe_test
            ${PROJECT_SOURCE_DIR}/cmake/windows/sign-exe $<TARGET_FILE:win_child>)

add_executable(win_child platform/win_child.cpp)
target_link_libraries(win_child PRIVATE launcher_platform)
launcher_windows_test(windows_platform_tests
    SOURCES platform/windows_platform_test.cpp platform/client_path_test.cpp platform/client_key_test.cpp
            platform/windows_command_line_test.cpp platform/output_test.cpp
            platform/retry_policy_test.cpp platform/backoff_test.cpp platform/long_path_test.cpp
            platform/shown_text_test.cpp platform/stoppable_sleep_test.cpp
    LIBS launcher_platform test_files gtest_main)
target_compile_definitions(windows_platform_tests PRIVATE
    WIN_CHILD_EXE="Z:$<TARGET_FILE:win_child>")
add_dependencies(windows_platform_tests win_child)

launcher_windows_test(windows_core_tests
    SOURCES core/net/records_test.cpp core/net/endpoints_test.cpp
            core/download/signed_download_test.cpp core/net/hostile_answers_test.cpp
            core/download/resume_test.cpp
            core/crypto/sha256_test.cpp core/release/release_test.cpp
            core/sync/embedded_game_test.cpp core/sync/speed_meter_test.cpp
            core/texts/figures_test.cpp
            core/sync/digest_cache_test.cpp
            core/startup/update_worker_test.cpp core/sync/client_sync_test.cpp
            core/sync/install_retries_test.cpp
            core/selfupdate/handover_test.cpp
            core/selfupdate/update_checks_test.cpp core/startup/start_options_test.cpp
            core/news/picture_test.cpp core/news/news_feed_test.cpp
            core/delta/block_match_test.cpp
            support/qt_test_main.cpp
    LIBS launcher_core test_servers Qt6::Widgets)
launcher_import_qt_plugins(windows_core_tests Qt6::QOffscreenIntegrationPlugin)
add_dependencies(windows_core_tests stand_in_game)

# End to end under Wine: launcher builds pointed at the reference server of the Linux
# build, with its test CA (one of this version, one of the next for the hand-over, one
# that trusts only the Windows store), driven from Linux by tests/e2e/wine_e2e_test.cpp.
option(LAUNCHER_WINE_E2E "Build and run the end-to-end test under Wine (needs the Linux build)" OFF)
if(LAUNCHER_WINE_E2E)
    include(${PROJECT_SOURCE_DIR}/cmake/e2e_ports.cmake)
    launcher_e2e_ports("${LAUNCHER_HOST_BUILD_DIR}" unused LAUNCHER_WINE_E2E_PORT)
    set(host_ca ${LAUNCHER_HOST_BUILD_DIR}/tests/e2e-ca/ca.pem)
    set(host_driver ${LAUNCHER_HOST_BUILD_DIR}/tests/wine_e2e_tests)
    if(NOT EXISTS ${host_ca} OR NOT EXISTS ${host_driver})
        message(FATAL_ERROR "The Wine end-to-end test needs the Linux build first "
            "(${host_ca}, ${host_driver}): ./scripts/test makes both")
    endif()
    foreach(variant current next systemca)
        set(version ${PROJECT_VERSION})
        set(ca ${host_ca})
        if(variant STREQUAL "next")
            set(version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.2")
        elseif(variant STREQUAL "systemca")
            set(ca "")
        endif()
        launcher_add_build_settings(wine_e2e_settings_${variant}
            BASE_URL "https://localhost:${LAUNCHER_WINE_E2E_PORT}"
            SIGNING_KEY "${LAUNCHER_DEV_SIGNING_KEY}"
            VERSION "${version}"
            GAME_EXE "${LAUNCHER_STAND_IN_GAME}"
            ICON "${LAUNCHER_ICON}"
            CA_BUNDLE "${ca}"
            TEST_WAITS
            DEPENDS stand_in_game)
        launcher_add_program(wow_launcher_e2e_${variant} wine_e2e_settings_${variant}
            VERSION ${version} EXTRA_SOURCES e2e/window_probe.cpp)
    endforeach()
    add_executable(add_root_certificate e2e/add_root_certificate.cpp)
    add_executable(hold_file e2e/hold_file.cpp)
    target_link_options(hold_file PRIVATE -municode)
    target_link_libraries(add_root_certificate PRIVATE crypt32)

    add_test(NAME wine_end_to_end COMMAND ${host_driver})
    set_tests_properties(wine_end_to_end PROPERTIES FIXTURES_REQUIRED wine_gui TIMEOUT 600
        ENVIRONMENT "WINEPREFIX=${wine_gui_prefix};LAUNCHER_WINDOWS_BUILD_DIR=${CMAKE_BINARY_DIR};LAUNCHER_WINE_RUN=${PROJECT_SOURCE_DIR}/cmake/wine-run;${wine_exit_keeper}")
endif()
