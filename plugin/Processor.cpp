#include "plugin/Processor.h"

#include "platform/HostClock.h"
#include "plugin/Editor.h"

#include <cmath>

namespace {

constexpr uint8_t kStateVersion = 1;
constexpr int kStateSize = 5;

void setExactly(juce::RangedAudioParameter& parameter, float normalised) {
    if (parameter.getValue() != normalised) parameter.setValueNotifyingHost(normalised);
}

} // namespace

Params::Params()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)) {
    auto alignParam = std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"align", 1}, "Delay normal output", false);
    auto delayParam = std::make_unique<juce::AudioParameterInt>(juce::ParameterID{"delay", 1}, "Normal output delay (ms)", 0, 250, 0);
    align = alignParam.get();
    delay = delayParam.get();
    addParameter(alignParam.release());
    addParameter(delayParam.release());
}

Params::~Params() = default;

const juce::String Params::getName() const { return "Tidewell"; }

bool Params::alignValue() const noexcept { return align->get(); }

int Params::delayValue() const noexcept {
    // get() rounds the stored float with roundToInt, which rounds ties to even in the default
    // rounding mode, and reads it without the range's conversion callbacks (audio thread).
    return delay->get();
}

void Params::syncOffline(bool offline) noexcept { engine.setFlag(engine.offlineFlag, offline); }

void Params::clearPublished() noexcept {
    engine.publishedFlags.store(0);
    engine.publishedPosition.store(0);
}

void Params::prepareToPlay(double rate, int) {
    // Before the resync request, so that the restart it brings forgets the blocks played before.
    // The largest block announced is no measure of the blocks the host will play.
    engine.quality.audition.hostPrepared();
    resetPosition.store(true);
    engine.resyncRequested.store(true);
    clearPublished();
    const bool usable = std::isfinite(rate) && std::floor(rate) == rate && rate >= 8000.0 && rate <= 192000.0;
    engine.sampleRate.exchange(usable ? int32_t(rate) : 0);
    syncOffline(isNonRealtime());
    engine.startUSB();
}

void Params::releaseResources() {
    syncOffline(true);
    resetPosition.store(true);
    engine.resyncRequested.store(true);
    clearPublished();
}

void Params::reset() {
    resetPosition.store(true);
    engine.resyncRequested.store(true);
    clearPublished();
}

void Params::setNonRealtime(bool isNonRealtime) noexcept {
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    syncOffline(isNonRealtime);
}

void Params::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { render(buffer, false); }

void Params::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { render(buffer, true); }

void Params::render(juce::AudioBuffer<float>& buffer, bool bypassed) noexcept {
    syncOffline(isNonRealtime());
    engine.setFlag(engine.bypassFlag, bypassed);
    if (buffer.getNumChannels() != 2) return;
    float* channels[2] = {buffer.getWritePointer(0), buffer.getWritePointer(1)};
    const int frames = buffer.getNumSamples();

    if (engine.isProtected()) {
        resetPosition.store(true);
        if (frames <= 0) return;
        engine.protectedReset();
        return;
    }

    const int32_t rate = engine.sampleRate.load();
    if (rate != 0) {
        if (resetPosition.load(std::memory_order_relaxed) && resetPosition.exchange(false)) position = MusicalPosition{};
        const uint64_t hostTime = ov::platform::ticksToNanos(ov::platform::hostTicks(), engine.timebase);
        // Release stores: a seq_cst store is a locked exchange on x86, paid on every block.
        engine.alignEnabled.store(alignValue(), std::memory_order_release);
        engine.delayMs.store(delayValue(), std::memory_order_release);
        juce::Optional<juce::AudioPlayHead::PositionInfo> info;
        if (auto* head = getPlayHead()) info = head->getPosition();
        const ov::Header header = streamHeader(position, info, frames, rate, hostTime);
        engine.process(channels, channels, frames, header);
        return;
    }

    // The host runs at a rate the engine cannot stream: the phone cannot play it, so a DAW output
    // handed to the phone is silent.
    if (!bypassed && engine.routeFlag.isSet()) buffer.clear();
}

double Params::getTailLengthSeconds() const { return 0.25; }
bool Params::acceptsMidi() const { return false; }
bool Params::producesMidi() const { return false; }

// The editor: the view of the processor, while the host shows it.
bool Params::hasEditor() const { return true; }
juce::AudioProcessorEditor* Params::createEditor() { return new Editor(*this); }

int Params::getNumPrograms() { return 1; }
int Params::getCurrentProgram() { return 0; }
void Params::setCurrentProgram(int) {}
const juce::String Params::getProgramName(int) { return "Default"; }
void Params::changeProgramName(int, const juce::String&) {}

void Params::getStateInformation(juce::MemoryBlock& destData) {
    const uint8_t state[kStateSize] = {'T', 'W', kStateVersion, uint8_t(alignValue() ? 1 : 0), uint8_t(delayValue() & 0xFF)};
    destData.replaceAll(state, sizeof state);
}

void Params::setStateInformation(const void* data, int sizeInBytes) {
    if (data == nullptr || sizeInBytes != kStateSize) return;
    const auto* b = static_cast<const uint8_t*>(data);
    if (b[0] != 'T' || b[1] != 'W' || b[2] != kStateVersion || b[3] > 1 || b[4] > 250) return;
    // The host may hold any normalised value (automation, a validator's random one) that reads
    // as the saved setting; the parameters' assignment operators would keep it, so the host would
    // go on showing a value that is not the saved one. Set the exact value wherever it differs.
    setExactly(*align, b[3] != 0 ? 1.0f : 0.0f);
    setExactly(*delay, delay->convertTo0to1(float(b[4])));
    engine.alignEnabled.exchange(alignValue());
    engine.delayMs.exchange(delayValue());
}

bool Params::isBusesLayoutSupported(const BusesLayout& layouts) const {
    const auto in = layouts.getMainInputChannelSet();
    return in == juce::AudioChannelSet::stereo() && layouts.getMainOutputChannelSet() == in;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Params(); }
