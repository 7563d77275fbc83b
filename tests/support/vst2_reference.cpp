#include "vst2_reference.h"

#include "version_only_host.h"

#include <cstring>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>
#endif

namespace keyhold::testing {

namespace {

// The block size the module is told; it renders blocks of any length whatever it is told.
constexpr int kLongestBlock = 4096;

} // namespace

Vst2Reference::Vst2Reference(const std::string& path, float sampleRate)
    : instance(path, host::versionOnlyHost) {
    if (!instance.ok()) {
        throw std::runtime_error(path + ": " + instance.error());
    }
    instance.prepare(sampleRate, kLongestBlock);
    instance.resume();
}

void Vst2Reference::setParameter(std::int32_t index, float value) {
    instance.setParameter(index, value);
}

void Vst2Reference::changeSampleRate(float sampleRate) {
    suspend();
    host::dispatch(instance.effect(), effSetSampleRate, 0, 0, nullptr, sampleRate);
    resume();
}

float Vst2Reference::getParameter(std::int32_t index) {
    return instance.effect()->getParameter(instance.effect(), index);
}

std::string Vst2Reference::parameterText(std::int32_t opcode, std::int32_t index) {
    return instance.text(opcode, index);
}

void Vst2Reference::suspend() {
    instance.suspend();
}

void Vst2Reference::resume() {
    instance.resume();
}

void Vst2Reference::suspendAndResume() {
    suspend();
    resume();
}

void Vst2Reference::render(const std::vector<MidiBytes>& events, const float* const* in, float* const* out,
                           std::int32_t start, std::int32_t frames) {
    std::vector<VstMidiEvent> midi(events.size());
    // VstEvents with room for every pointer after its two-slot array.
    std::vector<VstIntPtr> storage(2 + events.size() + 2, 0);
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = static_cast<VstInt32>(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        std::memset(&midi[i], 0, sizeof midi[i]);
        midi[i].type = kVstMidiType;
        midi[i].byteSize = sizeof(VstMidiEvent);
        midi[i].deltaFrames = events[i].offset;
        midi[i].midiData[0] = static_cast<char>(events[i].status);
        midi[i].midiData[1] = static_cast<char>(events[i].data1);
        midi[i].midiData[2] = static_cast<char>(events[i].data2);
        list->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    }
    AEffect* effect = instance.effect();
    host::dispatch(effect, effProcessEvents, 0, 0, list);
    float* inputs[2] = {const_cast<float*>(in[0]) + start, const_cast<float*>(in[1]) + start};
    float* outputs[2] = {out[0] + start, out[1] + start};
    effect->processReplacing(effect, inputs, outputs, frames);
}

void* Vst2Reference::openEditor(void* parent) {
    AEffect* effect = instance.effect();
    if (host::dispatch(effect, effEditOpen, 0, 0, parent) != 1) {
        return nullptr;
    }
    host::dispatch(effect, effEditIdle);
#ifdef _WIN32
    return GetWindow(static_cast<HWND>(parent), GW_CHILD);
#else
    return nullptr;
#endif
}

void Vst2Reference::closeEditor() {
    host::dispatch(instance.effect(), effEditClose);
}

} // namespace keyhold::testing
