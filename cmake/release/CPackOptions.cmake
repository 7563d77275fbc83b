# Read by cpack once per generator: the .deb installs under /usr, the archives hold a tree to unpack anywhere.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # Without these cpack would quietly make the archive alone and exit 0.
    foreach(tool dpkg-shlibdeps file)
        find_program(found_${tool} ${tool})
        if(NOT found_${tool})
            message(FATAL_ERROR "cpack: cannot make the .deb: ${tool} is missing (install it with "
                "./tools/install-deps.sh build, or apt-get install dpkg-dev file)")
        endif()
    endforeach()
else()
    set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
# The time every archive and installer records for its files (ar headers, tar and zip entries): the last
# commit's, or SOURCE_DATE_EPOCH when it is set; a source tree without git history takes its changelog's date.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    execute_process(COMMAND git -C "${CPACK_KEYHOLD_SOURCE_DIR}" log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR epoch STREQUAL "")
        file(STRINGS "${CPACK_KEYHOLD_SOURCE_DIR}/cmake/release/changelog" signed REGEX "^ -- " LIMIT_COUNT 1)
        string(REGEX REPLACE "^ -- [^>]*>  " "" date "${signed}")
        execute_process(COMMAND date -d "${date}" +%s OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
