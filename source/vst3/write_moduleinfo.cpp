// Writes the bundle's Contents/Resources/moduleinfo.json at build time: what hosts may read of the module
// without loading it. Every field comes from the factory the library itself hands out, so the file cannot
// say anything the factory does not. Run by the build, on the build machine (under the cross build's
// emulator for Windows).
#include "vst3/plugin_factory.h"
#include "vst3/plugin_identity.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace keyhold::vst3;

// A text as a JSON string; the factory's texts are ASCII, anything else is escaped byte by byte.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += *c;
        } else if (byte < 0x20 || byte > 0x7E) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

// A class ID as the format writes it: its four 32-bit words in hexadecimal, whatever the platform's byte
// order of the 16 bytes.
std::string uidText(const char8* bytes) {
    auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    auto bigEndian = [&](int i) {
        return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3);
    };
#ifdef _WIN32
    const std::uint32_t words[4] = {byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24,
                                    byte(6) | byte(7) << 8 | byte(4) << 16 | byte(5) << 24, bigEndian(8),
                                    bigEndian(12)};
#else
    const std::uint32_t words[4] = {bigEndian(0), bigEndian(4), bigEndian(8), bigEndian(12)};
#endif
    char text[33];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", words[0], words[1], words[2], words[3]);
    return quoted(text);
}

// "Fx|Dynamics" as ["Fx", "Dynamics"].
std::string subCategories(const char* list) {
    std::string out = "[";
    std::string item;
    std::istringstream items(list);
    bool first = true;
    while (std::getline(items, item, '|')) {
        out += (first ? "" : ", ") + quoted(item.c_str());
        first = false;
    }
    return out + "]";
}

std::string flag(bool value) {
    return value ? "true" : "false";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.json\n", argv[0]);
        return 2;
    }
    IPluginFactory3* factory = pluginFactory();
    PFactoryInfo info{};
    if (factory->getFactoryInfo(&info) != kResultOk) {
        std::fprintf(stderr, "the factory gave no factory info\n");
        return 1;
    }
    std::ostringstream json;
    std::string version;
    std::ostringstream classes;
    const int32 count = factory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        PClassInfo2 c{};
        if (factory->getClassInfo2(i, &c) != kResultOk) {
            std::fprintf(stderr, "the factory gave no class info for class %d\n", static_cast<int>(i));
            return 1;
        }
        version = c.version;
        classes << (i == 0 ? "" : ",\n") << "    {\n"
                << "      \"CID\": " << uidText(c.cid) << ",\n"
                << "      \"Category\": " << quoted(c.category) << ",\n"
                << "      \"Name\": " << quoted(c.name) << ",\n"
                << "      \"Vendor\": " << quoted(c.vendor) << ",\n"
                << "      \"Version\": " << quoted(c.version) << ",\n"
                << "      \"SDKVersion\": " << quoted(c.sdkVersion) << ",\n"
                << "      \"Sub Categories\": " << subCategories(c.subCategories) << ",\n"
                << "      \"Class Flags\": " << c.classFlags << ",\n"
                << "      \"Cardinality\": " << c.cardinality << ",\n"
                << "      \"Snapshots\": []\n"
                << "    }";
    }
    json << "{\n"
         << "  \"Name\": " << quoted(kPluginName) << ",\n"
         << "  \"Version\": " << quoted(version.c_str()) << ",\n"
         << "  \"Factory Info\": {\n"
         << "    \"Vendor\": " << quoted(info.vendor) << ",\n"
         << "    \"URL\": " << quoted(info.url) << ",\n"
         << "    \"E-Mail\": " << quoted(info.email) << ",\n"
         << "    \"Flags\": {\n"
         << "      \"Unicode\": " << flag((info.flags & PFactoryInfo::kUnicode) != 0) << ",\n"
         << "      \"Classes Discardable\": " << flag((info.flags & PFactoryInfo::kClassesDiscardable) != 0)
         << ",\n"
         << "      \"Component Non Discardable\": "
         << flag((info.flags & PFactoryInfo::kComponentNonDiscardable) != 0) << "\n"
         << "    }\n"
         << "  },\n"
         << "  \"Compatibility\": [],\n"
         << "  \"Classes\": [\n"
         << classes.str() << "\n  ]\n"
         << "}\n";
    std::ofstream out(argv[1], std::ios::binary);
    out << json.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
