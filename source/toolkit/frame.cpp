#include "toolkit/frame.h"

namespace keyhold::toolkit {

CFrame::CFrame(const CRect& size, FrameOwner* owner, std::unique_ptr<WindowBackend> backend)
    : size(size), owner(owner), backend(std::move(backend)), offscreen(size.width(), size.height()) {}

CFrame::~CFrame() {
    children.clear();
    if (backend) {
        backend->destroy();
    }
}

bool CFrame::open(void* parent) {
    if (!backend || !backend->create(parent, size)) {
        return false;
    }
    windowOpen = true;
    drawAll();
    return true;
}

void CFrame::addView(CView* view) {
    view->attached(this);
    children.emplace_back(view);
}

void CFrame::drawAll() {
    offscreen.drawBitmap(background.get(), offscreen.bounds(), {0, 0}, BitmapMode::opaque);
    for (const auto& view : children) {
        view->draw(*this);
    }
    show(offscreen.bounds());
}

void CFrame::redrawChanged() {
    for (const auto& view : children) {
        if (view->isDirty()) {
            view->draw(*this);
            show(view->getViewSize());
        }
    }
}

void CFrame::dispatchEvents() {
    if (windowOpen) {
        backend->dispatchEvents(*this);
    }
}

void CFrame::mouseDown(const PointerState& press) {
    if (tracking) {
        return;
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->getViewSize().touches(press.where)) {
            tracking = true;
            (*it)->onMouseDown(*this, press, *this);
            tracking = false;
            return;
        }
    }
}

void CFrame::show(const CRect& area) {
    if (windowOpen && !abandoned) {
        backend->present(offscreen, area.intersect(offscreen.bounds()));
    }
}

void CFrame::onExposed(const CRect& area) {
    show(area);
}

PointerState CFrame::currentPointer() {
    return windowOpen && !abandoned ? backend->currentPointer() : PointerState{};
}

void CFrame::idleWhileHeld() {
    if (abandoned) {
        return;
    }
    redrawChanged();
    if (owner != nullptr) {
        owner->idleWhileHeld();
    }
}

// CControl's links to its frame live here, beside the frame they need.
void CControl::update(CDrawContext* context) {
    if (context != nullptr && isDirty()) {
        draw(*context);
        context->show(size);
    }
}

void CControl::beginEdit() {
    if (frame != nullptr && frame->getOwner() != nullptr) {
        frame->getOwner()->beginEdit(tag);
    }
}

void CControl::endEdit() {
    if (frame != nullptr && frame->getOwner() != nullptr) {
        frame->getOwner()->endEdit(tag);
    }
}

} // namespace keyhold::toolkit
