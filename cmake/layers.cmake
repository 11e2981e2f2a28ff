# launcher_layer(<target> FOLDER <folder under src/> [MAY_INCLUDE <folders under src/>...])
#
# Makes building <target> fail when a file of FOLDER includes a project header from a
# folder that is neither FOLDER itself nor one it may include, so that the order of the
# layers is kept by the build, not by review. Checked again whenever a file of the folder
# changes.
function(launcher_layer target)
    cmake_parse_arguments(L "" "FOLDER" "MAY_INCLUDE" ${ARGN})
    file(GLOB files CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/src/${L_FOLDER}/*.h ${PROJECT_SOURCE_DIR}/src/${L_FOLDER}/*.cpp)
    string(REPLACE "/" "_" name "${L_FOLDER}")
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/includes_checked/${name})
    list(JOIN L_MAY_INCLUDE "," allowed)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DFOLDER=${L_FOLDER} -DALLOWED=${L_FOLDER},${allowed}
                -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${stamp}
                -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
        DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
        COMMENT "Checking the includes of src/${L_FOLDER}"
        VERBATIM)
    add_custom_target(${target}_includes DEPENDS ${stamp})
    add_dependencies(${target} ${target}_includes)
endfunction()
