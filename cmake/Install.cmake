# What `cmake --install` puts where (folders from InstallDirs.cmake), then the packages (Packaging.cmake).
# Included after every target exists: every install rule of the project is here.
if(TARGET KeyholdVst2)
    # A host opens the plug-in with dlopen; it needs no execute bit.
    install(TARGETS KeyholdVst2 LIBRARY DESTINATION ${KEYHOLD_INSTALL_VST2_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
# The CLAP plug-in is one file; CLAP hosts on Linux search ~/.clap and /usr/lib/clap.
if(TARGET KeyholdClap)
    install(TARGETS KeyholdClap LIBRARY DESTINATION ${KEYHOLD_INSTALL_CLAP_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
# The VST3 bundle, in the layout its folder builds (Keyhold.vst3/Contents/<architecture>-<platform>/).
if(TARGET KeyholdVst3)
    get_target_property(vst3_dir KeyholdVst3 LIBRARY_OUTPUT_DIRECTORY)
    file(RELATIVE_PATH vst3_inside ${PROJECT_BINARY_DIR} ${vst3_dir})
    install(TARGETS KeyholdVst3 LIBRARY DESTINATION ${KEYHOLD_INSTALL_VST3_DIR}/${vst3_inside})
    # Contents/Resources/moduleinfo.json, where the build could write it (source/vst3/CMakeLists.txt).
    if(NOT WIN32 AND TARGET keyhold_vst3_moduleinfo)
        install(FILES ${KEYHOLD_VST3_MODULEINFO} DESTINATION ${KEYHOLD_INSTALL_VST3_DIR}/Keyhold.vst3/Contents/Resources)
    endif()
endif()
# The LV2 bundle as it is built: the Turtle files and both libraries.
if(TARGET KeyholdLv2)
    install(DIRECTORY ${KEYHOLD_LV2_BUNDLE} DESTINATION ${KEYHOLD_INSTALL_LV2_DIR} USE_SOURCE_PERMISSIONS)
endif()
foreach(tool keyhold-render keyhold-test-host)
    if(TARGET ${tool})
        install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

if(WIN32)
    # Windows users open text files by their extension. The archive's README is a short note for them, not
    # the source tree's: where each file goes, for the plug-ins this build makes.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(windows_note ${CMAKE_CURRENT_LIST_DIR}/release/windows-readme-x64.txt)
    else()
        set(windows_note ${CMAKE_CURRENT_LIST_DIR}/release/windows-readme-x86.txt)
    endif()
    set(VERSION ${PROJECT_VERSION})
    configure_file(${windows_note} ${PROJECT_BINARY_DIR}/release/README.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/release/README.txt DESTINATION ${KEYHOLD_INSTALL_DOC_DIR})
    install(FILES LICENSE DESTINATION ${KEYHOLD_INSTALL_DOC_DIR} RENAME LICENSE.txt)
    install(FILES NOTICE DESTINATION ${KEYHOLD_INSTALL_DOC_DIR} RENAME NOTICE.txt)
else()
    install(FILES README.md LICENSE NOTICE DESTINATION ${KEYHOLD_INSTALL_DOC_DIR})
    # The pictures the README shows.
    install(FILES docs/window.png docs/demo.png DESTINATION ${KEYHOLD_INSTALL_DOC_DIR}/docs OPTIONAL)

    # Debian's places for the licence and the history; harmless in any other install.
    set(release_dir ${PROJECT_BINARY_DIR}/release)
    # Licence texts in the format's layout: each line indented by one blank, an empty line written " .".
    # keyhold_debian_text(FILE FIRST-WORDS VARIABLE [WORDS-AFTER-THE-END])
    function(keyhold_debian_text file first_words variable)
        file(READ ${file} text)
        string(FIND "${text}" "${first_words}" start)
        string(SUBSTRING "${text}" ${start} -1 text)
        if(ARGC GREATER 3)
            string(FIND "${text}" "${ARGV3}" end)
            string(SUBSTRING "${text}" 0 ${end} text)
        endif()
        string(REPLACE "? in part or in whole ?" "-- in part or in whole --" text "${text}")
        string(STRIP "${text}" text)
        string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
        string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
        string(REPLACE "\n" "\n " text " ${text}")
        set(${variable} "${text}" PARENT_SCOPE)
    endfunction()
    keyhold_debian_text(${PROJECT_SOURCE_DIR}/LICENSE "Permission is hereby" KEYHOLD_EXPAT_TEXT "Third-party")
    keyhold_debian_text(${PROJECT_SOURCE_DIR}/source/toolkit/readout_font_LICENSE.txt "SIL OPEN FONT"
        KEYHOLD_OFL_TEXT)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/release/copyright.in ${release_dir}/copyright @ONLY)
    set(gzipped ${release_dir}/changelog.gz)
    set(gzip_inputs ${CMAKE_CURRENT_LIST_DIR}/release/changelog)
    set(gzip_outputs ${gzipped})
    # keyhold-render's manual page, written by its folder at configure time.
    set(man_page ${PROJECT_BINARY_DIR}/keyhold-render.1)
    if(EXISTS ${man_page} AND TARGET keyhold-render)
        list(APPEND gzip_inputs ${man_page})
        list(APPEND gzip_outputs ${release_dir}/keyhold-render.1.gz)
    endif()
    if(TARGET keyhold-test-host)
        list(APPEND gzip_inputs ${PROJECT_SOURCE_DIR}/tools/test-host/keyhold-test-host.1)
        list(APPEND gzip_outputs ${release_dir}/keyhold-test-host.1.gz)
    endif()
    # gzip -n: no name or time stamp inside, so that two builds give the same bytes.
    set(commands "")
    foreach(input output IN ZIP_LISTS gzip_inputs gzip_outputs)
        list(APPEND commands COMMAND sh -c "gzip -9nc \"$0\" >\"$1\"" ${input} ${output})
    endforeach()
    add_custom_command(OUTPUT ${gzip_outputs} ${commands} DEPENDS ${gzip_inputs}
        COMMENT "Compressing the changelog and manual pages" VERBATIM)
    add_custom_target(keyhold_release_docs ALL DEPENDS ${gzip_outputs})
    install(FILES ${release_dir}/copyright ${gzipped} DESTINATION ${KEYHOLD_INSTALL_DOC_DIR})
    if(TARGET keyhold-render AND EXISTS ${man_page})
        install(FILES ${release_dir}/keyhold-render.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
    if(TARGET keyhold-test-host)
        install(FILES ${release_dir}/keyhold-test-host.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endif()

if(NOT WIN32)
    # The uninstaller's last step, after every file is written (InstallDirs.cmake has the first).
    install(CODE "set(KEYHOLD_BUILD_DIR \"${PROJECT_BINARY_DIR}\")
        include(\"${CMAKE_CURRENT_LIST_DIR}/release/uninstall-end.cmake\")"
        COMPONENT keyhold_uninstaller)
endif()

# Release builds are stripped at link time; packages of any other build type are stripped as they are made.
include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
