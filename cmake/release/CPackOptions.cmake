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
# The time every archive records (ar headers, tar entries): the source's commit time (cmake/Packaging.cmake).
if(CPACK_KEYHOLD_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_KEYHOLD_SOURCE_DATE_EPOCH})
endif()
