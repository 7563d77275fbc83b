// What drawing the editor's window costs off screen: the whole panel (open, exposure) and one slider (a drag
// step). A window system adds its own copy on top.
#include "toolkit/frame.h"
#include "toolkit/horizontal_slider.h"
#include "toolkit/kick_button.h"
#include "toolkit/param_display.h"
#include "vst2/note_gate_editor.h"
#include "vst2/note_gate_plugin.h"

#include <benchmark/benchmark.h>

namespace {

keyhold::EditorCreation offscreenEditor(keyhold::NoteGateEffect& effect) {
    return {new keyhold::NoteGateEditor(&effect,
                                        [] {
                                            return std::unique_ptr<keyhold::toolkit::WindowBackend>(
                                                new keyhold::toolkit::OffscreenBackend);
                                        }),
            false};
}

void BM_WholePanel(benchmark::State& state) {
    keyhold::NoteGatePlugin plugin(nullptr, offscreenEditor);
    auto* editor = static_cast<keyhold::NoteGateEditor*>(plugin.getEditor());
    editor->open(nullptr);
    for (auto _ : state) {
        editor->getFrame()->drawAll();
        benchmark::DoNotOptimize(editor->getFrame()->getCanvas().data());
    }
    editor->close();
}
BENCHMARK(BM_WholePanel);

void BM_SliderAndReadoutAtIdle(benchmark::State& state) {
    keyhold::NoteGatePlugin plugin(nullptr, offscreenEditor);
    auto* editor = static_cast<keyhold::NoteGateEditor*>(plugin.getEditor());
    editor->open(nullptr);
    float value = 0.0f;
    for (auto _ : state) {
        value = value < 1.0f ? value + 0.01f : 0.0f;
        plugin.setParameter(keyhold::kFloor, value);
        editor->idle();
    }
    editor->close();
}
BENCHMARK(BM_SliderAndReadoutAtIdle);

void BM_OpenAndClose(benchmark::State& state) {
    keyhold::NoteGatePlugin plugin(nullptr, offscreenEditor);
    auto* editor = static_cast<keyhold::NoteGateEditor*>(plugin.getEditor());
    for (auto _ : state) {
        editor->open(nullptr);
        editor->close();
    }
}
BENCHMARK(BM_OpenAndClose);

} // namespace

BENCHMARK_MAIN();
