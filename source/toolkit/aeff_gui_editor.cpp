#include "toolkit/aeff_gui_editor.h"

namespace keyhold::toolkit {

AEffGUIEditor::AEffGUIEditor(AudioEffectX* effect, BackendFactory makeBackend)
    : AEffEditor(effect), effectX(effect),
      makeBackend(makeBackend != nullptr ? makeBackend : createPlatformBackend) {}

AEffGUIEditor::~AEffGUIEditor() {
    // A host should close the window first; if it did not, the window must not outlive its editor.
    delete frame;
    for (CFrame* abandoned : abandonedFrames) {
        delete abandoned;
    }
}

bool AEffGUIEditor::getRect(ERect** rectangle) {
    *rectangle = &rect;
    return true;
}

bool AEffGUIEditor::open(void* parent) {
    AEffEditor::open(parent);
    postUpdate();
    return true;
}

void AEffGUIEditor::close() {
    if (frame != nullptr && frame->isTrackingMouse()) {
        // A host may close the window from the idle call that a held control's loop makes: that loop is
        // still running inside the frame, so the frame goes when it has returned.
        frame->abandon();
        abandonedFrames.push_back(frame);
    } else {
        delete frame;
    }
    frame = nullptr;
    AEffEditor::close();
}

void AEffGUIEditor::idle() {
    deleteAbandonedFrames();
    if (frame == nullptr || frame->isTrackingMouse()) {
        return;
    }
    updateIfPosted();
    frame->dispatchEvents();
    deleteAbandonedFrames();
    if (frame != nullptr) {
        frame->redrawChanged();
    }
}

void AEffGUIEditor::deleteAbandonedFrames() {
    std::erase_if(abandonedFrames, [](CFrame* abandoned) {
        if (abandoned->isTrackingMouse()) {
            return false;
        }
        delete abandoned;
        return true;
    });
}

void AEffGUIEditor::setParameter(VstInt32, float) {}

void AEffGUIEditor::updateIfPosted() {
    if (updateRequested.exchange(false, std::memory_order_acq_rel)) {
        update();
    }
}

void AEffGUIEditor::beginEdit(int tag) {
    effectX->beginEdit(tag);
}

void AEffGUIEditor::endEdit(int tag) {
    effectX->endEdit(tag);
}

void AEffGUIEditor::idleWhileHeld() {
    updateIfPosted();
    effectX->masterIdle();
}

} // namespace keyhold::toolkit
