#pragma once
// Loads a Tidewell.vst3 bundle the way a DAW on this platform does, through JUCE's VST3 hosting,
// and drives the instance from a console program: saved-state chunks, offline or real-time
// processing of a signal in host-sized blocks.
//
// Everything here runs on the message thread: the program or test holds a
// juce::ScopedJuceInitialiser_GUI for as long as it uses instances (no window is ever shown, so no
// display is needed).

#include "tools/host/Signal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov::host {

// Where scripts/demo installs the bundle: ~/.vst3/Tidewell.vst3.
std::string defaultBundlePath();

struct Loaded {
    std::unique_ptr<juce::AudioPluginInstance> instance; // null on failure
    juce::PluginDescription description;                 // what the host's scan saw
    std::string error;                                   // one line, empty on success
};

// Scans the bundle and makes an instance of its (single) effect, initialised for `sampleRate` and
// `blockSize` but not yet prepared.
Loaded load(const std::string& bundlePath, double sampleRate, int blockSize);

// Activates the instance as a host does before playback: offline (non-real-time) mode first, then
// the rate and the largest block.
void prepare(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize, bool offline);

// Plays `input` through the prepared instance in blocks of at most `blockSize` frames, as a
// host's audio callback does; returns the output. With `pacedAtRate` > 0 each block is handed
// over no earlier than its time at that rate, as a live audio device would.
Stereo render(juce::AudioPluginInstance& plugin, const Stereo& input, int blockSize, double pacedAtRate = 0);

// The chunk a DAW stores in its project for this instance (IComponent::getState).
std::vector<uint8_t> saveChunk(juce::AudioPluginInstance& plugin);

// Gives the instance a chunk as a DAW restoring a project does: IComponent::setState, then the
// controller's setComponentState, after which the host re-reads every parameter.
void restoreChunk(juce::AudioPluginInstance& plugin, const std::vector<uint8_t>& chunk);

// JUCE's VST3 client appends its own private data to the processor's chunk. Returns the
// processor's part of a well-formed chunk, or nothing when the framework's trailer is malformed.
std::optional<std::vector<uint8_t>> processorPart(const std::vector<uint8_t>& chunk);

// Wraps a processor chunk the way JUCE's VST3 client saves it (with the bypass state off), so that
// a test can hand the processor exactly `processorState` through the framework.
std::vector<uint8_t> withFrameworkTrailer(const std::vector<uint8_t>& processorState);

// What a host hears from an instance about its parameters: the change gestures begun and ended
// and the values it was told, per parameter index (message thread).
class ParameterWatch final : public juce::AudioProcessorListener {
public:
    explicit ParameterWatch(juce::AudioPluginInstance& plugin) : instance(plugin) { instance.addListener(this); }
    ~ParameterWatch() override { instance.removeListener(this); }

    struct Counts {
        int begun = 0, ended = 0, values = 0;
    };
    Counts of(int index) const { return counts.count(index) != 0 ? counts.at(index) : Counts{}; }
    void clear() { counts.clear(); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { ++counts[index].values; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { ++counts[index].begun; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++counts[index].ended; }

private:
    juce::AudioPluginInstance& instance;
    std::map<int, Counts> counts;
};

// The instance's parameter whose host-visible name is `name`; null if none.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name);

// The VST3 parameter identifier JUCE's client derives from a parameter's string ID.
juce::String vst3ParameterId(const juce::String& juceParameterId);

} // namespace ov::host
