// Renders the editor's window off screen, as it looks at the given parameter values, into a PNG file:
//   keyhold-render-panel [--note] OUTPUT.png [SLOPE VELOCITY-INFLUENCE FLOOR [SCALE]]
// Values are from 0 to 1; without them the panel shows the effect's starting values. SCALE (1 to 8) repeats
// each pixel, for a closer look. --note plays a note-on first and holds it: the gate light is lit.
#include "toolkit/frame.h"
#include "toolkit/horizontal_slider.h"
#include "toolkit/kick_button.h"
#include "toolkit/param_display.h"
#include "vst2/note_gate_editor.h"
#include "vst2/note_gate_plugin.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool writePng(const char* path, const keyhold::toolkit::Canvas& canvas, int scale) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width() * scale),
                 static_cast<png_uint_32>(canvas.height() * scale), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(canvas.width() * scale) * 3);
    for (int y = 0; y < canvas.height() * scale; ++y) {
        for (int x = 0; x < canvas.width() * scale; ++x) {
            const std::uint32_t p = canvas.pixel(x / scale, y / scale);
            row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>(p >> 16);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>(p >> 8);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

keyhold::EditorCreation offscreenEditor(keyhold::NoteGateEffect& effect) {
    return {new keyhold::NoteGateEditor(&effect,
                                        [] {
                                            return std::unique_ptr<keyhold::toolkit::WindowBackend>(
                                                new keyhold::toolkit::OffscreenBackend);
                                        }),
            false};
}

} // namespace

int main(int argc, char** argv) {
    const char* const program = argv[0];
    const bool note = argc > 1 && std::strcmp(argv[1], "--note") == 0;
    if (note) {
        --argc;
        ++argv;
    }
    const int scale = argc == 6 ? std::atoi(argv[5]) : 1;
    if ((argc != 2 && argc != 5 && argc != 6) || scale < 1 || scale > 8) {
        std::fprintf(stderr, "usage: %s [--note] OUTPUT.png [SLOPE VELOCITY-INFLUENCE FLOOR [SCALE]]\n",
                     program);
        return 2;
    }
    keyhold::NoteGatePlugin plugin(nullptr, offscreenEditor);
    if (argc >= 5) {
        for (int index = 0; index < keyhold::kNumParams; ++index) {
            plugin.setParameter(index, std::strtof(argv[2 + index], nullptr));
        }
    }
    if (note) {
        std::vector<float> silence(512);
        keyhold::GateCore& core = plugin.gateCore();
        core.addMidiMessage(0x90, 60, 100, 0);
        core.sortEvents();
        core.renderReplacing(silence.data(), silence.data(), silence.data(), silence.data(), 512);
    }
    auto* editor = static_cast<keyhold::NoteGateEditor*>(plugin.getEditor());
    if (editor == nullptr || !editor->open(nullptr)) {
        std::fprintf(stderr, "the editor did not open\n");
        return 1;
    }
    const bool written = writePng(argv[1], editor->getFrame()->getCanvas(), scale);
    editor->close();
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
