/*
 * Hosts a VST3 effect through JUCE: load turns a bundle path into an instance or an error line,
 * prepare sets the instance up, and render then pushes a stereo signal through it block by block.
 * State travels as raw byte chunks, read from the component by saveChunk and handed back by
 * restoreChunk. processorPart and withFrameworkTrailer work on bytes alone and share one trailer
 * layout, so a change to one must be matched in the other.
 */
#include "tools/host/PluginHost.h"

#include <chrono>
#include <thread>

#include "tools/host/Vst3Module.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace ov::host {
namespace {

// JUCE's VST3 client closes its private data with this text (no terminator).
constexpr char kPrivateMagic[] = "JUCEPrivateData";
constexpr size_t kPrivateMagicSize = sizeof kPrivateMagic - 1;

juce::File resolve(const std::string& path) {
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

// Why the module binary cannot be loaded, for an error line; empty if it loads.
std::string loadFailure(const juce::File& bundle) {
    const std::string binary = moduleBinaryPath(bundle.getFullPathName().toStdString());
    if (!juce::File(binary).existsAsFile()) return "the bundle holds no module " + binary;
    // RTLD_NOW binds all symbols here, so an undefined one fails in this call and its name reaches
    // the error line.
    void* handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        std::string why = reason != nullptr ? reason : "dlopen failed";
        if (why.rfind(binary + ": ", 0) == 0) why.erase(0, binary.size() + 2);
        return binary + ": " + why;
    }
    dlclose(handle);
    return {};
}

// The pointer is borrowed from the plug-in: do not release it or keep it beyond the instance. It
// is null when no VST3 client is visited.
Steinberg::Vst::IComponent* componentOf(juce::AudioPluginInstance& plugin) {
    struct Visitor : juce::ExtensionsVisitor {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions(visitor);
    return visitor.component;
}

} // namespace

std::string defaultBundlePath() {
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile(".vst3")
        .getChildFile("Tidewell.vst3")
        .getFullPathName()
        .toStdString();
}

Loaded load(const std::string& bundlePath, double sampleRate, int blockSize) {
    Loaded out;
    const juce::File bundle = resolve(bundlePath);
    if (!bundle.isDirectory()) {
        out.error = "no VST3 bundle at " + bundle.getFullPathName().toStdString();
        return out;
    }
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundle.getFullPathName());
    if (found.isEmpty()) {
        // An empty scan gives no reason, so the binary is opened once more by hand to get the
        // loader's message.
        const std::string why = loadFailure(bundle);
        out.error = "cannot load " + bundle.getFullPathName().toStdString() + ": " +
                    (why.empty() ? "JUCE's VST3 host found no plug-in in it" : why);
        return out;
    }
    // Copied because `found` owns the descriptions and deletes them on return.
    out.description = *found.getFirst();
    juce::String message;
    out.instance = format.createInstanceFromDescription(out.description, sampleRate, blockSize, message);
    if (out.instance == nullptr)
        out.error = "cannot instantiate " + out.description.name.toStdString() + ": " +
                    (message.isEmpty() ? std::string("no reason given") : message.toStdString());
    return out;
}

void prepare(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize, bool offline) {
    // Set before prepareToPlay, so that the plug-in knows the mode when it configures itself.
    plugin.setNonRealtime(offline);
    plugin.setRateAndBufferSizeDetails(sampleRate, blockSize);
    plugin.prepareToPlay(sampleRate, blockSize);
}

// The output is as long as the input and not shifted for latency, so a delaying plug-in loses its
// tail. The length is taken from the left channel; the right must be at least as long.
Stereo render(juce::AudioPluginInstance& plugin, const Stereo& input, int blockSize, double pacedAtRate) {
    const auto start = std::chrono::steady_clock::now();
    const size_t frames = input.frames();
    Stereo output;
    output.left.resize(frames);
    output.right.resize(frames);
    // One buffer carries both input and output, so it needs the wider of the two, and at least the
    // two channels copied below.
    const int channels = std::max({2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()});
    juce::AudioBuffer<float> buffer(channels, std::max(1, blockSize));
    juce::MidiBuffer midi;
    for (size_t at = 0; at < frames;) {
        const int n = int(std::min(frames - at, size_t(std::max(1, blockSize))));
        // Deadlines count from the start, not from the previous block, so lateness does not add
        // up: at 48000 Hz the block at frame 480 is due after 10 ms.
        if (pacedAtRate > 0)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(double(at) / pacedAtRate)));
        // Shrinks for a short last block without reallocating: 1000 frames in blocks of 512 give
        // 512 and 488.
        buffer.setSize(channels, n, false, false, true);
        buffer.clear();
        buffer.copyFrom(0, 0, input.left.data() + at, n);
        buffer.copyFrom(1, 0, input.right.data() + at, n);
        plugin.processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), n, output.left.data() + at);
        std::copy_n(buffer.getReadPointer(1), n, output.right.data() + at);
        // Drops events the plug-in may have emitted, which would otherwise be input to the next
        // block.
        midi.clear();
        at += size_t(n);
    }
    return output;
}

std::vector<uint8_t> saveChunk(juce::AudioPluginInstance& plugin) {
    auto* component = componentOf(plugin);
    if (component == nullptr) return {};
    Steinberg::MemoryStream stream;
    if (component->getState(&stream) != Steinberg::kResultOk) return {};
    // The stream owns these bytes, so they are copied out before it goes.
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.getData());
    return std::vector<uint8_t>(bytes, bytes + stream.getSize());
}

void restoreChunk(juce::AudioPluginInstance& plugin, const std::vector<uint8_t>& chunk) {
    // JUCE's host keeps a project's state as this envelope; restoring it runs the component's
    // setState and the controller's setComponentState and then resynchronises its parameters,
    // which is everything a DAW does with a stored chunk.
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")
        ->addTextElement(juce::MemoryBlock(chunk.data(), chunk.size()).toBase64Encoding());
    juce::MemoryBlock envelope;
    juce::AudioProcessor::copyXmlToBinary(state, envelope);
    plugin.setStateInformation(envelope.getData(), int(envelope.getSize()));
}

// Reads the layout from the end: processor bytes, 8 zero bytes, private data, its size in 8
// little-endian bytes, then the 15-byte magic. For a 100-byte chunk with private size 20, room is
// 69 and the processor part is 49 bytes, with the zero marker at offset 49. An empty processor
// part is a valid result, distinct from nullopt.
std::optional<std::vector<uint8_t>> processorPart(const std::vector<uint8_t>& chunk) {
    const size_t size = chunk.size();
    if (size < kPrivateMagicSize + 16) return std::nullopt;
    if (std::memcmp(chunk.data() + size - kPrivateMagicSize, kPrivateMagic, kPrivateMagicSize) != 0)
        return std::nullopt;
    uint64_t privateSize = 0;
    std::memcpy(&privateSize, chunk.data() + size - kPrivateMagicSize - 8, 8);
    privateSize = juce::ByteOrder::swapIfBigEndian(privateSize);
    const size_t room = size - kPrivateMagicSize - 16;
    // Without this check an oversized value would wrap the subtraction below and send the marker
    // read out of bounds.
    if (privateSize > room) return std::nullopt;
    const size_t processorSize = room - size_t(privateSize);
    uint64_t marker = 0;
    std::memcpy(&marker, chunk.data() + processorSize, 8);
    if (marker != 0) return std::nullopt;
    return std::vector<uint8_t>(chunk.begin(), chunk.begin() + std::ptrdiff_t(processorSize));
}

std::vector<uint8_t> withFrameworkTrailer(const std::vector<uint8_t>& processorState) {
    juce::MemoryOutputStream out;
    out.write(processorState.data(), processorState.size());
    out.writeInt64(0);
    juce::ValueTree privateData(kPrivateMagic);
    privateData.setProperty("Bypass", juce::var(false), nullptr);
    privateData.writeToStream(out);
    // The size is taken before this field is written, so it covers the private data alone: 77
    // bytes so far, less 49 of processor state and the 8-byte marker, gives 20.
    out.writeInt64(juce::int64(out.getDataSize() - processorState.size() - 8));
    out.write(kPrivateMagic, kPrivateMagicSize);
    const auto* bytes = static_cast<const uint8_t*>(out.getData());
    return std::vector<uint8_t>(bytes, bytes + out.getDataSize());
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name) {
    // The match is exact and the first of equal names wins; the large limit keeps long names from
    // being cut.
    for (auto* p : plugin.getParameters())
        if (p->getName(1024) == name) return p;
    return nullptr;
}

// The result is decimal text; a hash of -1, for example, gives 2147483647.
juce::String vst3ParameterId(const juce::String& juceParameterId) {
    // JUCE's client hashes the string ID and clears the top bit (hosts that dislike negative IDs).
    return juce::String(uint32_t(juceParameterId.hashCode()) & 0x7fffffffu);
}

} // namespace ov::host
