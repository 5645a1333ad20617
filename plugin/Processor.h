#pragma once
// The processor the host loads: buses, the two host parameters, the five-byte state, and the
// single per-block entry `render` that keeps the engine in step with the host.

#include "engine/Engine.h"
#include "plugin/MusicalPosition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class Params : public juce::AudioProcessor {
public:
    Params();
    ~Params() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void setNonRealtime(bool isNonRealtime) noexcept override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The per-block entry for both the normal and the bypassed host call.
    void render(juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;

    // "align" is on from 0.5; "delay" rounds to nearest, ties to even.
    bool alignValue() const noexcept;
    int delayValue() const noexcept;

    ov::Engine engine;
    std::atomic<int32_t> editTarget{1};
    MusicalPosition position;
    std::atomic<bool> resetPosition{true};
    juce::AudioParameterBool* align = nullptr;
    juce::AudioParameterInt* delay = nullptr;

private:
    // Brings the offline flag in line with the host; a change bumps the status revision and
    // requests a resync (inside the engine's flag rule).
    void syncOffline(bool offline) noexcept;
    void clearPublished() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Params)
};
