// Drives the plug-in module as a host does, block after block, for an instruction count under callgrind
// (block_cost.sh runs it and prints the figures). hostBlocks holds the whole host path of each block
// (effProcessEvents with an empty list, then processReplacing); copyBlocks the plain gain copy of the same
// buffers, for scale. The workload "copy" drives the gain copy's module through the same host path instead.
#include "gain_copy.h"
#include "host_gate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace keyhold::bench {

namespace {

// Each buffer on a 64-byte boundary, as the timing bench lays them out.
struct Buffers {
    explicit Buffers(int frames)
        : stride((static_cast<std::size_t>(frames) + 15) / 16 * 16 + 64),
          samples(new (std::align_val_t{64}) float[4 * stride]()) {
        for (int i = 0; i < frames; ++i) {
            in0.data()[i] = 0.25f;
            in1.data()[i] = -0.5f;
        }
    }
    ~Buffers() { ::operator delete[](samples, std::align_val_t{64}); }
    struct Channel {
        float* p;
        float* data() const { return p; }
    };
    std::size_t stride;
    float* samples;
    Channel in0{samples}, in1{samples + stride}, out0{samples + 2 * stride}, out1{samples + 3 * stride};
};

[[gnu::noinline]] void hostBlocks(HostGate& gate, Buffers& b, int frames, int blocks) {
    for (int block = 0; block < blocks; ++block) {
        gate.sendEvents();
        gate.processReplacing(b.in0.data(), b.in1.data(), b.out0.data(), b.out1.data(), frames);
    }
}

[[gnu::noinline]] void copyBlocks(GainCopy copy, Buffers& b, int frames, int blocks) {
    for (int block = 0; block < blocks; ++block) {
        copy(b.in0.data(), b.in1.data(), b.out0.data(), b.out1.data(), frames, 0.5f);
    }
}

} // namespace

} // namespace keyhold::bench

// block_cost WORKLOAD FRAMES BLOCKS, WORKLOAD one of: floor, held, chord, reversed (30000 events a block),
// copy
int main(int argc, char** argv) {
    using namespace keyhold::bench;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s floor|held|chord|reversed|copy FRAMES BLOCKS\n", argv[0]);
        return 2;
    }
    const int frames = std::atoi(argv[2]);
    const int blocks = std::atoi(argv[3]);
    HostGate gate(std::strcmp(argv[1], "copy") == 0 ? KEYHOLD_COPY_MODULE_PATH : KEYHOLD_PLUGIN_PATH);
    Buffers b(frames);
    std::vector<keyhold::testing::MidiMessage> notes;
    const int numNotes = std::strcmp(argv[1], "chord") == 0 ? 8 : std::strcmp(argv[1], "held") == 0 ? 1 : 0;
    for (int note = 0; note < numNotes; ++note) {
        notes.push_back(keyhold::testing::noteOn(60 + note, 100, 0));
    }
    gate.setParameter(2, numNotes == 0 ? 0.5f : 0.0f);
    gate.processEvents(notes.data(), static_cast<int>(notes.size()));
    gate.setEvents(nullptr, 0);
    if (std::strcmp(argv[1], "reversed") == 0) {
        // 30000 note-ons and note-offs in reversed offset order, every block.
        std::vector<keyhold::testing::MidiMessage> events;
        for (int i = 0; i < 30000; ++i) {
            const int offset = frames - 1 - static_cast<int>(static_cast<long>(i) * frames / 30000);
            events.push_back((i / 128) % 2 ? keyhold::testing::noteOff(i % 128, offset)
                                           : keyhold::testing::noteOn(i % 128, 100, offset));
        }
        gate.setEvents(events.data(), static_cast<int>(events.size()));
    }
    for (int done = 0; done < 2048; done += frames) {
        gate.sendEvents();
        gate.processReplacing(b.in0.data(), b.in1.data(), b.out0.data(), b.out1.data(), frames);
    }
    hostBlocks(gate, b, frames, blocks);
    copyBlocks(gainCopyFor(keyhold::supportedMixLevel()), b, frames, blocks);
    std::printf("level %s\n", keyhold::mixLevelName(keyhold::supportedMixLevel()));
    return 0;
}
