# Who the product is, written once: every format's identity texts, the tools, the version resources and the
# packages read these. The release version lives in project() alone; the web link is an option of the build
# (root CMakeLists.txt). The ids each format keys saved projects by stay in that format's folder.
# - target keyhold_version: links give `#include "keyhold/version.h"` with KEYHOLD_NAME, KEYHOLD_VENDOR,
#   KEYHOLD_PRODUCT, KEYHOLD_DESCRIPTION, KEYHOLD_WEB_LINK, KEYHOLD_VERSION ("1.0.0") and
#   KEYHOLD_VERSION_MAJOR/MINOR/PATCH, and "keyhold/install_dirs.h" (see InstallDirs.cmake).
# - keyhold_add_version_info(TARGET DESCRIPTION): on Windows, a VERSIONINFO resource in the target's DLL or
#   program (product, company, description, version, file name); elsewhere nothing.
# The version fields a plug-in reports to its host through its own interface are separate and stay as they are,
# but for LV2's, which source/lv2/CMakeLists.txt derives from this one.
set(KEYHOLD_COMPANY "Kestrelith")
set(KEYHOLD_NAME "Keyhold")
# The product family the plug-in belongs to.
set(KEYHOLD_PRODUCT "Brassmoor")
# The one-line description hosts, version resources and packages show.
set(KEYHOLD_DESCRIPTION "MIDI-keyed stereo gate")
set(KEYHOLD_COPYRIGHT "Copyright (c) 2026 the Keyhold authors")
set(KEYHOLD_MAINTAINER "Keyhold authors <keyhold@kestrelith.example>")

include(${CMAKE_CURRENT_LIST_DIR}/WebLink.cmake)
keyhold_web_link_problem(problem "${KEYHOLD_WEB_LINK}")
if(problem)
    message(FATAL_ERROR "${problem}")
endif()

set(keyhold_version_dir ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/release/version.h.in ${keyhold_version_dir}/keyhold/version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/release/install_dirs.h.in ${keyhold_version_dir}/keyhold/install_dirs.h
    @ONLY)
add_library(keyhold_version INTERFACE)
target_include_directories(keyhold_version INTERFACE ${keyhold_version_dir})

function(keyhold_add_version_info target description)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(KEYHOLD_FILE_TYPE "VFT_APP")
    else()
        set(KEYHOLD_FILE_TYPE "VFT_DLL")
    endif()
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    get_target_property(suffix ${target} SUFFIX)
    if(NOT suffix)
        if(type STREQUAL "EXECUTABLE")
            set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
        else()
            set(suffix ${CMAKE_SHARED_MODULE_SUFFIX})
        endif()
    endif()
    set(KEYHOLD_FILE_DESCRIPTION "${description}")
    set(KEYHOLD_INTERNAL_NAME "${output_name}")
    set(KEYHOLD_ORIGINAL_FILENAME "${output_name}${suffix}")
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_info.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/release/version_info.rc.in ${script} @ONLY)
    target_sources(${target} PRIVATE ${script})
endfunction()
