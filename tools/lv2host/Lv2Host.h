#pragma once
// Loads Tidewell.lv2 the way Linux LV2 hosts do, through lilv (the LV2 project's host library),
// and drives one instance from a console program or a test: audio through its ports in
// host-sized blocks, parameters as patch:Set messages on its control port, the freewheel port,
// and LV2 state saved from one instance and restored into another. Plain C++, no JUCE.
//
// One thread at a time per Host and Instance.

#include "tools/host/Signal.h"

#include <map>
#include <memory>
#include <string>

namespace ov::lv2 {

// A lilv world holding the LV2 bundles under one folder (as LV2_PATH would name it), and the URI
// map every instance of it shares.
class Host {
public:
    // Loads every bundle in `lv2Folder`; `error` says why nothing usable was found.
    static std::unique_ptr<Host> open(const std::string& lv2Folder, std::string& error);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    struct Impl;
    Impl& impl() { return *state; }

private:
    explicit Host(std::unique_ptr<Impl> s);
    std::unique_ptr<Impl> state;
};

// The atom a value is sent as: atom:Bool, atom:Int or atom:Float.
enum class ValueKind { boolean, integer, real };

class Instance {
public:
    // Instantiates and activates the plug-in `uri` at `sampleRate` with blocks of at most
    // `maxBlock` frames.
    static std::unique_ptr<Instance> create(Host& host, const std::string& uri, double sampleRate, int maxBlock,
                                            std::string& error);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Sends patch:Set of the parameter `<uri>:<id>` (its plain value: 0/1, milliseconds) with the
    // next block, as a host's automation or generic controls do, as an atom of the given kind.
    void setParameter(const std::string& id, float value, ValueKind kind = ValueKind::real);
    // Sends patch:Get with the next block, as hosts do to learn every parameter's value.
    void requestParameters();
    // The host's freewheel (offline export) mode, from the next block on.
    void setFreewheel(bool on);

    // Plays `input` through the instance in blocks of `block` frames.
    host::Stereo process(const host::Stereo& input, int block);

    // The plug-in's own reports of its parameters (patch:Set on its output port), by id; the
    // latest value of each.
    const std::map<std::string, float>& reported() const;
    // The atom type (URI) each of those reports came as.
    const std::map<std::string, std::string>& reportedTypes() const;

    // The LV2 state as a host stores it in a session (Turtle text), and restoring it.
    std::string saveState();
    bool restoreState(const std::string& turtle);
    // The state saved as a preset bundle `folder` (manifest.ttl, preset.ttl) labelled `label`.
    bool savePreset(const std::string& folder, const std::string& presetUri, const std::string& label);

    struct Impl;

private:
    explicit Instance(std::unique_ptr<Impl> s);
    std::unique_ptr<Impl> state;
};

} // namespace ov::lv2
