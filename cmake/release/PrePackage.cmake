# Run by cpack for each package after it has installed the files into its staging folder: every file and
# folder there gets the source's commit time (CPackOptions.cmake), so that the same source gives the same
# package bytes whenever and wherever it is built.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    return()
endif()
execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
    COMMAND_ERROR_IS_FATAL ANY)
