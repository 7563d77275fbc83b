// The plug-in's side of an editor window: what the host's editor opcodes reach. Toolkit editors derive
// from it; the effect owns the editor and deletes it.
#pragma once

#include "vst2/abi/vst_abi.h"

class AudioEffect;

class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect) : effect(effect) {}
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;
    virtual ~AEffEditor() = default;

    // Hands the host the window's size; false with *rect null when there is none. [UI thread]
    virtual bool getRect(ERect** rect) {
        *rect = nullptr;
        return false;
    }
    // Builds the window inside the host's parent window; true when it is open. [UI thread]
    virtual bool open(void* parent) {
        systemWindow = parent;
        return false;
    }
    // [UI thread]
    virtual void close() { systemWindow = nullptr; }
    // Called by the host regularly while the window is open. [UI thread]
    virtual void idle() {}

    AudioEffect* getEffect() const { return effect; }
    void* getSystemWindow() const { return systemWindow; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr; // the host's parent window while open
};
