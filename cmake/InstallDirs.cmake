# Where `cmake --install` and the packages put each file, relative to the prefix. Hosts search fixed folders
# for plug-ins (lib/vst, lib/lv2, lib/vst3, lib/clap under /usr and /usr/local), never the multiarch
# library folder that GNUInstallDirs picks for /usr on Debian, so the plug-in folders are spelled out.
# A Windows archive is flat: every plug-in and text at its top.
# The install rules that use them are all in Install.cmake.
include(GNUInstallDirs)
if(WIN32)
    foreach(kind VST2 LV2 VST3 CLAP DOC)
        set(KEYHOLD_INSTALL_${kind}_DIR . CACHE STRING "Install folder (${kind})")
    endforeach()
else()
    set(KEYHOLD_INSTALL_VST2_DIR lib/vst CACHE STRING "Install folder of the VST 2 plug-in")
    set(KEYHOLD_INSTALL_LV2_DIR lib/lv2 CACHE STRING "Install folder of the LV2 bundle")
    set(KEYHOLD_INSTALL_VST3_DIR lib/vst3 CACHE STRING "Install folder of the VST3 bundle")
    set(KEYHOLD_INSTALL_CLAP_DIR lib/clap CACHE STRING "Install folder of the CLAP plug-in")
    set(KEYHOLD_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/keyhold CACHE STRING
        "Install folder of the README and licence")
endif()

# An installed tool finds the installed plug-in relative to itself, whatever the prefix:
# `#include "keyhold/install_dirs.h"` (target keyhold_version) gives KEYHOLD_VST2_DIR_FROM_BIN ("../lib/vst").
file(RELATIVE_PATH KEYHOLD_VST2_DIR_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KEYHOLD_INSTALL_VST2_DIR})

# `cmake --install` also writes an uninstaller into the prefix, share/keyhold/uninstall.sh, that removes what
# that install put there (the packages do without: their own tools remove them). Its first step runs here,
# before any other install rule; cmake/release/uninstall-*.cmake say what each step does.
if(NOT WIN32)
    set(KEYHOLD_UNINSTALLER_DIR ${CMAKE_INSTALL_DATAROOTDIR}/keyhold)
    set(folders "")
    foreach(dir ${KEYHOLD_INSTALL_VST2_DIR} ${KEYHOLD_INSTALL_LV2_DIR} ${KEYHOLD_INSTALL_VST3_DIR}
        ${KEYHOLD_INSTALL_CLAP_DIR} ${KEYHOLD_INSTALL_DOC_DIR} ${CMAKE_INSTALL_BINDIR}
        ${CMAKE_INSTALL_MANDIR}/man1 ${KEYHOLD_UNINSTALLER_DIR})
        while(NOT dir STREQUAL "" AND NOT IS_ABSOLUTE ${dir})
            list(APPEND folders ${dir})
            get_filename_component(dir ${dir} DIRECTORY)
        endwhile()
    endforeach()
    list(REMOVE_DUPLICATES folders)
    install(CODE "set(KEYHOLD_UNINSTALL_FOLDERS \"${folders}\")
        set(KEYHOLD_UNINSTALLER \"${KEYHOLD_UNINSTALLER_DIR}/uninstall.sh\")
        set(KEYHOLD_UNINSTALLER_DIR \"${KEYHOLD_UNINSTALLER_DIR}\")
        set(KEYHOLD_VERSION \"${PROJECT_VERSION}\")
        include(\"${CMAKE_CURRENT_LIST_DIR}/release/uninstall-begin.cmake\")" COMPONENT keyhold_uninstaller)
endif()
