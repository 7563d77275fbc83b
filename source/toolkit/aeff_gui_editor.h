// The toolkit's editor base: an AEffEditor whose window is a CFrame. It hands the host its rectangle, runs
// the frame at the host's idle, and connects held controls to the effect's edit brackets and host idle.
#pragma once

#include "toolkit/frame.h"
#include "toolkit/window_backend.h"
#include "vst/aeff_editor.h"
#include "vst/audio_effect_x.h"

#include <atomic>
#include <memory>
#include <vector>

namespace keyhold::toolkit {

using BackendFactory = std::unique_ptr<WindowBackend> (*)();

class AEffGUIEditor : public AEffEditor, public FrameOwner {
public:
    // `makeBackend` gives each opened window its window system (the platform's unless a test says otherwise).
    explicit AEffGUIEditor(AudioEffectX* effect, BackendFactory makeBackend = createPlatformBackend);
    ~AEffGUIEditor() override;

    // The window's rectangle, valid also before the first open. [UI thread]
    bool getRect(ERect** rectangle) override;
    // Remembers the parent and asks for an update; derived editors build the frame. [UI thread]
    bool open(void* parent) override;
    // [UI thread]
    void close() override;
    // Applies posted updates, handles window events and redraws what changed; does nothing while a held
    // control runs its own loop (the host may idle us from inside it). [UI thread]
    void idle() override;

    // A parameter of the effect changed. [any thread]
    virtual void setParameter(VstInt32 index, float value);
    // Asks for update() at the next idle. [any thread]
    void postUpdate() { updateRequested.store(true, std::memory_order_release); }

    CFrame* getFrame() const { return frame; }

    // FrameOwner [UI thread]
    void beginEdit(int tag) override;
    void endEdit(int tag) override;
    void idleWhileHeld() override;

protected:
    // Brings the window up to date after postUpdate. [UI thread]
    virtual void update() {}
    // Runs update() if one was posted. [UI thread]
    void updateIfPosted();
    std::unique_ptr<WindowBackend> makeWindowBackend() const { return makeBackend(); }
    // Deletes the frames closed during their held loop whose loop has returned. [UI thread]
    void deleteAbandonedFrames();

    AudioEffectX* effectX;
    ERect rect{};
    CFrame* frame = nullptr;

private:
    BackendFactory makeBackend;
    std::vector<CFrame*> abandonedFrames;
    std::atomic<bool> updateRequested{false};
};

} // namespace keyhold::toolkit
