# The build step of tarvik_add_hex (TarvikConfig.cmake), run as
#     cmake -DTARVIK=program -DINPUT=image -DOUTPUT=hex -DGIT=git -DSOURCE_DIR=folder -P this
# in the folder that INPUT is named relative to. The old hex file goes first, and the new one
# takes its place only once Tarvik succeeded: after a failure there is no hex file, neither the
# last one, for a later step to take as the new image, nor a partial one, which Ninja would keep
# and take as up to date.
file(REMOVE "${OUTPUT}" "${OUTPUT}.part")

# The environment's SOURCE_DATE_EPOCH as it is, for Tarvik to judge; else the commit's time.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(commit_time "")
    if(GIT)
        execute_process(COMMAND "${GIT}" log -1 --format=%ct WORKING_DIRECTORY "${SOURCE_DIR}"
                        OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET RESULT_VARIABLE git_status)
        if(NOT git_status EQUAL 0)
            set(commit_time "")
        endif()
    endif()
    if(commit_time STREQUAL "")
        message(WARNING "no git commit and no SOURCE_DATE_EPOCH: "
                        "hex files get the time of the build")
    else()
        set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
    endif()
endif()

cmake_path(GET OUTPUT PARENT_PATH output_folder)
file(MAKE_DIRECTORY "${output_folder}")
execute_process(COMMAND "${TARVIK}" -p "${INPUT}" "${OUTPUT}.part" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}.part")
    message(FATAL_ERROR "Tarvik -p ${INPUT} ended with ${status}: no hex file ${OUTPUT}")
endif()
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
