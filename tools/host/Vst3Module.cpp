/*
 * Inspects a VST3 module by calling its SDK interfaces directly instead of going through JUCE's
 * plug-in format. readModule locates the binary inside the bundle, has Library load and enter it,
 * copies the factory's records into the caller's ModuleInfo, then lets Pair build the first audio
 * effect with its controller to learn the controller's class and the program names. All plug-in
 * objects must be gone before the library is exited and unloaded, which the order of the local
 * variables in readModule ensures. Failures return false with a message and may leave the
 * information partly filled.
 */
#include "tools/host/Vst3Module.h"

#include <juce_core/juce_core.h>

// The SDK's declarations only: its definitions (IIDs, FUID) are compiled once with JUCE's VST3
// hosting in juce_audio_processors.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>
#include <sys/utsname.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ov::host {
namespace {

using namespace Steinberg;

using ModuleEntryFn = bool (*)(void*);
using ModuleExitFn = bool (*)();
using GetFactoryFn = IPluginFactory* (PLUGIN_API*)();

// The text must be zero-terminated; the cast only bridges the SDK's and JUCE's names for a 16-bit
// unit. The result is UTF-8.
std::string fromUtf16(const Vst::TChar* text) {
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(text)))
        .toStdString();
}

// A fixed-size C string field of the SDK, which may lack its terminator when full.
template <size_t N>
std::string fromField(const char8 (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// A TUID parameter is really a pointer, so sizeof on it would give the pointer's size; the byte
// count comes from the destination.
ClassId toClassId(const TUID tuid) {
    ClassId id{};
    std::memcpy(id.data(), tuid, id.size());
    return id;
}

// The loaded shared object with its VST3 entry and exit calls; unloads on every path.
class Library {
public:
    // exitFn can be set although ModuleEntry failed or was not called, hence the separate flag. It
    // runs before dlclose because its code lives in the library.
    ~Library() {
        if (entered && exitFn != nullptr) exitFn();
        if (handle != nullptr) dlclose(handle);
    }

    // Call once per object, since a second call would overwrite the handle. On failure a handle
    // already obtained stays here for the destructor to close.
    bool open(const std::string& path, std::string& error) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            std::string why = reason != nullptr ? reason : "unknown reason";
            if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
            error = "cannot load " + path + ": " + why;
            return false;
        }
        auto entry = reinterpret_cast<ModuleEntryFn>(dlsym(handle, "ModuleEntry"));
        exitFn = reinterpret_cast<ModuleExitFn>(dlsym(handle, "ModuleExit"));
        getFactory = reinterpret_cast<GetFactoryFn>(dlsym(handle, "GetPluginFactory"));
        if (entry == nullptr || exitFn == nullptr || getFactory == nullptr) {
            error = path + " is not a VST3 module (ModuleEntry, ModuleExit or GetPluginFactory missing)";
            return false;
        }
        // On Linux the module entry takes the dlopen handle, and it has to succeed before the
        // factory is requested.
        if (!entry(handle)) {
            error = path + ": ModuleEntry failed";
            return false;
        }
        entered = true;
        return true;
    }

    // Usable only after open has returned true and while this object lives.
    GetFactoryFn getFactory = nullptr;

private:
    void* handle = nullptr;
    ModuleExitFn exitFn = nullptr;
    bool entered = false;
};

// The host context a scanner hands to the classes it makes: a name, and no objects on request.
// VST3 interfaces are COM-style, destroyed through release(), hence no virtual destructor in them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class ScanHost final : public Vst::IHostApplication {
public:
    virtual ~ScanHost() = default;

    tresult PLUGIN_API getName(Vst::String128 name) override {
        const char16_t text[] = u"tidewell-host";
        // Copies the terminator too: 13 characters plus one, so 14 of the 128 units are written.
        std::memcpy(name, text, sizeof text);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kResultFalse;
    }
    tresult PLUGIN_API queryInterface(const TUID wanted, void** obj) override {
        if (FUnknownPrivate::iidEqual(wanted, Vst::IHostApplication_iid) ||
            FUnknownPrivate::iidEqual(wanted, FUnknown_iid)) {
            // The pointer handed out carries its own reference, which the caller must release.
            addRef();
            *obj = static_cast<Vst::IHostApplication*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return uint32(++references); }
    uint32 PLUGIN_API release() override {
        // Kept in a local because the counter no longer exists after the delete.
        const int left = --references;
        if (left == 0) delete this;
        return uint32(left);
    }

private:
    // Starts at one for the creator; Pair's owned() adopts that reference without adding another.
    std::atomic<int> references{1};
};
#pragma GCC diagnostic pop

// A component and its controller, made and connected as a host does, torn down in reverse.
class Pair {
public:
    // Disconnects only what make connected, and does so before either side is terminated. The
    // members then release their references in reverse order of declaration, so the host context
    // goes last, after the objects that were initialised with it.
    ~Pair() {
        if (componentPoint && controllerPoint) {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        if (controller) controller->terminate();
        if (component) component->terminate();
    }

    // Works in host order: component, its controller's class, controller, then the connection. It
    // stops at the first failure and leaves whatever was made so far to the destructor.
    bool make(IPluginFactory& factory, const ClassInfo& effect, ModuleInfo& info, std::string& error) {
        host = owned(new ScanHost());
        TUID cid;
        std::memcpy(cid, effect.cid.data(), sizeof cid);
        Vst::IComponent* rawComponent = nullptr;
        // FIDString is a character pointer, but what passes through it here is the raw class ID,
        // not text.
        if (factory.createInstance(reinterpret_cast<FIDString>(cid), Vst::IComponent_iid,
                                   reinterpret_cast<void**>(&rawComponent)) != kResultOk ||
            rawComponent == nullptr) {
            error = "the factory made no component for \"" + effect.name + "\"";
            return false;
        }
        component = owned(rawComponent);
        if (component->initialize(host) != kResultOk) {
            error = "the component refused to initialise";
            return false;
        }
        TUID controllerCid;
        if (component->getControllerClassId(controllerCid) != kResultOk) {
            error = "the component names no controller";
            return false;
        }
        // Recorded before the controller is made, so the caller sees the ID even when creating it
        // fails.
        info.controllerOfComponent = toClassId(controllerCid);
        Vst::IEditController* rawController = nullptr;
        if (factory.createInstance(reinterpret_cast<FIDString>(controllerCid), Vst::IEditController_iid,
                                   reinterpret_cast<void**>(&rawController)) != kResultOk ||
            rawController == nullptr) {
            error = "the factory made no controller for the component";
            return false;
        }
        controller = owned(rawController);
        if (controller->initialize(host) != kResultOk) {
            error = "the controller refused to initialise";
            return false;
        }
        // These are interface queries that give null when unsupported. Without both ends the pair
        // stays unconnected, which is not treated as an error.
        componentPoint = FUnknownPtr<Vst::IConnectionPoint>(component);
        controllerPoint = FUnknownPtr<Vst::IConnectionPoint>(controller);
        if (componentPoint && controllerPoint) {
            componentPoint->connect(controllerPoint);
            controllerPoint->connect(componentPoint);
        }
        return true;
    }

    // The root unit's program list through IUnitInfo; none when the controller lacks one.
    std::vector<std::string> programs() const {
        std::vector<std::string> names;
        FUnknownPtr<Vst::IUnitInfo> units(controller);
        if (!units) return names;
        Vst::ProgramListID listId = Vst::kNoProgramListId;
        for (int32 u = 0; u < units->getUnitCount(); ++u) {
            Vst::UnitInfo unit{};
            if (units->getUnitInfo(u, unit) == kResultOk && unit.id == Vst::kRootUnitId) listId = unit.programListId;
        }
        if (listId == Vst::kNoProgramListId) return names;
        for (int32 l = 0; l < units->getProgramListCount(); ++l) {
            Vst::ProgramListInfo list{};
            // List information is fetched by index while names are fetched by list ID, so the list
            // has to be searched for first.
            if (units->getProgramListInfo(l, list) != kResultOk || list.id != listId) continue;
            for (int32 p = 0; p < list.programCount; ++p) {
                Vst::String128 name{};
                // A program whose name cannot be read is skipped, so positions in the result can
                // then differ from program indices.
                if (units->getProgramName(listId, p, name) == kResultOk) names.push_back(fromUtf16(name));
            }
        }
        return names;
    }

private:
    IPtr<ScanHost> host;
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    FUnknownPtr<Vst::IConnectionPoint> componentPoint;
    FUnknownPtr<Vst::IConnectionPoint> controllerPoint;
};

} // namespace

// Follows the Linux bundle layout: on x86_64, /a/Foo.vst3 gives
// /a/Foo.vst3/Contents/x86_64-linux/Foo.so. Pass an absolute path; whether the file exists is left
// to the caller.
std::string moduleBinaryPath(const std::string& bundlePath) {
    struct utsname machine {};
    const std::string arch = uname(&machine) == 0 ? machine.machine : "x86_64";
    const juce::File bundle(bundlePath);
    return bundle.getChildFile("Contents")
        .getChildFile(arch + "-linux")
        .getChildFile(bundle.getFileNameWithoutExtension() + ".so")
        .getFullPathName()
        .toStdString();
}

bool readModule(const std::string& bundlePath, ModuleInfo& info, std::string& error) {
    // Clears results of an earlier call, as classes are appended below.
    info = ModuleInfo{};
    if (!juce::File::isAbsolutePath(bundlePath) || !juce::File(bundlePath).isDirectory()) {
        error = "no VST3 bundle at " + bundlePath;
        return false;
    }
    Library library;
    if (!library.open(moduleBinaryPath(bundlePath), error)) return false;

    IPtr<IPluginFactory> factory = owned(library.getFactory());
    if (!factory) {
        error = "GetPluginFactory returned no factory";
        return false;
    }
    PFactoryInfo factoryInfo{};
    if (factory->getFactoryInfo(&factoryInfo) != kResultOk) {
        error = "the factory gave no factory information";
        return false;
    }
    info.factory = {fromField(factoryInfo.vendor), fromField(factoryInfo.url), fromField(factoryInfo.email),
                    factoryInfo.flags};

    // The second interface is required for the extended class records; the third is optional and
    // adds only Unicode names.
    FUnknownPtr<IPluginFactory2> factory2(factory);
    FUnknownPtr<IPluginFactory3> factory3(factory);
    if (!factory2) {
        error = "the factory has no IPluginFactory2 (no extended class information)";
        return false;
    }
    for (int32 i = 0; i < factory->countClasses(); ++i) {
        PClassInfo2 c{};
        if (factory2->getClassInfo2(i, &c) != kResultOk) {
            error = "the factory gave no class information for class " + std::to_string(i);
            return false;
        }
        ClassInfo out;
        out.cid = toClassId(c.cid);
        out.cardinality = c.cardinality;
        out.category = fromField(c.category);
        out.name = fromField(c.name);
        out.classFlags = c.classFlags;
        out.subCategories = fromField(c.subCategories);
        out.vendor = fromField(c.vendor);
        out.version = fromField(c.version);
        out.sdkVersion = fromField(c.sdkVersion);
        if (factory3) {
            PClassInfoW w{};
            if (factory3->getClassInfoUnicode(i, &w) == kResultOk) out.unicodeName = fromUtf16(w.name);
        }
        info.classes.push_back(out);
    }

    // Points into info.classes, so nothing may be added to that vector until make has returned.
    // With several effect classes the first one is used.
    const ClassInfo* effect = nullptr;
    for (const auto& c : info.classes)
        if (c.category == kVstAudioEffectClass && effect == nullptr) effect = &c;
    if (effect == nullptr) {
        error = "the module has no audio effect class";
        return false;
    }
    // Declared after the factory and library, so it is destroyed before them, while the plug-in's
    // code is still mapped.
    Pair pair;
    if (!pair.make(*factory, *effect, info, error)) return false;
    info.programs = pair.programs();
    return true;
}

// Prints bytes in stored order as four groups of eight hex digits: bytes 0 to 15 give "00010203
// 04050607 08090A0B 0C0D0E0F".
std::string formatClassId(const ClassId& cid) {
    std::string text;
    // Holds a separating space, eight digits and the terminator.
    char word[10];
    for (size_t i = 0; i < cid.size(); i += 4) {
        std::snprintf(word, sizeof word, "%s%02X%02X%02X%02X", i == 0 ? "" : " ", cid[i], cid[i + 1], cid[i + 2],
                      cid[i + 3]);
        text += word;
    }
    return text;
}

} // namespace ov::host
