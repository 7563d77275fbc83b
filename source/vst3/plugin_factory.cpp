#include "vst3/plugin_factory.h"

#include "vst3/abi/controller.h"
#include "vst3/com_object.h"
#include "vst3/gate_component.h"
#include "vst3/gate_controller.h"
#include "vst3/plugin_identity.h"

#include <cstring>
#include <iterator>

namespace keyhold::vst3 {

namespace {

struct ClassDescription {
    const Uid& cid;
    const char* category;
    const char* name;
    uint32 flags;
    const char* subCategories;
};

const ClassDescription kClasses[] = {
    {kComponentClassId, kVstAudioEffectClass, kPluginName, kDistributable, kSubCategories},
    {kControllerClassId, kVstComponentControllerClass, kControllerName, 0, ""},
};
constexpr int32 kNumClasses = 2;

bool isClassIndex(int32 index) {
    return index >= 0 && index < kNumClasses;
}

// Clears `info` and fills the fields every class record has; the class's description, or null (nothing
// written) for a null record or an index out of range.
template <typename Info> const ClassDescription* startClassInfo(int32 index, Info* info) {
    if (info == nullptr || !isClassIndex(index)) {
        return nullptr;
    }
    const ClassDescription& description = kClasses[index];
    std::memset(info, 0, sizeof *info);
    copyUid(description.cid, info->cid);
    info->cardinality = kManyInstances;
    copyText(description.category, info->category, std::size(info->category));
    copyText(description.name, info->name, std::size(info->name));
    return &description;
}

// The whole of a PClassInfo2 or PClassInfoW record: the two differ only in the character type of some texts.
template <typename Info> tresult describeClass(int32 index, Info* info) {
    const ClassDescription* description = startClassInfo(index, info);
    if (description == nullptr) {
        return kInvalidArgument;
    }
    info->classFlags = description->flags;
    copyText(description->subCategories, info->subCategories, std::size(info->subCategories));
    copyText(kVendorName, info->vendor, std::size(info->vendor));
    copyText(KEYHOLD_VERSION, info->version, std::size(info->version));
    copyText(kInterfaceVersion, info->sdkVersion, std::size(info->sdkVersion));
    return kResultOk;
}

class PluginFactory final : public IPluginFactory3 {
public:
    tresult KEYHOLD_VST3_CALL queryInterface(const TUID iid, void** object) override {
        return answerQuery(*this, iid, object,
                           {{FUnknown::iid, this},
                            {IPluginFactory::iid, this},
                            {IPluginFactory2::iid, this},
                            {IPluginFactory3::iid, this}});
    }
    // The factory is static: the count is kept for hosts that look at it, nothing is freed.
    uint32 KEYHOLD_VST3_CALL addRef() override { return references.add(); }
    uint32 KEYHOLD_VST3_CALL release() override { return references.drop(); }

    // [UI thread]
    tresult KEYHOLD_VST3_CALL getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr) {
            return kInvalidArgument;
        }
        std::memset(info, 0, sizeof *info);
        copyText(kVendorName, info->vendor, sizeof info->vendor);
        copyText(KEYHOLD_WEB_LINK, info->url, sizeof info->url);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 KEYHOLD_VST3_CALL countClasses() override { return kNumClasses; }

    tresult KEYHOLD_VST3_CALL getClassInfo(int32 index, PClassInfo* info) override {
        return startClassInfo(index, info) != nullptr ? kResultOk : kInvalidArgument;
    }

    tresult KEYHOLD_VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) override {
        return describeClass(index, info);
    }

    tresult KEYHOLD_VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        return describeClass(index, info);
    }

    tresult KEYHOLD_VST3_CALL setHostContext(FUnknown*) override { return kResultOk; }

    tresult KEYHOLD_VST3_CALL createInstance(FIDString cid, FIDString iid, void** object) override {
        if (object == nullptr) {
            return kInvalidArgument;
        }
        *object = nullptr;
        FUnknown* made = nullptr;
        if (sameUid(cid, kComponentClassId)) {
            made = static_cast<IComponent*>(GateComponent::create());
        } else if (sameUid(cid, kControllerClassId)) {
            made = static_cast<IEditController*>(GateController::create());
        } else {
            return kNoInterface;
        }
        if (made == nullptr) {
            return kOutOfMemory;
        }
        // The host's reference is the one the query adds; the object's first goes with this call.
        const tresult result = made->queryInterface(iid, object);
        made->release();
        return result;
    }

private:
    ReferenceCount references;
};

} // namespace

IPluginFactory3* pluginFactory() {
    static PluginFactory factory;
    return &factory;
}

} // namespace keyhold::vst3
