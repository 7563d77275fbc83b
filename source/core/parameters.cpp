#include "core/parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keyhold {

namespace {

constexpr float kSecondsPerMillisecond = 0.001f;
// The float nearest the square root of 0.001f: a 3 ms ramp.
constexpr float kInitialSlope = 0x1.030dc6p-5f;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool equalsIgnoringCase(const char* begin, const char* end, const char* word) {
    const std::size_t length = std::strlen(word);
    if (static_cast<std::size_t>(end - begin) != length) {
        return false;
    }
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < length; ++i) {
        if (lower(begin[i]) != lower(word[i])) {
            return false;
        }
    }
    return true;
}

// Reads a decimal number, with or without the unit label after it, blanks around it allowed; the
// decimal point is '.', whatever the process's locale. Words such as "nan" or "inf" are not numbers here.
bool readNumber(const char* text, const char* label, double* number) {
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && isBlank(*begin)) {
        ++begin;
    }
    while (end > begin && isBlank(end[-1])) {
        --end;
    }
    const std::size_t labelLength = std::strlen(label);
    if (labelLength > 0 && static_cast<std::size_t>(end - begin) > labelLength &&
        equalsIgnoringCase(end - labelLength, end, label)) {
        end -= labelLength;
        while (end > begin && isBlank(end[-1])) {
            --end;
        }
    }
    if (begin < end && *begin == '+') {
        ++begin;
    }
    if (begin == end || !(*begin == '-' || *begin == '.' || (*begin >= '0' && *begin <= '9'))) {
        return false;
    }
    double value = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (stop != end) {
        return false;
    }
    if (error == std::errc::result_out_of_range) {
        // Beyond the double range: only the sign and whether it is huge or tiny matter once clamped.
        const bool negative = *begin == '-';
        const char* exponent = std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; });
        const bool tiny = exponent + 1 < end && exponent[1] == '-';
        value = tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
    } else if (error != std::errc{} || !std::isfinite(value)) {
        return false;
    }
    *number = value;
    return true;
}

// Silence as a user types it: the row's text or "-inf", alone or followed by the label after one or two
// blanks, in any case, blanks around it allowed.
bool isSilentText(const char* text, const ParameterInfo& info) {
    const char* begin = text;
    while (isBlank(*begin)) {
        ++begin;
    }
    const char* end = begin + std::strlen(begin);
    while (end > begin && isBlank(end[-1])) {
        --end;
    }
    for (const char* word : {info.silentText, "-inf"}) {
        for (const char* gap : {"", " ", "  "}) {
            char written[32];
            std::snprintf(written, sizeof written, "%s%s%s", word, gap, *gap != '\0' ? info.label : "");
            if (equalsIgnoringCase(begin, end, written)) {
                return true;
            }
        }
    }
    return false;
}

float clampToUnit(double value) {
    if (value <= 0.0) {
        return 0.0f;
    }
    if (value >= 1.0) {
        return 1.0f;
    }
    return static_cast<float>(value);
}

double influenceAsItIs(float value) {
    return value;
}

float influenceFromUnits(double units) {
    return static_cast<float>(units);
}

// A time below 0 has no slope (the root of a negative number); it is the shortest.
float slopeFromUnits(double milliseconds) {
    return milliseconds < 0.0 ? 0.0f : slopeForRampMilliseconds(milliseconds);
}

float influenceForEngine(float value) {
    return value;
}

void slopeHostText(float value, char* text) {
    std::snprintf(text, kHostTextSize, "%.3f", rampMillisecondsForSlope(value));
}

void velocityInfluenceHostText(float value, char* text) {
    std::snprintf(text, kHostTextSize, "%.3f", static_cast<double>(value));
}

// In decibels of the gain the engine uses, rounded to a float as it is there.
void floorHostText(float value, char* text) {
    const float gain = floorGainForFloor(value);
    if (gain > 0.0f) {
        std::snprintf(text, kHostTextSize, "%.1f", 20.0 * std::log10(static_cast<double>(gain)));
    } else {
        std::strcpy(text, "-oo");
    }
}

// Ramp time in milliseconds with a thousands separator, e.g. "1,080.0  ms". At 2^31 ms and beyond the same
// form goes on: the thousands are written in full from the exact decimal of the rounded time (at most 78
// digits, for the largest float), so the text stays under 100 bytes. A time that is not finite (only a value
// that is itself infinite or not a number) is written as "inf  ms" or "nan  ms".
void slopeReadoutText(float value, char* text) {
    const double t = rampMillisecondsForSlope(value);
    if (std::isnan(t)) {
        std::snprintf(text, kDisplayTextSize, "nan  ms");
        return;
    }
    if (std::isinf(t)) {
        std::snprintf(text, kDisplayTextSize, "inf  ms");
        return;
    }
    // Every decision is taken on the time as "%.1f" rounds it, so 999.96 becomes 1,000.0 and the group after
    // the comma always has three digits. The printed digits are exact for any double, which keeps the
    // thousands correct where they no longer fit an integer.
    // The largest time a float can give has 81 digits before the point.
    char rounded[96];
    std::snprintf(rounded, sizeof rounded, "%.1f", t);
    if (std::strtod(rounded, nullptr) < 1000.0) {
        std::snprintf(text, kDisplayTextSize, "%s  ms", rounded);
        return;
    }
    const std::size_t length = std::strlen(rounded);
    const std::size_t thousandsDigits = length - 5; // the group after the comma is "ddd.d"
    std::snprintf(text, kDisplayTextSize, "%.*s,%s  ms", static_cast<int>(thousandsDigits), rounded,
                  rounded + thousandsDigits);
}

// Percentage with one decimal, e.g. "25.0 %".
void velocityInfluenceReadoutText(float value, char* text) {
    const double p = static_cast<double>(value) * 100.0;
    std::snprintf(text, kDisplayTextSize, "%.1f %%", p);
}

// Floor level in decibels of the value cubed in double precision, e.g. "-18.1  dB"; "-oo  dB" for a value
// that is not above zero.
void floorReadoutText(float value, char* text) {
    if (!(value > 0.0f)) {
        std::snprintf(text, kDisplayTextSize, "-oo  dB");
        return;
    }
    const double v = value;
    const double d = 20.0 * std::log10(v * v * v);
    std::snprintf(text, kDisplayTextSize, "%.1f  dB", d);
}

} // namespace

const ParameterInfo kParameters[kNumParams] = {
    {kSlope, "slope", "ms", "slope", 0.0f, 1.0f, kInitialSlope, kInitialSlope, "ms",
     "Attack and release time of every note", nullptr, rampMillisecondsForSlope, slopeFromUnits,
     rampSecondsForSlope, slopeHostText, slopeReadoutText},
    {kVelocityInfluence, "velocity", "influence", "velocity_influence", 0.0f, 1.0f, 0.0f, 1.0f, nullptr,
     "How far a note's velocity sets its level: 0 every note at full level, 1 level proportional to velocity",
     nullptr, influenceAsItIs, influenceFromUnits, influenceForEngine, velocityInfluenceHostText,
     velocityInfluenceReadoutText},
    {kFloor, "floor", "dB", "floor", 0.0f, 1.0f, 0.0f, 0.0f, "db",
     "Level at which the input passes while no note sounds", "-oo", floorDecibelsForFloor, floorForDecibels,
     floorGainForFloor, floorHostText, floorReadoutText},
};

void formatHostValue(std::int32_t index, float value, char* text) {
    if (isParameterIndex(index)) {
        kParameters[index].hostText(value, text);
    }
}

bool parseHostValue(std::int32_t index, const char* text, float* value) {
    if (!isParameterIndex(index) || text == nullptr) {
        return false;
    }
    const ParameterInfo& info = kParameters[index];
    if (info.silentText != nullptr && isSilentText(text, info)) {
        *value = 0.0f;
        return true;
    }
    double number = 0.0;
    if (!readNumber(text, info.label, &number)) {
        return false;
    }
    *value = clampToUnit(info.fromUnits(number));
    return true;
}

double rampMillisecondsForSlope(float slope) {
    const double value = slope;
    return value * value * kMaxRampMilliseconds;
}

float slopeForRampMilliseconds(double milliseconds) {
    return static_cast<float>(std::sqrt(milliseconds / kMaxRampMilliseconds));
}

float rampSecondsForSlope(float slope) {
    return static_cast<float>(rampMillisecondsForSlope(slope) * static_cast<double>(kSecondsPerMillisecond));
}

float floorGainForFloor(float floor) {
    const double level = floor;
    return static_cast<float>(level * level * level);
}

double floorDecibelsForFloor(float floor) {
    if (!(floor > 0.0f)) {
        return -HUGE_VAL;
    }
    return 60.0 * std::log10(static_cast<double>(floor));
}

float floorForDecibels(double decibels) {
    if (std::isinf(decibels) && decibels < 0.0) {
        return 0.0f;
    }
    return static_cast<float>(std::pow(10.0, decibels / 60.0));
}

} // namespace keyhold
