// The flush modes a host may leave set on the audio thread, for tests that run the loops under each of them.
// x86-64 has two bits in MXCSR: flush-to-zero (results) and denormals-are-zero (operands). aarch64 has one,
// FPCR.FZ, which flushes both, so there every mode but "none" is the same mode.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define KEYHOLD_TEST_FLUSH_MODES 1
#elif defined(__aarch64__)
#define KEYHOLD_TEST_FLUSH_MODES 1
#else
#define KEYHOLD_TEST_FLUSH_MODES 0
#endif

namespace keyhold::flush_modes {

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr unsigned kFlushToZero = 0x8000;
inline constexpr unsigned kDenormalsAreZero = 0x0040;
#elif defined(__aarch64__)
inline constexpr unsigned kFlushToZero = 1u << 24;
inline constexpr unsigned kDenormalsAreZero = 1u << 24;
#else
inline constexpr unsigned kFlushToZero = 0;
inline constexpr unsigned kDenormalsAreZero = 0;
#endif

// Sets the flush bits to `bits` (a combination of the two above) and gives back the whole control word as it
// was, for restoreFlushBits.
inline std::uint64_t setFlushBits(unsigned bits) {
#if defined(__x86_64__) || defined(_M_X64)
    const unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~(kFlushToZero | kDenormalsAreZero)) | bits);
    return saved;
#elif defined(__aarch64__)
    const std::uint64_t saved = __builtin_aarch64_get_fpcr64();
    __builtin_aarch64_set_fpcr64((saved & ~std::uint64_t{kFlushToZero}) | bits);
    return saved;
#else
    static_cast<void>(bits);
    return 0;
#endif
}

inline void restoreFlushBits(std::uint64_t saved) {
#if defined(__x86_64__) || defined(_M_X64)
    _mm_setcsr(static_cast<unsigned>(saved));
#elif defined(__aarch64__)
    __builtin_aarch64_set_fpcr64(saved);
#else
    static_cast<void>(saved);
#endif
}

} // namespace keyhold::flush_modes
