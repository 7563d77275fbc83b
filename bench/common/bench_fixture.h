// What the benches share: the layout and the signal of the channel buffers every renderer runs over, the
// one-held-note workload, the engine bench's and the format bench's alike, and the lines that say which
// machine the figures are from.
#pragma once

#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace keyhold::bench {

// The four channel buffers in one allocation, each on a 64-byte boundary and 256 bytes further from a 4 KiB
// boundary than the one before (so that no input and output share their low address bits): the same layout
// for every renderer, every format and every run, whatever the heap did before. The inputs hold a fixed
// noise in [-1, 1), the right channel -0.5 times the left.
class Buffers {
public:
    explicit Buffers(int frames)
        : stride((static_cast<std::size_t>(frames) * sizeof(float) + 63) / 64 * 64 + 256),
          memory(new (std::align_val_t{64}) unsigned char[4 * stride]()), in0(at(0)), in1(at(1)), out0(at(2)),
          out1(at(3)) {
        std::uint32_t state = 12345;
        for (int i = 0; i < frames; ++i) {
            state = state * 1664525u + 1013904223u;
            in0.data()[i] = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
            in1.data()[i] = -0.5f * in0.data()[i];
        }
    }

    struct Channel {
        float* samples;
        float* data() const { return samples; }
    };

private:
    struct Free {
        void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t{64}); }
    };
    float* at(int index) { return reinterpret_cast<float*>(memory.get() + index * stride); }

    std::size_t stride;
    std::unique_ptr<unsigned char[], Free> memory;

public:
    Channel in0, in1, out0, out1;
};

// One note held at the initial settings (floor at its silent end, velocity influence 0, so the note's level
// is 1.0), brought into its steady state by kPrimeFrames of blocks: the attack done, the floor faded.
struct HeldNote {
    static constexpr int kNote = 60;
    static constexpr int kVelocity = 100;
    static constexpr float kFloor = 0.0f;
    static constexpr float kInfluence = 0.0f;
};
constexpr int kPrimeFrames = 2048;

// The processor's name as the kernel reports it, and the vector units it has whatever this build allows.
inline void printProcessor() {
    std::string model = "unknown";
    if (std::FILE* info = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, info) != nullptr) {
            if (std::strncmp(line, "model name", 10) == 0) {
                if (const char* colon = std::strchr(line, ':')) {
                    model = colon + 1 + std::strspn(colon + 1, " \t");
                    model.erase(model.find_last_not_of("\r\n") + 1);
                }
                break;
            }
        }
        std::fclose(info);
    }
    std::printf("CPU: %s; vector units it has:", model.c_str());
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init();
    std::printf("%s%s sse2", __builtin_cpu_supports("avx512f") ? " avx512" : "",
                __builtin_cpu_supports("avx2") ? " avx2" : "");
#endif
    std::printf("\n");
}

// How many CPUs the process may run on, and whether that is one. [main thread]
inline void printPinning() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        std::printf("CPUs this process may run on: %d%s\n", CPU_COUNT(&cpus),
                    CPU_COUNT(&cpus) == 1 ? " (pinned)" : " (not pinned: taskset -c N steadies the figures)");
    }
    std::fflush(stdout);
}

} // namespace keyhold::bench
