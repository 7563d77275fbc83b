# Run by `cmake --install` before it writes any file: notes which of the folders it writes into exist already,
# so that the uninstaller removes only the folders this install made. Folders an earlier install of Keyhold made
# into this prefix count as made by Keyhold too, so installing twice and removing once leaves nothing.
# Set by the rule that includes this: KEYHOLD_UNINSTALL_FOLDERS (every folder an install may write into,
# relative to the prefix), KEYHOLD_UNINSTALLER (the uninstaller's path, relative to the prefix).
set(keyhold_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(KEYHOLD_FOLDERS_THERE "")
# "." is the prefix itself (~/.local may not exist before the first install into it).
foreach(folder IN LISTS KEYHOLD_UNINSTALL_FOLDERS ITEMS .)
    if(IS_DIRECTORY "${keyhold_root}/${folder}")
        list(APPEND KEYHOLD_FOLDERS_THERE "${folder}")
    endif()
endforeach()
set(KEYHOLD_FOLDERS_MADE_BEFORE "")
if(EXISTS "${keyhold_root}/${KEYHOLD_UNINSTALLER}")
    file(STRINGS "${keyhold_root}/${KEYHOLD_UNINSTALLER}" made REGEX "^# made: ")
    foreach(line IN LISTS made)
        string(REGEX REPLACE "^# made: " "" folder "${line}")
        list(APPEND KEYHOLD_FOLDERS_MADE_BEFORE "${folder}")
    endforeach()
endif()
