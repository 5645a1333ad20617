#pragma once
// What the LV2 client adds to JUCE 7.0.5's wrapper (plugin/CMakeLists.txt builds the wrapper
// from the installed source with calls into this file). Compiled inside the wrapper's unit only.
//
//  - Parameter values travel, and are described, in their own kind: a switch as atom:Bool, a
//    whole number as atom:Int, anything else as atom:Float. The identity (the property URI), the
//    range and the saved state are JUCE's, unchanged; hosts then show on/off and whole numbers.
//  - The editor's changes reach the host: patch:Set through the UI's write function, to the
//    plug-in's control port, as an LV2 UI reports a change of a patch parameter (JUCE's wrapper
//    only tells the plug-in's own output port, which hosts pass to the UI). A host's patch:Get
//    (jalv and Ardour ask when they load the plug-in) is answered with every value.
//  - The editor's X window states its size in its WM_NORMAL_HINTS (minimum = base = maximum):
//    X11-in-GTK hosts (suil) take the widget's minimum and natural size from there, and keep the
//    window within them, so the host window follows a layout switch both ways and an enlarged
//    host window leaves the editor at its size.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tidewell::lv2client {

enum class Kind { boolean, integer, real };

inline Kind kindOf(const juce::AudioProcessorParameter& param) {
    if (dynamic_cast<const juce::AudioParameterBool*>(&param) != nullptr) return Kind::boolean;
    if (dynamic_cast<const juce::AudioParameterInt*>(&param) != nullptr) return Kind::integer;
    return Kind::real;
}

// The Turtle lines of a parameter's value kind (its rdfs:range, and lv2:integer for whole numbers).
inline juce::String describeKind(const juce::AudioProcessorParameter& param) {
    switch (kindOf(param)) {
    case Kind::boolean: return "\trdfs:range atom:Bool ;\n";
    case Kind::integer: return "\trdfs:range atom:Int ;\n\tlv2:portProperty lv2:integer ;\n";
    case Kind::real: break;
    }
    return "\trdfs:range atom:Float ;\n";
}

// Writes the plain value `value` of `param` as an atom of its kind.
inline void forgeValue(LV2_Atom_Forge* forge, const juce::AudioProcessorParameter& param, float value) {
    switch (kindOf(param)) {
    case Kind::boolean: lv2_atom_forge_bool(forge, value >= 0.5f); return;
    case Kind::integer: lv2_atom_forge_int(forge, juce::roundToInt(value)); return;
    case Kind::real: break;
    }
    lv2_atom_forge_float(forge, value);
}

// True when `event` holds an object of type `type` (`objectType` being atom:Object's URID).
inline bool isObjectOfType(const LV2_Atom_Event* event, LV2_URID objectType, LV2_URID type) {
    return event->body.type == objectType && reinterpret_cast<const LV2_Atom_Object*>(&event->body)->body.otype == type;
}

inline float plainValue(const juce::AudioProcessorParameter& param) {
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(&param))
        return ranged->convertFrom0to1(ranged->getValue());
    return param.getValue();
}

// Keeps the X window of `top` (a component on the desktop) pinned to the editor's size, in
// logical pixels. JUCE's own size hints (position and size only) replace the pin whenever it
// sets the window's bounds: on every resize, and on the first paint after three idle seconds,
// when it drops its back buffer and sets the bounds again. So the pin is set again after each
// resize and on a paint that follows a pause.
class WindowSizePin {
public:
    void pin(juce::Component& top, int w, int h) {
        width = w;
        height = h;
        write(top);
    }

    // From the top component's paintOverChildren(), which every paint of the window reaches.
    void painted(juce::Component& top) {
        const auto now = juce::Time::getMillisecondCounter();
        if (width > 0 && now - lastPaint > kIdleMs) write(top);
        lastPaint = now;
    }

private:
    // Below JUCE's three seconds, so that no paint that follows a dropped back buffer is missed.
    static constexpr juce::uint32 kIdleMs = 2000;

    void write(juce::Component& top) const {
#if JUCE_LINUX || JUCE_BSD
        auto* peer = top.getPeer();
        if (peer == nullptr) return;
        const auto window = reinterpret_cast<::Window>(peer->getNativeHandle());
        auto* xws = juce::XWindowSystem::getInstanceWithoutCreating();
        if (window == 0 || xws == nullptr || xws->getDisplay() == nullptr) return;
        const double scale = peer->getPlatformScaleFactor();
        const int w = juce::jmax(1, juce::roundToInt(width * scale));
        const int h = juce::jmax(1, juce::roundToInt(height * scale));
        auto* x = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (auto* hints = x->xAllocSizeHints()) {
            hints->flags = USSize | PMinSize | PMaxSize | PBaseSize;
            hints->width = hints->min_width = hints->max_width = hints->base_width = w;
            hints->height = hints->min_height = hints->max_height = hints->base_height = h;
            x->xSetWMNormalHints(xws->getDisplay(), window, hints);
            x->xFree(hints);
        }
#else
        juce::ignoreUnused(top);
#endif
    }

    int width = 0, height = 0;
    juce::uint32 lastPaint = 0;
};

// Reports the editor's parameter changes to the host through the UI's write function, as
// patch:Set messages on the plug-in's control port. Only changes made on the message thread
// (the editor's, while the host shows it) are reported; the host's own changes reach the
// plug-in on the audio thread and are the host's already.
class EditorReports final : private juce::AudioProcessorListener {
public:
    EditorReports(juce::AudioProcessor& p, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn,
                  uint32_t controlPortIn, const LV2_URID_Map* map, const juce::String& pluginUri,
                  std::function<juce::String(const juce::AudioProcessorParameter&)> iriOf)
        : processor(p), write(writeIn), controller(controllerIn), controlPort(controlPortIn) {
        if (map == nullptr || write == nullptr) return;
        lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(map));
        patchSet = map->map(map->handle, LV2_PATCH__Set);
        patchProperty = map->map(map->handle, LV2_PATCH__property);
        patchValue = map->map(map->handle, LV2_PATCH__value);
        eventTransfer = map->map(map->handle, LV2_ATOM__eventTransfer);
        for (auto* param : processor.getParameters())
            properties.push_back(map->map(map->handle, (pluginUri + ":" + iriOf(*param)).toRawUTF8()));
        seen = std::make_unique<std::atomic<float>[]>(properties.size());
        for (size_t i = 0; i < properties.size(); ++i) seen[i].store(processor.getParameters()[int(i)]->getValue());
        processor.addListener(this);
        listening = true;
    }

    ~EditorReports() override {
        if (listening) processor.removeListener(this);
    }

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override {
        if (!juce::isPositiveAndBelow(index, int(properties.size()))) return;
        // The editor sets a value again when it commits it twice (Return, then losing focus).
        const bool unchanged = seen[size_t(index)].exchange(value, std::memory_order_relaxed) == value;
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (unchanged || mm == nullptr || !mm->isThisTheMessageThread()) return;
        auto* param = processor.getParameters()[index];
        if (param == nullptr) return;
        alignas(8) uint8_t buffer[128];
        lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
        LV2_Atom_Forge_Frame frame;
        if (lv2_atom_forge_object(&forge, &frame, 0, patchSet) == 0) return;
        lv2_atom_forge_key(&forge, patchProperty);
        lv2_atom_forge_urid(&forge, properties[size_t(index)]);
        lv2_atom_forge_key(&forge, patchValue);
        forgeValue(&forge, *param, plainValue(*param));
        lv2_atom_forge_pop(&forge, &frame);
        const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer);
        write(controller, controlPort, uint32_t(lv2_atom_total_size(atom)), eventTransfer, atom);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    uint32_t controlPort;
    LV2_Atom_Forge forge{};
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0, eventTransfer = 0;
    std::vector<LV2_URID> properties;
    // The last value of each parameter, from any thread (the host's changes come on the audio
    // thread), so that only a change is reported.
    std::unique_ptr<std::atomic<float>[]> seen;
    bool listening = false;
};

} // namespace tidewell::lv2client
