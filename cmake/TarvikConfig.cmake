# Tarvik's CMake package, found by find_package(Tarvik) in an install prefix (share/cmake/Tarvik)
# or in a build folder (Tarvik_DIR): the program as the imported executable Tarvik::Tarvik, and
#
#     tarvik_add_hex(TARGET_NAME INPUT binary [OUTPUT hex] [DEPENDS dependency...])
#
# which adds the target TARGET_NAME, built by default, that converts the image `binary` (relative
# to the current source folder) into `hex` (relative to the current build folder; by default the
# image's name with .hex in place of its extension there). The conversion runs again when the
# image, a dependency or the program changes, and not otherwise. A failed conversion leaves no hex
# file, neither the last one nor a partial one. The comment line names the image relative to the
# build folder when it lies there, else relative to the source folder, and gives the time of
# SOURCE_DATE_EPOCH when the build's environment sets it, else that of the source folder's git
# commit, else, with a warning, the time of the build: so two build folders of one commit make the
# same bytes.
if(CMAKE_VERSION VERSION_LESS 3.20)
    message(FATAL_ERROR "Tarvik's CMake package needs CMake 3.20 or later (cmake_path)")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/TarvikTargets.cmake")
find_package(Git QUIET)

# Global: the function may be called in any folder of the project.
set_property(GLOBAL PROPERTY TARVIK_CONVERT_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/tarvik-convert.cmake")

function(tarvik_add_hex target_name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "INPUT;OUTPUT" "DEPENDS")
    get_property(script GLOBAL PROPERTY TARVIK_CONVERT_SCRIPT)
    if(arg_UNPARSED_ARGUMENTS OR arg_KEYWORDS_MISSING_VALUES OR NOT arg_INPUT)
        message(FATAL_ERROR "usage: tarvik_add_hex(TARGET_NAME INPUT binary [OUTPUT hex] "
                            "[DEPENDS dependency...])")
    endif()
    cmake_path(ABSOLUTE_PATH arg_INPUT BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
               OUTPUT_VARIABLE input)
    if(arg_OUTPUT)
        cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
                   NORMALIZE OUTPUT_VARIABLE output)
    else()
        cmake_path(GET input STEM LAST_ONLY stem)
        set(output "${CMAKE_CURRENT_BINARY_DIR}/${stem}.hex")
    endif()
    # The build folder first: it may lie within the source folder.
    cmake_path(IS_PREFIX CMAKE_CURRENT_BINARY_DIR "${input}" NORMALIZE in_build_folder)
    if(in_build_folder)
        set(base "${CMAKE_CURRENT_BINARY_DIR}")
    else()
        set(base "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    cmake_path(RELATIVE_PATH input BASE_DIRECTORY "${base}" OUTPUT_VARIABLE input_name)
    cmake_path(RELATIVE_PATH output BASE_DIRECTORY "${CMAKE_BINARY_DIR}"
               OUTPUT_VARIABLE output_name)
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" "-DTARVIK=$<TARGET_FILE:Tarvik::Tarvik>"
                "-DINPUT=${input_name}" "-DOUTPUT=${output}" "-DGIT=${GIT_EXECUTABLE}"
                "-DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}" -P "${script}"
        DEPENDS "${input}" "$<TARGET_FILE:Tarvik::Tarvik>" "${script}"
                ${arg_DEPENDS}
        WORKING_DIRECTORY "${base}"
        COMMENT "Converting ${input_name} into ${output_name}"
        VERBATIM)
    add_custom_target("${target_name}" ALL DEPENDS "${output}")
endfunction()
