# Configures the project afresh in FOLDER with ARGS (a ;-list) and checks that the
# configure ends as EXPECT says: "fails: <text>" (it must stop, saying text) or "passes".
file(REMOVE_RECURSE "${FOLDER}")
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${FOLDER}" -G Ninja
                        -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_BENCH=OFF ${args}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${FOLDER}")
string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
if(EXPECT MATCHES "^fails: (.*)$")
    set(text "${CMAKE_MATCH_1}")
    if(status EQUAL 0)
        message(FATAL_ERROR "configured, though it should stop saying \"${text}\":\n${out}${err}")
    endif()
    string(FIND "${said}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "stopped without saying \"${text}\":\n${out}${err}")
    endif()
elseif(NOT status EQUAL 0)
    message(FATAL_ERROR "did not configure:\n${out}${err}")
endif()
