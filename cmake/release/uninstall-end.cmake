# Run by `cmake --install` after it wrote every file: writes the uninstaller, a shell script that removes
# exactly those files and then the folders the install made, once they are empty (a bundle folder left empty
# makes hosts report a broken plug-in). It finds the prefix from its own place, so it works wherever the tree
# was installed, and it does not need the build tree.
set(keyhold_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(files "")
set(folders "")
# The list holds the files as under the prefix, without DESTDIR.
foreach(path IN LISTS CMAKE_INSTALL_MANIFEST_FILES ITEMS "${CMAKE_INSTALL_PREFIX}/${KEYHOLD_UNINSTALLER}")
    file(RELATIVE_PATH file "${CMAKE_INSTALL_PREFIX}" "${path}")
    if(file MATCHES "^\\.\\./")
        continue()
    endif()
    list(APPEND files "${file}")
    # Each folder above the file up to the prefix: the install made it unless it was there before.
    get_filename_component(folder "${file}" DIRECTORY)
    while(NOT folder STREQUAL "")
        list(FIND KEYHOLD_FOLDERS_THERE "${folder}" there)
        list(FIND KEYHOLD_FOLDERS_MADE_BEFORE "${folder}" made_before)
        if(there EQUAL -1 OR NOT made_before EQUAL -1)
            list(APPEND folders "${folder}")
        endif()
        get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
endforeach()
list(FIND KEYHOLD_FOLDERS_THERE . there)
list(FIND KEYHOLD_FOLDERS_MADE_BEFORE . made_before)
set(prefix_made FALSE)
if(there EQUAL -1 OR NOT made_before EQUAL -1)
    set(prefix_made TRUE)
endif()
list(REMOVE_DUPLICATES files)
list(REMOVE_DUPLICATES folders)
list(SORT files)
# A folder sorts after its parent, so the reversed list empties children first.
list(SORT folders)
list(REVERSE folders)

file(RELATIVE_PATH up "/prefix/${KEYHOLD_UNINSTALLER_DIR}" /prefix)
string(REGEX REPLACE "/$" "" up "${up}")
set(script "#!/bin/sh
# Removes Keyhold ${KEYHOLD_VERSION} from the prefix it was installed into with `cmake --install`: the files
# that install wrote, then the folders it made, once they are empty. Run it as the install was run
# (with sudo for a system-wide prefix).
set -eu
prefix=$(cd \"$(dirname \"$0\")/${up}\" && pwd)
cd \"$prefix\"
")
foreach(file IN LISTS files)
    string(APPEND script "rm -f -- '${file}'\n")
endforeach()
foreach(folder IN LISTS folders)
    string(APPEND script "# made: ${folder}\n[ ! -d '${folder}' ] || rmdir -- '${folder}' 2>/dev/null || true\n")
endforeach()
if(prefix_made)
    string(APPEND script "# made: .\ncd / && rmdir -- \"$prefix\" 2>/dev/null || true\n")
endif()
string(APPEND script "echo \"Keyhold ${KEYHOLD_VERSION} removed from $prefix\"\n")
set(uninstaller "${keyhold_root}/${KEYHOLD_UNINSTALLER}")
message(STATUS "Writing the uninstaller: ${uninstaller}")
file(WRITE "${uninstaller}" "${script}")
file(CHMOD "${uninstaller}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

# `sudo cmake --install` would leave the list of installed files that cmake writes next
# (install_manifest.txt in the build folder) to root, and the owner's next install, to ~/.local say, could no
# longer write it. Made now with the build folder's owner, it keeps that owner when it is written.
if(CMAKE_INSTALL_COMPONENT)
    set(manifest "${KEYHOLD_BUILD_DIR}/install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
else()
    set(manifest "${KEYHOLD_BUILD_DIR}/install_manifest.txt")
endif()
execute_process(COMMAND touch "${manifest}" ERROR_QUIET)
execute_process(COMMAND chown --reference=${KEYHOLD_BUILD_DIR} "${manifest}" ERROR_QUIET)
