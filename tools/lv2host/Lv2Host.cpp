/*
 * Drives an LV2 plug-in through lilv. Host::open loads a world from one folder; Instance::create
 * finds a plug-in in it, fills the feature and option tables, connects the ports and activates.
 * Parameter changes and the freewheel switch only take hold when process runs a block: runBlock
 * forges the queued changes into the control buffer, runs the plug-in, then parses the notify
 * buffer into the reported maps. Atom types and property names are numbers from the Host's one URI
 * map, which an Instance reaches by raw pointer, so a Host must outlive its Instances.
 */
#include "tools/lv2host/Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace ov::lv2 {
namespace {

// The URI map a host gives its plug-ins: one number per URI, for the life of the host.
struct UriMap {
    // The two members are inverses: the URI with number n sits at uris[n - 1], so entries may be
    // appended but not removed or reordered.
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    // The first URI gets 1, the second 2, and asking for the first again returns 1, because
    // try_emplace drops the proposed number when the key exists. Numbering starts at 1 since LV2
    // reserves 0 for "no URID".
    LV2_URID map(const char* uri) {
        auto [at, added] = ids.try_emplace(uri, LV2_URID(uris.size() + 1));
        if (added) uris.emplace_back(uri);
        return at->second;
    }
    const char* unmap(LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }
};

// C callbacks for the two LV2 features; the handle is the UriMap address stored beside them in
// Host::Impl.
LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UriMap*>(handle)->map(uri); }
const char* unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID id) { return static_cast<UriMap*>(handle)->unmap(id); }

// Atom buffers hold 64-bit aligned events; larger than the plug-in's stated minimum (8336 bytes).
constexpr size_t kAtomBytes = 16384;

} // namespace

// map and unmap hold the address of uris, so this object must not be copied or moved; Host keeps
// it on the heap.
struct Host::Impl {
    LilvWorld* world = nullptr;
    UriMap uris;
    LV2_URID_Map map{&uris, mapUri};
    LV2_URID_Unmap unmap{&uris, unmapUri};

    // Freeing the world also frees the plug-in descriptions that Instances point to.
    ~Impl() {
        if (world) lilv_world_free(world);
    }
};

Host::Host(std::unique_ptr<Impl> s) : state(std::move(s)) {}
Host::~Host() = default;

std::unique_ptr<Host> Host::open(const std::string& lv2Folder, std::string& error) {
    auto s = std::make_unique<Impl>();
    s->world = lilv_world_new();
    if (!s->world) {
        error = "lilv could not make a world";
        return nullptr;
    }
    // lilv takes bundle paths as file URIs, which must be absolute.
    std::error_code failed;
    const std::string folder = std::filesystem::absolute(lv2Folder, failed).string();
    LilvNode* path = lilv_new_string(s->world, folder.c_str());
    // Must come before lilv_world_load_all, which reads the path option to decide which folders to
    // scan.
    lilv_world_set_option(s->world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free(path);
    lilv_world_load_all(s->world);
    if (lilv_plugins_size(lilv_world_get_all_plugins(s->world)) == 0) {
        error = "no LV2 plug-in in " + lv2Folder;
        return nullptr;
    }
    return std::unique_ptr<Host>(new Host(std::move(s)));
}

// The plug-in and the tables below keep addresses of members of this struct (option values,
// feature entries, port buffers), so it has to stay in one place for the life of the instance.
struct Instance::Impl {
    Host::Impl* host = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::string uri;
    int maxBlock = 0;
    float rate = 0;

    // Features: URI map and unmap, options with the block length, bounded block length.
    LV2_URID blockLengthKey = 0, atomInt = 0, atomFloat = 0, sampleRateKey = 0;
    // The option entries point at these values. The minimum of 1 tells the plug-in that short
    // blocks, such as the last one of a signal, can occur.
    int32_t maxBlockValue = 0, minBlockValue = 1;
    float rateValue = 0;
    LV2_Options_Option options[4]{};
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    // Four features and the null pointer that ends the list.
    const LV2_Feature* features[5]{};

    uint32_t audioIn[2]{}, audioOut[2]{};
    // Sized once in connect and then never resized: the ports hold the vectors' data pointers,
    // which a reallocation would leave dangling.
    std::vector<float> inBuffers[2], outBuffers[2];
    // Connected to ports by address, so a new value is seen at the next run without another call.
    float freewheel = 0, enabled = 1, latency = 0;
    alignas(8) uint8_t control[kAtomBytes]{};
    alignas(8) uint8_t notify[kAtomBytes]{};
    LV2_Atom_Forge forge{};
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0, atomChunk = 0, atomSequence = 0;

    // Changes waiting for the next runBlock, in the order they were set.
    std::vector<std::tuple<std::string, float, ValueKind>> pending;
    bool getPending = false;
    std::map<std::string, float> reported;
    std::map<std::string, std::string> reportedTypes;

    // The body runs before the members are destroyed, so the port buffers and options still exist
    // while the plug-in shuts down. The instance is null when create failed early.
    ~Impl() {
        if (instance) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }

    LV2_URID map(const char* u) { return host->uris.map(u); }

    // A reported value of any numeric atom type.
    std::optional<float> numberOf(const LV2_Atom& value) const {
        // An atom's body follows its header directly, so one header past the start is the value.
        // Doubles and 64-bit integers are narrowed to float; a non-numeric type such as a string
        // gives nullopt.
        const void* body = &value + 1;
        if (value.type == forge.Float) return *static_cast<const float*>(body);
        if (value.type == forge.Double) return float(*static_cast<const double*>(body));
        if (value.type == forge.Int || value.type == forge.Bool) return float(*static_cast<const int32_t*>(body));
        if (value.type == forge.Long) return float(*static_cast<const int64_t*>(body));
        return std::nullopt;
    }

    // Finds ports by symbol, not by position. The audio and atom ports are required and are looked
    // up before anything is connected; freeWheeling, enabled and latency are connected only where
    // the plug-in has them.
    bool connect(std::string& error) {
        LilvWorld* world = host->world;
        auto index = [&](const char* symbol, uint32_t& out) {
            LilvNode* s = lilv_new_string(world, symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, s);
            lilv_node_free(s);
            if (!port) return false;
            out = lilv_port_get_index(plugin, port);
            return true;
        };
        uint32_t controlPort = 0, notifyPort = 0, fw = 0, en = 0, lat = 0;
        if (!index("audio_in_1", audioIn[0]) || !index("audio_in_2", audioIn[1]) || !index("audio_out_1", audioOut[0]) ||
            !index("audio_out_2", audioOut[1]) || !index("in", controlPort) || !index("out", notifyPort)) {
            error = "the plug-in lacks the stereo audio or control ports";
            return false;
        }
        for (int c = 0; c < 2; ++c) {
            inBuffers[c].assign(size_t(maxBlock), 0.0f);
            outBuffers[c].assign(size_t(maxBlock), 0.0f);
            lilv_instance_connect_port(instance, audioIn[c], inBuffers[c].data());
            lilv_instance_connect_port(instance, audioOut[c], outBuffers[c].data());
        }
        lilv_instance_connect_port(instance, controlPort, control);
        lilv_instance_connect_port(instance, notifyPort, notify);
        if (index("freeWheeling", fw)) lilv_instance_connect_port(instance, fw, &freewheel);
        if (index("enabled", en)) lilv_instance_connect_port(instance, en, &enabled);
        if (index("latency", lat)) lilv_instance_connect_port(instance, lat, &latency);
        return true;
    }

    // Runs one block; frames must not exceed maxBlock, the length of the connected audio buffers.
    // The caller fills inBuffers before and reads outBuffers after.
    void runBlock(uint32_t frames) {
        // Control input: this block's patch:Set messages.
        lv2_atom_forge_set_buffer(&forge, control, sizeof control);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        // Events all carry frame time 0 and keep queue order, so when one id was set twice the
        // later value comes last.
        for (const auto& [id, value, kind] : pending) {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, patchSet);
            lv2_atom_forge_key(&forge, patchProperty);
            // The property is the plug-in URI, a colon and the id: "delay" becomes "<uri>:delay".
            // The report parser below strips the same prefix.
            lv2_atom_forge_urid(&forge, map((uri + ":" + id).c_str()));
            lv2_atom_forge_key(&forge, patchValue);
            // For a boolean, anything but 0 is true; for an integer the fraction is cut off, so
            // 12.7 is sent as 12.
            if (kind == ValueKind::boolean) lv2_atom_forge_bool(&forge, value != 0.0f);
            else if (kind == ValueKind::integer) lv2_atom_forge_int(&forge, int32_t(value));
            else lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &object);
        }
        // Placed after the sets, so a plug-in that handles events in order answers with the new
        // values.
        if (getPending) {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, map(LV2_PATCH__Get));
            lv2_atom_forge_pop(&forge, &object);
        }
        lv2_atom_forge_pop(&forge, &sequence);
        // Both are reset once forged, so a change goes out with one block and is not repeated in
        // the next.
        pending.clear();
        getPending = false;

        // Notify output: an empty chunk of the buffer's size, as the atom extension asks.
        auto* out = reinterpret_cast<LV2_Atom*>(notify);
        // The plug-in overwrites this header, so it is written again before each run. The size
        // leaves out the 8-byte header itself: 16384 - 8 = 16376 bytes.
        out->type = atomChunk;
        out->size = uint32_t(sizeof notify - sizeof(LV2_Atom));

        lilv_instance_run(instance, frames);

        // Still a chunk means that the plug-in wrote no sequence in this block.
        if (out->type != atomSequence) return;
        const std::string prefix = uri + ":";
        LV2_ATOM_SEQUENCE_FOREACH(reinterpret_cast<const LV2_Atom_Sequence*>(out), event) {
            if (!lv2_atom_forge_is_object_type(&forge, event->body.type)) continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != patchSet) continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // Leaves a pointer null when its key is absent, which the next line checks; the final
            // 0 ends the key list.
            lv2_atom_object_get(object, patchProperty, &property, patchValue, &value, 0);
            if (!property || !value || property->type != forge.URID) continue;
            const auto number = numberOf(*value);
            if (!number) continue;
            const char* name = host->uris.unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
            // Keeps only properties under this plug-in's own URI, so "<uri>:delay" is stored under
            // "delay".
            if (!name || std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
            reported[name + prefix.size()] = *number;
            // unmap cannot return null here: numberOf accepted the type, so it equals one of the
            // forge's types, which came from this same map.
            reportedTypes[name + prefix.size()] = host->uris.unmap(value->type);
        }
    }
};

Instance::Instance(std::unique_ptr<Impl> s) : state(std::move(s)) {}
Instance::~Instance() = default;

// On failure the local Impl is destroyed, which frees whatever was made so far.
std::unique_ptr<Instance> Instance::create(Host& host, const std::string& uri, double sampleRate, int maxBlock,
                                           std::string& error) {
    auto s = std::make_unique<Impl>();
    Impl& i = *s;
    i.host = &host.impl();
    i.uri = uri;
    // At least one frame, so that the buffers and the block steps in process are never empty.
    i.maxBlock = std::max(1, maxBlock);
    i.rate = float(sampleRate);
    LilvWorld* world = i.host->world;
    LilvNode* node = lilv_new_uri(world, uri.c_str());
    i.plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    if (!i.plugin) {
        error = "no LV2 plug-in " + uri;
        return nullptr;
    }

    i.blockLengthKey = i.map(LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID minBlockKey = i.map(LV2_BUF_SIZE__minBlockLength);
    i.sampleRateKey = i.map(LV2_PARAMETERS__sampleRate);
    i.atomInt = i.map(LV2_ATOM__Int);
    i.atomFloat = i.map(LV2_ATOM__Float);
    i.maxBlockValue = i.maxBlock;
    i.rateValue = i.rate;
    i.options[0] = {LV2_OPTIONS_INSTANCE, 0, i.blockLengthKey, sizeof(int32_t), i.atomInt, &i.maxBlockValue};
    i.options[1] = {LV2_OPTIONS_INSTANCE, 0, minBlockKey, sizeof(int32_t), i.atomInt, &i.minBlockValue};
    i.options[2] = {LV2_OPTIONS_INSTANCE, 0, i.sampleRateKey, sizeof(float), i.atomFloat, &i.rateValue};
    // An entry with key 0 and no value ends the option list.
    i.options[3] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    i.mapFeature = {LV2_URID__map, &i.host->map};
    i.unmapFeature = {LV2_URID__unmap, &i.host->unmap};
    i.optionsFeature = {LV2_OPTIONS__options, i.options};
    i.boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    i.features[0] = &i.mapFeature;
    i.features[1] = &i.unmapFeature;
    i.features[2] = &i.optionsFeature;
    i.features[3] = &i.boundedFeature;
    i.features[4] = nullptr;
    // The forge takes its type numbers from the host's map, the one the plug-in gets too; with
    // another map the type comparisons in runBlock would not match.
    lv2_atom_forge_init(&i.forge, &i.host->map);
    i.patchSet = i.map(LV2_PATCH__Set);
    i.patchProperty = i.map(LV2_PATCH__property);
    i.patchValue = i.map(LV2_PATCH__value);
    i.atomChunk = i.map(LV2_ATOM__Chunk);
    i.atomSequence = i.map(LV2_ATOM__Sequence);

    // The feature and option tables must be complete by now, as the plug-in may read them while it
    // is being instantiated.
    i.instance = lilv_plugin_instantiate(i.plugin, sampleRate, i.features);
    if (!i.instance) {
        error = "cannot instantiate " + uri;
        return nullptr;
    }
    if (!i.connect(error)) return nullptr;
    // Activation follows the port connections and must precede the first run.
    lilv_instance_activate(i.instance);
    return std::unique_ptr<Instance>(new Instance(std::move(s)));
}

void Instance::setParameter(const std::string& id, float value, ValueKind kind) {
    state->pending.emplace_back(id, value, kind);
}

void Instance::requestParameters() { state->getPending = true; }

void Instance::setFreewheel(bool on) { state->freewheel = on ? 1.0f : 0.0f; }

// Splits the signal into blocks: 1000 frames at 512 run as 512 and then 488. Queued messages go
// out with the first block. Both input channels must hold frames() samples.
host::Stereo Instance::process(const host::Stereo& input, int block) {
    Impl& i = *state;
    const size_t frames = input.frames();
    // The lower bound keeps the loop moving; the upper one keeps a block within the connected
    // buffers.
    const size_t step = size_t(std::clamp(block, 1, i.maxBlock));
    host::Stereo output;
    output.left.resize(frames);
    output.right.resize(frames);
    for (size_t at = 0; at < frames; at += step) {
        const size_t n = std::min(step, frames - at);
        std::copy_n(input.left.data() + at, n, i.inBuffers[0].data());
        std::copy_n(input.right.data() + at, n, i.inBuffers[1].data());
        i.runBlock(uint32_t(n));
        std::copy_n(i.outBuffers[0].data(), n, output.left.data() + at);
        std::copy_n(i.outBuffers[1].data(), n, output.right.data() + at);
    }
    // Messages queued with nothing to play still go out.
    if (frames == 0 && (!i.pending.empty() || i.getPending)) i.runBlock(0);
    return output;
}

const std::map<std::string, float>& Instance::reported() const { return state->reported; }

const std::map<std::string, std::string>& Instance::reportedTypes() const { return state->reportedTypes; }

namespace {

// Without a port-value callback the state holds what the plug-in's own save gives, not control
// port values. The caller frees the result, which may be null.
LilvState* stateOf(Instance::Impl& i) {
    return lilv_state_new_from_instance(i.plugin, i.instance, &i.host->map, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, i.features);
}

} // namespace

// Returns an empty string on failure. Changes still queued have not reached the plug-in, so run
// process first if the state should include them.
std::string Instance::saveState() {
    Impl& i = *state;
    LilvState* st = stateOf(i);
    if (!st) return {};
    char* text = lilv_state_to_string(i.host->world, &i.host->map, &i.host->unmap, st, "urn:tidewell:test:state", nullptr);
    std::string out = text ? text : "";
    lilv_free(text);
    lilv_state_free(st);
    return out;
}

// False means the text could not be parsed. True says nothing about which values the plug-in
// accepted, as the restore call returns no result.
bool Instance::restoreState(const std::string& turtle) {
    Impl& i = *state;
    LilvState* st = lilv_state_new_from_string(i.host->world, &i.host->map, turtle.c_str());
    if (!st) return false;
    lilv_state_restore(st, i.instance, nullptr, nullptr, 0, i.features);
    lilv_state_free(st);
    return true;
}

bool Instance::savePreset(const std::string& folder, const std::string& presetUri, const std::string& label) {
    Impl& i = *state;
    LilvState* st = stateOf(i);
    if (!st) return false;
    lilv_state_set_label(st, label.c_str());
    // lilv returns 0 on success, hence the comparison below.
    const int failed = lilv_state_save(i.host->world, &i.host->map, &i.host->unmap, st, presetUri.c_str(), folder.c_str(),
                                       "preset.ttl");
    lilv_state_free(st);
    return failed == 0;
}

} // namespace ov::lv2
