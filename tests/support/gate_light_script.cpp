#include "gate_light_script.h"

#include "core/parameters.h"
#include "editor/gate_panel.h"
#include "toolkit/bitmap.h"
#include "toolkit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <thread>

namespace keyhold::testing {

namespace {

std::vector<ChildWindowFormat>& registeredHosts() {
    static std::vector<ChildWindowFormat> formats;
    return formats;
}

} // namespace

ChildWindowEntry::ChildWindowEntry(const ChildWindowFormat& format) {
    auto& formats = registeredHosts();
    formats.insert(std::upper_bound(formats.begin(), formats.end(), format,
                                    [](const ChildWindowFormat& a, const ChildWindowFormat& b) {
                                        return std::strcmp(a.name, b.name) < 0;
                                    }),
                   format);
}

const std::vector<ChildWindowFormat>& childWindowFormats() {
    return registeredHosts();
}

void PrintTo(const ChildWindowFormat& format, std::ostream* out) {
    *out << format.name;
}

std::ostream& operator<<(std::ostream& out, Light light) {
    return out << (light == Light::dark ? "dark" : light == Light::lit ? "lit" : "neither");
}

Light shownLight(const std::vector<std::uint32_t>& pixels) {
    // The committed file: on Windows a test program carries no resources of its own to read it from.
    std::ifstream file(KEYHOLD_RESOURCES_DIR "/gate-light.bmp", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    const toolkit::BitmapRef images = toolkit::BitmapRef::adopt(toolkit::CBitmap::create(bytes));
    const int size = images->width();
    if (size == 0 || pixels.size() < static_cast<std::size_t>(kPanelWidth * kPanelHeight)) {
        return Light::neither;
    }
    for (Light light : {Light::dark, Light::lit}) {
        const int top = light == Light::dark ? 0 : size;
        bool same = true;
        for (int y = 0; y < size && same; ++y) {
            for (int x = 0; x < size && same; ++x) {
                const std::size_t at = static_cast<std::size_t>((kGateLightPosition.y + y) * kPanelWidth +
                                                                kGateLightPosition.x + x);
                same = (pixels[at] & 0xFFFFFF) == (images->pixel(x, top + y) & 0xFFFFFF);
            }
        }
        if (same) {
            return light;
        }
    }
    return Light::neither;
}

namespace {

// What the window shows after a tick: a window on another connection may take a moment to show what was
// drawn, so it is read until it shows `expected` or a second has passed.
Light afterTick(GateLightHost& host, Light expected) {
    host.tick();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    Light shown = shownLight(host.panelPixels());
    while (shown != expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shown = shownLight(host.panelPixels());
    }
    return shown;
}

void waitOutTheFlash() {
    std::this_thread::sleep_for(kGateLightFlash + std::chrono::milliseconds(50));
}

} // namespace

void expectGateLightFollowsTheNotes(GateLightHost& host) {
    const NoteMessage on{0x90, 60, 100, 0};
    const NoteMessage off{0x80, 60, 0, 0};

    host.processBlock({});
    EXPECT_EQ(afterTick(host, Light::dark), Light::dark) << "no notes";
    waitOutTheFlash();
    host.processBlock({{0xB0, 7, 100, 0}, {0xE0, 0, 64, 10}}); // a controller and a bend are no notes
    EXPECT_EQ(afterTick(host, Light::dark), Light::dark) << "no notes, other messages";

    host.processBlock({on});
    EXPECT_EQ(afterTick(host, Light::lit), Light::lit) << "a note-on, at the next tick";
    waitOutTheFlash();
    host.processBlock({});
    EXPECT_EQ(afterTick(host, Light::lit), Light::lit) << "the note held past the flash";

    // The initial slope of 3 ms lets the voice fall silent well inside the block.
    host.processBlock({{off.status, off.data1, off.data2, 100}});
    host.processBlock({});
    EXPECT_EQ(afterTick(host, Light::dark), Light::dark) << "released, the flash long over";

    host.processBlock({{on.status, 64, 90, 10}, {0x90, 64, 0, 20}}); // velocity 0: the note's off
    EXPECT_EQ(afterTick(host, Light::lit), Light::lit) << "a note inside one block flashes";
    host.processBlock({});
    waitOutTheFlash();
    EXPECT_EQ(afterTick(host, Light::dark), Light::dark) << "after the flash";
}

namespace {

class InitialValues : public EditController {
public:
    void beginEdit(std::int32_t) override {}
    void performEdit(std::int32_t, float) override {}
    void endEdit(std::int32_t) override {}
    float parameterValue(std::int32_t index) override { return kParameters[index].initial; }
};

std::unique_ptr<toolkit::WindowBackend> offscreen() {
    return std::make_unique<toolkit::OffscreenBackend>();
}

} // namespace

std::vector<std::uint32_t> initialPanelPixels(PanelScale scale) {
    InitialValues values;
    GatePanel panel(values, offscreen);
    panel.setScale(scale);
    if (!panel.open(nullptr)) {
        return {};
    }
    const toolkit::Canvas& canvas = panel.frame()->getCanvas();
    std::vector<std::uint32_t> pixels(canvas.data(), canvas.data() + canvas.width() * canvas.height());
    panel.close();
    return pixels;
}

long differingPixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) {
        return -1;
    }
    long count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        count += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
    }
    return count;
}

} // namespace keyhold::testing
