# The packages, made by `cpack` in a configured and built tree (tools/test-stages/80-package.sh shows how):
# Linux: keyhold_VERSION_ARCH.deb and keyhold-VERSION-linux-ARCH.tar.gz; Windows: keyhold-VERSION-windows-x64.zip
# (or -x86 for the 32-bit build). All hold what `cmake --install` installs.
set(CPACK_PACKAGE_NAME keyhold)
set(CPACK_PACKAGE_VENDOR ${KEYHOLD_COMPANY})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${KEYHOLD_DESCRIPTION})
set(CPACK_PACKAGE_HOMEPAGE_URL ${KEYHOLD_WEB_LINK})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# A release build is stripped as it links; cpack strips the others' packages (strip gives a Windows module a
# new time stamp, so a release package is not stripped again).
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    set(CPACK_STRIP_FILES TRUE)
endif()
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
    # Debian's name for the machine the binaries are for, not the one that built them.
    if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    endif()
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

# Release files anyone can check: the same source gives the same bytes (file times from the source's commit
# time, PrePackage.cmake), and SHA256SUMS beside the packages lists their checksums (PostPackage.cmake, which
# also makes the Windows installer from the .zip). CPackOptions.cmake finds the time when cpack runs.
set(CPACK_KEYHOLD_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/release/PrePackage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/release/PostPackage.cmake)
if(WIN32)
    set(CPACK_KEYHOLD_WINDOWS TRUE)
    # The installer's folders, as makensis names them: the 32-bit installer, on 64-bit Windows too, installs
    # into the folders of 32-bit programs (Program Files (x86)), where 32-bit hosts look.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(CPACK_KEYHOLD_BITS 64)
        set(CPACK_KEYHOLD_PROGRAM_FILES "$PROGRAMFILES64")
        set(CPACK_KEYHOLD_COMMON_FILES "$COMMONFILES64")
    else()
        set(CPACK_KEYHOLD_BITS 32)
        set(CPACK_KEYHOLD_PROGRAM_FILES "$PROGRAMFILES32")
        set(CPACK_KEYHOLD_COMMON_FILES "$COMMONFILES32")
    endif()
endif()

# The packages hold the plug-ins, tools and texts, not the uninstaller `cmake --install` writes. Naming the
# component also makes cpack's install step write its own list (install_manifest_Unspecified.txt), so a
# root-owned install_manifest.txt left by `sudo cmake --install` does not stop cpack run by the user.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")

if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
    # cpack needs these for the .deb (cmake/release/CPackOptions.cmake stops it with this word when one is
    # missing); say it at configure time too.
    find_program(KEYHOLD_DPKG_SHLIBDEPS dpkg-shlibdeps)
    find_program(KEYHOLD_FILE file)
    if(NOT KEYHOLD_DPKG_SHLIBDEPS OR NOT KEYHOLD_FILE)
        message(WARNING "cpack cannot make the .deb without dpkg-shlibdeps (package dpkg-dev) and file: "
            "./tools/install-deps.sh build installs them")
    endif()
endif()

include(CPack)
