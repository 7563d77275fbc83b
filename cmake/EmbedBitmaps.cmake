# Turns the bitmaps that a resource script numbers into one C++ source of byte arrays and a lookup by number,
# so the library carries them and reads no file at run time.
#   cmake -DRESOURCE_SCRIPT=... -DOUTPUT=... -P EmbedBitmaps.cmake
file(STRINGS ${RESOURCE_SCRIPT} lines REGEX "^[0-9]+[ \t]+BITMAP[ \t]+\"[^\"]+\"")
get_filename_component(folder ${RESOURCE_SCRIPT} DIRECTORY)
set(arrays "")
set(cases "")
foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9]+)[ \t]+BITMAP[ \t]+\"([^\"]+)\"" _ ${line})
    set(id ${CMAKE_MATCH_1})
    file(READ ${folder}/${CMAKE_MATCH_2} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REPEAT "0x..," 24 row)
    string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
    string(APPEND arrays "constexpr std::uint8_t kBitmap${id}[] = {\n    ${bytes}};\n\n")
    string(APPEND cases "    case ${id}:\n        return kBitmap${id};\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from ${RESOURCE_SCRIPT} at build time; do not edit.
#include \"editor/editor_bitmaps.h\"

namespace keyhold {
namespace {

${arrays}} // namespace

std::span<const std::uint8_t> editorBitmapFile(int id) {
    switch (id) {
${cases}    default:
        return {};
    }
}

} // namespace keyhold
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
