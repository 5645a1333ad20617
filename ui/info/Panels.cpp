// The About and App Store panels: aboutContent, showAbout, storeContent, showStore, closeStore.
// A panel is a component sized to its preferred size; the popover (ui/info/Popover.h) shows it
// below its anchor.

#include "ui/View.h"

#include "platform/Preferences.h"
#include "plugin/Processor.h"
#include "ui/info/Popover.h"
#include "ui/info/QRImage.h"
#include "ui/info/VersionDisplay.h"
#include "info/QRBitmap.h"
#include "info/Bundle.h"
#include "info/InfoText.h"
#include "updates/UpdateCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace {

using ov::info::TW27VSTPopover;

// The identity compiled into the update check is the one the bundle is stamped with.
constexpr bool sameVersion(std::string_view text, const std::array<int32_t, 3>& v) {
    // Compares each number as its dot is reached: for "1.4.2" the 1 and the 4 are checked at the
    // dots, and the 2 after the loop.
    int part = 0;
    int32_t n = 0;
    for (char c : text) {
        if (c == '.') {
            // The test of `part` comes first, so a third dot is refused before it could lead to an
            // index past the array's three entries.
            if (part > 1 || n != v[size_t(part)]) return false;
            ++part;
            n = 0;
        } else if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
        } else {
            return false;
        }
    }
    // The last number has no dot after it and is compared here; requiring part 2 refuses a text
    // with fewer than three numbers, such as "1.4".
    return part == 2 && n == v[2];
}
#if defined(TIDEWELL_VERSION_TEXT) && defined(TIDEWELL_BUILD_NUMBER)
// Evaluated at compile time, so a mismatch stops the build. The comparison exists only when both
// macros are defined.
static_assert(sameVersion(TIDEWELL_VERSION_TEXT, ov::updates::kInstalledVersion),
              "the project's version and the update check's compiled-in version differ");
static_assert(TIDEWELL_BUILD_NUMBER == ov::updates::kInstalledBuild,
              "TIDEWELL_BUILD_NUMBER and the update check's compiled-in build differ");
#endif

// The length is passed because a string_view need not end in a null character.
juce::String text(std::string_view s) { return juce::String::fromUTF8(s.data(), int(s.size())); }

// A one-line label at its fitting size.
std::unique_ptr<juce::Label> label(const juce::String& s, const juce::Font& font, juce::Colour colour) {
    auto l = std::make_unique<juce::Label>();
    l->setText(s, juce::dontSendNotification);
    l->setFont(font);
    l->setColour(juce::Label::textColourId, colour);
    // A border would take room from the text, as the size below is measured from the bare string.
    l->setBorderSize({});
    l->setMinimumHorizontalScale(1.0f);
    l->setJustificationType(juce::Justification::centredLeft);
    // Rounding up and adding a point keeps the label from shortening its text with an ellipsis,
    // since the scale of 1 above forbids squeezing it.
    l->setSize(int(std::ceil(font.getStringWidthFloat(s))) + 1, int(std::ceil(font.getHeight())));
    return l;
}

// A push button: the field-style button with its title centred.
std::unique_ptr<TW27VSTViewAction> pushButton(const juce::String& title, TW27VSTButton::Action action) {
    auto b = std::make_unique<TW27VSTViewAction>();
    b->setButtonText(title);
    b->setTitle(title);
    b->action = std::move(action);
    const auto font = ui::systemFont(12, ui::Weight::medium);
    // A title 30.2 points wide gives 31 + 28 = 59 and so gets the minimum of 72; one of 60.5 gives
    // 89.
    b->setSize(std::max(72, int(std::ceil(font.getStringWidthFloat(title))) + 28), 28);
    return b;
}

// A vertical stack: the views at their own sizes, `spacing` apart, inside insets of 14 (top,
// bottom) and 16 (left, right), aligned to the leading edge or centred. Its size is its fitting
// size, at least `minimumWidth` wide.
class Stack final : public juce::Component {
public:
    Stack(bool centred, int spacing) : centre(centred), gap(spacing) {}

    template <class C>
    C& add(std::unique_ptr<C> view) {
        // Taken before the move below empties `view`. The object itself stays where it is, so the
        // returned reference remains valid for as long as the stack lives.
        C& ref = *view;
        addAndMakeVisible(ref);
        // addAndMakeVisible() by reference leaves ownership with the caller, so this vector is
        // what keeps the child alive.
        views.push_back(std::move(view));
        return ref;
    }

    // Reads the children's sizes as they are now, so call it after the last add() and again if a
    // child changes size. Two views 20 and 28 high with a gap of 8 give 20 + 28 + 8 + 28 = 84.
    void fit(int minimumWidth = 0) {
        int width = 0, height = 0;
        for (auto& v : views) {
            width = std::max(width, v->getWidth());
            height += v->getHeight();
        }
        // The test for an empty list matters: size() is unsigned, and 0 - 1 would wrap round.
        if (!views.empty()) height += gap * int(views.size() - 1);
        setSize(std::max(width + 32, minimumWidth), height + 28);
        int y = 14;
        for (auto& v : views) {
            // Uses the final width from setSize(), so centred views are also centred in a stack
            // widened by `minimumWidth`.
            const int x = centre ? (getWidth() - v->getWidth()) / 2 : 16;
            v->setTopLeftPosition(x, y);
            y += v->getHeight() + gap;
        }
    }

private:
    bool centre;
    int gap;
    std::vector<std::unique_ptr<juce::Component>> views;
};

// The plug-in format this editor runs in.
juce::String formatName(const Params* owner) {
    // Without a processor, JUCE's wrapper type for the current client stands in.
    const auto type = owner != nullptr ? owner->wrapperType : juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    switch (type) {
    case juce::AudioProcessor::wrapperType_LV2: return "LV2";
    case juce::AudioProcessor::wrapperType_Standalone: return "Standalone";
    case juce::AudioProcessor::wrapperType_VST3:
    case juce::AudioProcessor::wrapperType_Undefined: return "VST3";
    default: return juce::AudioProcessor::getWrapperTypeDescription(type);
    }
}

// Opens `panel` below `anchor` in `slot` after closing `other`, or closes `slot` if it is shown.
void togglePopover(TW27VSTView& view, juce::Component::SafePointer<juce::CallOutBox>& slot,
                   juce::Component::SafePointer<juce::CallOutBox>& other, juce::Component& anchor,
                   const std::function<std::unique_ptr<juce::Component>()>& content) {
    // A second press on the same anchor ends here, which makes the opening button a toggle.
    if (TW27VSTPopover::isShown(slot)) {
        TW27VSTPopover::close(slot);
        return;
    }
    if (!view.hasWindow() || !anchor.isVisible() || !anchor.isShowing()) return;
    TW27VSTPopover::close(other);
    // `slot` can still hold a box that isShown() rejects, for example one hidden and waiting for
    // its deferred deletion. It is closed before the pointer is overwritten.
    TW27VSTPopover::close(slot);
    // content() runs only at this point, so each opening builds its panel from current values. The
    // slot does not own the popover, which deletes itself or is deleted by
    // TW27VSTPopover::close(); the slot then reads as null.
    slot = new TW27VSTPopover(content(), anchor, view.japanese);
}

} // namespace

std::unique_ptr<juce::Component> TW27VSTView::aboutContent() {
    namespace info = ov::info;
    const bool lv2 = owner != nullptr && owner->wrapperType == juce::AudioProcessor::wrapperType_LV2;
    // Only LV2 uses its own level count; every other format, and a null owner, takes the VST3 one.
    const auto bundle =
        info::readBundleVersion(info::ownBundleFolder(lv2 ? info::kLv2BundleLevels : info::kVst3BundleLevels));

    ov::platform::Preferences prefs;
    prefs.synchronize();
    const bool checksOn = ov::updates::checksEnabled(prefs);

    auto stack = std::make_unique<Stack>(false, 6);
    stack->add(label("Tidewell", ui::systemFont(17, ui::Weight::semibold), ui::palette::primary));
    const auto body = ui::systemFont(13, ui::Weight::regular);
    stack->add(label(text(info::versionLine(bundle.shortVersion, bundle.build, japanese)), body, ui::palette::primary));
    stack->add(label(text(info::developerLine(japanese)), body, ui::palette::primary));
    stack->add(label(formatName(owner), body, ui::palette::primary));

    auto box = std::make_unique<TW27VSTViewOption>();
    const auto title = text(info::updatesCheckBoxTitle(japanese));
    box->setButtonText(title);
    box->setTitle(title);
    box->setTooltip(text(info::updatesCheckBoxToolTip(japanese)));
    box->setClickingTogglesState(true);
    // Set before the action is assigned, so building the panel cannot run toggleUpdates().
    box->setState(checksOn ? 1 : 0);
    box->action = [this](juce::Component* sender) { toggleUpdates(sender); };
    // 22 is the x at which TW27VSTViewOption draws its title, and the font is the one it paints
    // with; a change there has to be repeated here or the title may be cut.
    box->setSize(22 + int(std::ceil(ui::systemFont(13, ui::Weight::medium).getStringWidthFloat(title))) + 1, 18);
    stack->add(std::move(box));

    // Stays empty when no version is available, which aboutStatus() receives as nullopt.
    std::optional<std::string> version;
    if (availableVersion) version = availableVersion->toStdString();
    const auto line = info::aboutStatus(checksOn, version, updateButton.getButtonText().toStdString(),
                                          ov::updateCache(prefs), japanese);
    // A kind other than these two adds no row, and the panel is simply shorter.
    if (line.kind == info::AboutStatus::Kind::updateButton) {
        stack->add(pushButton(text(line.text), [this](juce::Component* sender) { openUpdate(sender); }));
    } else if (line.kind == info::AboutStatus::Kind::label) {
        stack->add(label(text(line.text), body, ui::palette::secondary));
    }
    stack->fit();
    return stack;
}

void TW27VSTView::showAbout(juce::Component*) {
    // The argument order decides which panel goes: `about` is toggled, and an open store panel is
    // closed when this one opens.
    togglePopover(*this, about, storePopover, productName, [this] { return aboutContent(); });
}

std::unique_ptr<juce::Component> TW27VSTView::storeContent() {
    auto stack = std::make_unique<Stack>(true, 8);
    stack->add(label(juce::String::fromUTF8("Tidewell · App Store"), ui::systemFont(15, ui::Weight::semibold),
                     ui::palette::primary));
    stack->add(label(localized("Scan with your iPhone or iPad", "iPhone・iPadのカメラでスキャン"),
                     ui::systemFont(12, ui::Weight::regular), ui::palette::primary));
    stack->add(std::make_unique<ov::info::TW27VSTQRImageView>(storeButton.getTitle()));
    stack->add(pushButton(localized("Close", "閉じる"), [this](juce::Component* sender) { closeStore(sender); }));
    // 32 is the pair of 16-point side insets that fit() includes, so at least kPointSize remains
    // for the content.
    stack->fit(ov::appqr::kPointSize + 32);
    return stack;
}

void TW27VSTView::showStore(juce::Component*) {
    togglePopover(*this, storePopover, about, storeButton, [this] { return storeContent(); });
}

// Clears storePopover at once. If a mouse button is still down on the box, the box itself is
// deleted only after the release, so a press in progress does not lose its component.
void TW27VSTView::closeStore(juce::Component*) { TW27VSTPopover::close(storePopover); }
