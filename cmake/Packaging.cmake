# The packages, made by `cpack` in a configured and built tree (tools/test-stages/80-package.sh shows how):
# Linux: keyhold_VERSION_ARCH.deb and keyhold-VERSION-linux-ARCH.tar.gz; Windows: keyhold-VERSION-windows-x64.zip
# (or -x86 for the 32-bit build). All hold what `cmake --install` installs.
set(CPACK_PACKAGE_NAME keyhold)
set(CPACK_PACKAGE_VENDOR ${KEYHOLD_COMPANY})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${KEYHOLD_DESCRIPTION})
set(CPACK_PACKAGE_HOMEPAGE_URL ${KEYHOLD_WEB_LINK})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(keyhold_system windows-x64)
    else()
        set(keyhold_system windows-x86)
    endif()
    set(CPACK_GENERATOR ZIP)
else()
    string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" keyhold_system)
    set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_PACKAGE_FILE_NAME keyhold-${PROJECT_VERSION}-${keyhold_system})

# Debian: installed under /usr, where hosts look without being told; dependencies as dpkg-shlibdeps finds them.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/release/CPackOptions.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KEYHOLD_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The editor's web-link button opens its page with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
# CPack puts the summary above it and indents it as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Keyhold is a stereo gate played from MIDI: every held note opens the gate on
the audio passing through it, sample-exact to the MIDI event, ramped in and
out over the slope time and at a level that follows the note's velocity as
far as the velocity influence says. While no note sounds, the input passes at
the floor level.

This package installs the plug-in where Linux hosts look for it, with its
editor window (X11); keyhold-render, which gates an audio file with a MIDI
file offline; and keyhold-test-host, a small host for trying the editor.")

if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
    # The dependency scan needs dpkg-shlibdeps; say so at configure time rather than fail in cpack.
    find_program(KEYHOLD_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT KEYHOLD_DPKG_SHLIBDEPS)
        message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): cpack can make the .tar.gz, not the .deb")
        set(CPACK_GENERATOR TGZ)
    endif()
endif()

include(CPack)
