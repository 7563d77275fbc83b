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
