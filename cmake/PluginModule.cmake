# The one recipe for a library a host loads, whatever its format:
#   keyhold_add_module(TARGET SOURCES file... LIBRARIES target... EXPORTS path-without-extension
#                      [OUTPUT_NAME name] [OUTPUT_DIRECTORY dir] [SUFFIX .ext] [LINK_OPTIONS option...]
#                      [PANEL] [VERSION_INFO "what it is, e.g. VST3 plug-in"])
# - Linux: EXPORTS.map is the version script (the module exports what it names and nothing else), and
#   --no-undefined makes a missing symbol a link error rather than a host's failure to load. LINK_OPTIONS are
#   added here only (the VST 2 module's second name for its entry, say).
# - Windows: EXPORTS.def names the exports; the C and C++ runtimes are linked in statically (root
#   CMakeLists.txt does that for every binary), so a host needs no MinGW DLLs. A module with PANEL gets the
#   panel's bitmaps as resources (numbered in resources/keyhold.rc) and the load notification that keeps the
#   module handle they are read through (both from source/editor), and the system libraries the panel's
#   window uses. VERSION_INFO gives it a version resource (cmake/Version.cmake).
# No PREFIX: hosts look for the names as they are given.
function(keyhold_add_module target)
    cmake_parse_arguments(PARSE_ARGV 1 MODULE "PANEL" "EXPORTS;OUTPUT_NAME;OUTPUT_DIRECTORY;SUFFIX;VERSION_INFO"
                          "SOURCES;LIBRARIES;LINK_OPTIONS")
    add_library(${target} MODULE ${MODULE_SOURCES})
    target_link_libraries(${target} PRIVATE ${MODULE_LIBRARIES})
    set_target_properties(${target} PROPERTIES PREFIX "")
    foreach(property OUTPUT_NAME OUTPUT_DIRECTORY SUFFIX)
        if(MODULE_${property})
            set(name ${property})
            if(property STREQUAL "OUTPUT_DIRECTORY")
                set(name LIBRARY_OUTPUT_DIRECTORY)
            endif()
            set_target_properties(${target} PROPERTIES ${name} ${MODULE_${property}})
        endif()
    endforeach()
    if(WIN32)
        target_sources(${target} PRIVATE ${MODULE_EXPORTS}.def)
        if(MODULE_PANEL)
            target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/source/editor/dll_main_win32.cpp)
            target_link_libraries(${target} PRIVATE keyhold_editor_resources gdi32 user32 shell32)
        endif()
    else()
        target_link_options(${target} PRIVATE ${MODULE_LINK_OPTIONS} -Wl,--version-script=${MODULE_EXPORTS}.map
                            -Wl,--no-undefined)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${MODULE_EXPORTS}.map)
    endif()
    if(MODULE_VERSION_INFO)
        keyhold_add_version_info(${target} "${KEYHOLD_NAME} ${KEYHOLD_DESCRIPTION} (${MODULE_VERSION_INFO})")
    endif()
endfunction()
