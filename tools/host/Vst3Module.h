#pragma once
// What a DAW's scanner reads from a VST3 bundle before it makes an instance: the module's factory
// (IPluginFactory / IPluginFactory2 / IPluginFactory3) and, through a component and controller pair
// made from it, the program list of the root unit (IUnitInfo). Read through the VST3 SDK's own
// interfaces, below JUCE's hosting layer, so the test host sees the bytes the module publishes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ov::host {

using ClassId = std::array<uint8_t, 16>;

struct FactoryInfo {
    std::string vendor;
    std::string url;
    std::string email;
    int32_t flags = 0;
};

struct ClassInfo {
    ClassId cid{};
    int32_t cardinality = 0;
    std::string category;      // "Audio Module Class", "Component Controller Class", ...
    std::string name;
    uint32_t classFlags = 0;
    std::string subCategories; // "Fx|Analyzer"
    std::string vendor;
    std::string version;
    std::string sdkVersion;    // the SDK version text the module was built with
    std::string unicodeName;   // IPluginFactory3's UTF-16 name, converted; empty without it
};

struct ModuleInfo {
    FactoryInfo factory;
    std::vector<ClassInfo> classes;   // in factory order
    ClassId controllerOfComponent{};  // IComponent::getControllerClassId of the audio effect
    std::vector<std::string> programs; // the root unit's program list, in order
};

// The shared object inside a bundle for this machine: <bundle>/Contents/<arch>-linux/<name>.so.
std::string moduleBinaryPath(const std::string& bundlePath);

// Loads the module, reads its factory and program list, and unloads it. On failure returns false
// with a one-line reason in `error`.
bool readModule(const std::string& bundlePath, ModuleInfo& info, std::string& error);

// "ABCDEF01 9182FAEB 4F566D6F 5464776C": the identifier as four 32-bit words.
std::string formatClassId(const ClassId& cid);

} // namespace ov::host
