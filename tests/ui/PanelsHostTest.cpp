// The real binary's About and App Store panels in a host window on an X server (Xvfb, started by
// tests/plugin/EditorTest.sh with private configuration and runtime folders): the product name
// and "App QR" clicked with real pointer events, the popovers photographed in both languages and
// compared with reference images (tests/ui/panel-references), the QR code checked module for
// module on the screen and read back from the screenshot by a real decoder (zbarimg), and the
// About panel reading the version from the bundle it was loaded from; and each panel staying with
// its editor while the X server moves, covers, unmaps and maps the host's window, checked on the
// whole screen's pixels.
//
// TIDEWELL_EDITOR_SCREENSHOTS=DIR copies every screenshot there; TIDEWELL_UPDATE_REFERENCES=1
// writes the references instead of comparing (look at each before committing it).

#include "platform/Preferences.h"
#include "support/HostGui.h"
#include "tools/host/EditorWindow.h"
#include "tools/host/PluginHost.h"
#include "ui/QRDecode.h"
#include "updates/UpdateCheck.h"
#include "info/AppQR.h"
#include "info/QRBitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using ov::platform::PrefDictionary;
using ov::platform::Preferences;
using ov::platform::PrefValue;

using hostgui::near;
using hostgui::pixel;
using hostgui::rgb;
const juce::Colour kBackground = rgb(11, 16, 21);
const juce::Colour kPopoverFill = rgb(21, 31, 41);
const juce::Colour kWhite = rgb(255, 255, 255);
const juce::Rectangle<int> kScreen(0, 0, 1280, 1024); // tests/support/WithXvfb.sh

// The QR code's area: the bounds of the runs of at least 20 pure white pixels. Nothing else in
// the editor is pure white in runs (texts are drawn in 236, 242, 245), and the code's quiet zone
// makes its first and last rows and columns such runs.
juce::Rectangle<int> whiteBounds(const juce::Image& image) {
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y) {
        int run = 0;
        for (int x = 0; x < image.getWidth(); ++x) {
            run = pixel(image, x, y) == kWhite ? run + 1 : 0;
            if (run == 20) {
                left = std::min(left, x - 19);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            if (run >= 20) right = std::max(right, x);
        }
    }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom(left, top, right + 1, bottom + 1);
}

// Runs a program to its end while the message loop keeps running (the plug-in goes on answering
// the X server); true when it finished in time with status 0.
bool run(const juce::StringArray& command) {
    juce::ChildProcess child;
    if (!child.start(command, 0)) return false;
    if (!ov::host::pumpUntil([&] { return !child.isRunning(); }, 10000)) {
        child.kill();
        return false;
    }
    return child.getExitCode() == 0;
}

bool hover(juce::Point<int> point) {
    const bool done = run({"xdotool", "mousemove", juce::String(point.x), juce::String(point.y)});
    ov::host::pumpFor(30);
    return done;
}

// The pixels of `area` in which two screenshots of the whole screen differ.
int differing(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 8) {
    area = area.getIntersection(a.getBounds()).getIntersection(b.getBounds());
    int off = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x) off += !near(pixel(a, x, y), pixel(b, x, y), tolerance);
    return off;
}

// The same for the whole screen except `except`.
int differingOutside(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> except) {
    int off = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (!except.contains(x, y)) off += !near(pixel(a, x, y), pixel(b, x, y), 8);
    return off;
}

// The delay field, whose keyboard focus follows clicks on the view (a click on the product name
// or "App QR" lands on the view) and the window's focus, not the panels: left out where the
// editor's pixels are compared over time.
const juce::Rectangle<int> kDelayField = juce::Rectangle<int>(315, 246, 58, 24).expanded(1);

// The pixels in which `shot` (a screenshot of the whole screen) differs from `editor` (the
// editor's pixels, its top left at `origin` on the screen), the delay field left out.
int differingFromEditor(const juce::Image& shot, juce::Point<int> origin, const juce::Image& editor) {
    int off = 0;
    for (int y = 0; y < editor.getHeight(); ++y)
        for (int x = 0; x < editor.getWidth(); ++x)
            if (!kDelayField.contains(x, y)) off += !near(pixel(shot, origin.x + x, origin.y + y), pixel(editor, x, y), 8);
    return off;
}

// The bounds of the editor's pixels (delay field left out) that differ between two of its images.
juce::Rectangle<int> changedArea(const juce::Image& a, const juce::Image& b) {
    juce::Rectangle<int> changed;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (!kDelayField.contains(x, y) && !near(pixel(a, x, y), pixel(b, x, y), 8))
                changed = changed.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : changed.getUnion({x, y, 1, 1});
    return changed;
}

// A part of the editor repainted after a window over it went may anti-alias a stroke a shade
// differently from the whole editor painted at once (a chevron's few pixels); a panel left
// behind differs in thousands.
constexpr int kRepaintShade = 24;

class PanelsOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        loaded = ov::host::load(hostgui::bundle(), 48000, 512);
        ASSERT_NE(loaded.instance, nullptr) << loaded.error;
        ov::host::prepare(*loaded.instance, 48000, 512, false);
        std::remove(Preferences().filePath().c_str());
    }
    void TearDown() override {
        window.reset();
        if (loaded.instance != nullptr) loaded.instance->releaseResources();
    }

    void open(bool japanese) {
        window.reset();
        ov::host::pumpFor(100);
        Preferences prefs;
        ASSERT_TRUE(prefs.setValue("CompactEditor", PrefValue::boolean(false)));
        ASSERT_TRUE(prefs.setValue("DisplayLanguage", PrefValue::string(japanese ? "ja" : "en")));
        // A check that found nothing newer a moment ago: the editor makes no request.
        PrefDictionary record{{"installed", PrefValue::integer(27)},
                              {"time", PrefValue::real(ov::updates::referenceNow())},
                              {"ok", PrefValue::boolean(true)}};
        ASSERT_TRUE(prefs.setValue(ov::updates::kRecord, PrefValue::dictionary(record)));
        window = std::make_unique<ov::host::EditorWindow>(*loaded.instance, "Tidewell panels test");
        ASSERT_NE(window->editor(), nullptr);
        ov::host::pumpUntil([&] { return window->isShowing() && window->editor()->getWidth() > 0; }, 5000);
        ov::host::pumpFor(400);
    }

    // The host's window, moved, unmapped or mapped by the X server as a window manager or the
    // user does it; waits until the host has seen its editor arrive.
    bool windowCommand(const char* command, std::optional<juce::Point<int>> to = std::nullopt) {
        const auto id = juce::String(juce::pointer_sized_uint(window->getWindowHandle()));
        juce::StringArray args{"xdotool", command, id};
        if (to) args.addArray({juce::String(to->x), juce::String(to->y)});
        if (!run(args)) return false;
        const bool there =
            !to || ov::host::pumpUntil([&] { return window->editorScreenBounds().getPosition() == *to; }, 5000);
        ov::host::pumpFor(400);
        return there;
    }

    juce::Point<int> at(int x, int y) const { return window->editorScreenBounds().getPosition() + juce::Point<int>(x, y); }

    juce::Image grab(const std::string& name) { return shoot(window->editorScreenBounds(), name); }

    // The whole screen.
    juce::Image screen(const std::string& name) { return shoot(kScreen, name); }

    juce::Image shoot(juce::Rectangle<int> area, const std::string& name) {
        hover({1270, 1015});
        ov::host::pumpFor(100);
        const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name + ".png";
        std::string error;
        EXPECT_TRUE(ov::host::screenshot(area, path, error)) << error;
        if (const char* keep = std::getenv("TIDEWELL_EDITOR_SCREENSHOTS"); keep != nullptr && *keep != '\0')
            juce::File(path).copyFileTo(juce::File(juce::String(keep)).getChildFile(name + ".png"));
        lastPath = path;
        return juce::ImageFileFormat::loadFrom(juce::File(path));
    }

    void compareWithReference(const juce::Image& image, const std::string& name) {
        const juce::File reference = juce::File(TIDEWELL_PANEL_REFERENCES).getChildFile(name + ".png");
        if (const char* update = std::getenv("TIDEWELL_UPDATE_REFERENCES"); update != nullptr && *update == '1') {
            reference.getParentDirectory().createDirectory();
            reference.deleteFile();
            juce::FileOutputStream out(reference);
            ASSERT_TRUE(out.openedOk());
            juce::PNGImageFormat().writeImageToStream(image, out);
            return;
        }
        const juce::Image want = juce::ImageFileFormat::loadFrom(reference);
        ASSERT_TRUE(want.isValid()) << "no reference " << reference.getFullPathName();
        ASSERT_EQ(want.getBounds(), image.getBounds()) << name;
        int off = 0;
        for (int y = 0; y < want.getHeight(); ++y)
            for (int x = 0; x < want.getWidth(); ++x) off += !near(pixel(want, x, y), pixel(image, x, y), 8);
        EXPECT_LE(off, want.getWidth() * want.getHeight() / 200) << name << ": " << off << " pixels differ";
    }

    bool click(juce::Point<int> p) {
        if (!hover(p)) return false;
        juce::ChildProcess child;
        if (!child.start(juce::StringArray{"xdotool", "click", "1"})) return false;
        const bool ok = ov::host::pumpUntil([&] { return !child.isRunning(); }, 10000);
        ov::host::pumpFor(400);
        return ok;
    }

    // The QR code on the screen: exactly the module table at one pixel per point, and readable.
    void expectCodeOnScreen(const juce::Image& shot) {
        const auto code = whiteBounds(shot);
        ASSERT_EQ(code.getWidth(), 205) << "the code's light modules span the whole image, quiet zone included";
        ASSERT_EQ(code.getHeight(), 205);
        const auto grey = ov::appqr::greyPixelsAt(1);
        int wrong = 0;
        for (int y = 0; y < 205; ++y)
            for (int x = 0; x < 205; ++x) {
                const auto c = pixel(shot, code.getX() + x, code.getY() + y);
                const uint8_t want = grey[size_t(y) * 205 + size_t(x)];
                wrong += !(c.getRed() == want && c.getGreen() == want && c.getBlue() == want);
            }
        EXPECT_EQ(wrong, 0) << "modules drawn other than the table says";
        // Just outside the code lies the panel's fill: no margin was added round the table's.
        EXPECT_TRUE(near(pixel(shot, code.getX() - 2, code.getCentreY()), kPopoverFill));
        EXPECT_EQ(testing_support::zbarDecode(lastPath), ov::appqr::url) << "zbarimg on the screenshot";
    }

    ov::host::Loaded loaded;
    std::unique_ptr<ov::host::EditorWindow> window;
    std::string lastPath;
};

// Product name and "App QR" clicked, in both languages: each opens its panel below itself,
// the other closes, a second click on the product name closes the About panel, and "Close"
// closes the App Store panel.
TEST_F(PanelsOnScreen, ClickingTheProductNameAndAppQROpensTheirPanels) {
    const juce::Rectangle<int> productName(32, 17, 144, 28), storeButton(177, 16, 81, 29);
    for (bool japanese : {false, true}) {
        const std::string language = japanese ? "japanese" : "english";
        SCOPED_TRACE(language);
        open(japanese);
        const juce::Image closed = grab("panels-closed-" + language);
        EXPECT_TRUE(whiteBounds(closed).isEmpty());

        ASSERT_TRUE(click(at(productName.getCentreX(), productName.getCentreY())));
        const juce::Image about = grab("about-" + language);
        // The bubble hangs from the name's bottom edge: its fill lies just under the arrow's tip,
        // with the editor's background beside the arrow.
        EXPECT_TRUE(near(pixel(about, productName.getCentreX(), productName.getBottom() + 8), kPopoverFill));
        EXPECT_TRUE(near(pixel(about, productName.getCentreX() - 9, productName.getBottom() + 2), kBackground));
        EXPECT_TRUE(whiteBounds(about).isEmpty()) << "no QR code in the About panel";
        compareWithReference(about, "about-" + language);

        ASSERT_TRUE(click(at(productName.getCentreX(), productName.getCentreY()))); // toggles
        EXPECT_TRUE(near(pixel(grab("about-toggled-" + language), productName.getCentreX(), productName.getBottom() + 8),
                         pixel(closed, productName.getCentreX(), productName.getBottom() + 8)));

        ASSERT_TRUE(click(at(productName.getCentreX(), productName.getCentreY())));
        ASSERT_TRUE(click(at(storeButton.getCentreX(), storeButton.getCentreY()))); // About closes, the QR opens
        const juce::Image store = grab("store-" + language);
        EXPECT_TRUE(near(pixel(store, storeButton.getCentreX(), storeButton.getBottom() + 8), kPopoverFill));
        // Where only the About panel lay (left of the App Store panel), the editor shows again.
        EXPECT_TRUE(near(pixel(store, 40, 200), pixel(closed, 40, 200), 8)) << "the About panel closed";
        expectCodeOnScreen(store);
        compareWithReference(store, "store-" + language);

        // "Close" sits centred 8 points under the code.
        const auto code = whiteBounds(store);
        ASSERT_TRUE(click(at(code.getCentreX(), code.getBottom() + 8 + 14)));
        EXPECT_TRUE(whiteBounds(grab("store-closed-" + language)).isEmpty()) << "the App Store panel stayed open";
        // The panel went with its button's release: the very next click is a click of its own.
        ASSERT_TRUE(click(at(productName.getCentreX(), productName.getCentreY())));
        EXPECT_TRUE(near(pixel(grab("about-after-close-" + language), productName.getCentreX(), productName.getBottom() + 8),
                         kPopoverFill))
            << "the first click after Close was lost";
    }
}

// The About panel of the shipped bundle reads the version and build written into its
// Info.plist: the line differs from the one of a bundle without them.
TEST_F(PanelsOnScreen, TheAboutPanelReadsTheShippedBundle) {
    open(false);
    const juce::Rectangle<int> productName(32, 17, 144, 28);
    ASSERT_TRUE(click(at(productName.getCentreX(), productName.getCentreY())));
    const juce::Image withKeys = grab("about-bundle");
    window.reset();
    loaded.instance.reset();

    // A copy of the bundle without Info.plist.
    const juce::File copy = juce::File(juce::String(std::getenv("XDG_RUNTIME_DIR"))).getChildFile("bare/Tidewell.vst3");
    const char* other = std::getenv("TIDEWELL_VST3");
    ASSERT_TRUE(juce::File(juce::String(other != nullptr && *other != '\0' ? other : TIDEWELL_BUILT_VST3)).copyDirectoryTo(copy));
    ASSERT_TRUE(copy.getChildFile("Contents/Info.plist").deleteFile());
    loaded = ov::host::load(copy.getFullPathName().toStdString(), 48000, 512);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    ov::host::prepare(*loaded.instance, 48000, 512, false);
    open(false);
    ASSERT_TRUE(click(at(productName.getCentreX(), productName.getCentreY())));
    const juce::Image withoutKeys = grab("about-bare");
    compareWithReference(withoutKeys, "about-bundle-without-info-plist");
    // The version line (the panel's second line) differs; the title above it does not.
    int lineDiff = 0, titleDiff = 0;
    for (int y = 0; y < withKeys.getHeight(); ++y)
        for (int x = 0; x < withKeys.getWidth(); ++x) {
            const bool differs = !near(pixel(withKeys, x, y), pixel(withoutKeys, x, y), 8);
            if (y >= 86 && y < 106) lineDiff += differs;
            if (y < 84) titleDiff += differs;
        }
    EXPECT_GT(lineDiff, 20);
    EXPECT_EQ(titleDiff, 0);
}

// A panel belongs to its editor's window. Opened with a real click, it goes wherever the X
// server moves the host's window, lies under another program's window raised over it, hides
// with its editor and comes back with it; nothing of it is drawn outside the editor (it left a
// dark block beside the editor's left edge) or above its anchor's bottom edge. Closed at its new
// place with a real click, it leaves the editor as it was; opened again, escape closes it.
TEST_F(PanelsOnScreen, APanelGoesWithItsEditorsWindowAndDrawsNowhereElse) {
    const juce::Rectangle<int> productName(32, 17, 144, 28), storeButton(177, 16, 81, 29);
    struct Case {
        const char* name;
        juce::Rectangle<int> anchor;
    } cases[] = {{"about", productName}, {"store", storeButton}};
    const juce::Image empty = screen("screen-empty"); // the bare root window
    const juce::Colour kCover = rgb(200, 40, 160);
    const juce::File coverImage = juce::File(juce::String(std::getenv("XDG_RUNTIME_DIR"))).getChildFile("cover.png");
    {
        juce::Image cover(juce::Image::RGB, 200, 150, false);
        cover.clear(cover.getBounds(), kCover);
        juce::FileOutputStream out(coverImage);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat().writeImageToStream(cover, out);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("moving-") + c.name;
        const juce::Point<int> anchorCentre = c.anchor.getCentre();
        open(false);
        ASSERT_TRUE(windowCommand("windowmove", juce::Point<int>(300, 200)));
        auto editor = window->editorScreenBounds();
        const juce::Image closed = screen(name + "-closed");
        ASSERT_EQ(differingOutside(closed, empty, editor), 0) << "the host's window shows its editor only";
        const juce::Image closedEditor = closed.getClippedImage(editor).createCopy();

        ASSERT_TRUE(click(at(anchorCentre.x, anchorCentre.y)));
        const juce::Image shown = screen(name + "-open");
        EXPECT_TRUE(near(pixel(shown, editor.getX() + anchorCentre.x, editor.getY() + c.anchor.getBottom() + 8),
                         kPopoverFill))
            << "the panel opened below its anchor";
        EXPECT_EQ(differing(shown, empty, {editor.getX() - 40, editor.getY(), 40, editor.getHeight()}), 0)
            << "drawn in the 40 pixels left of the editor";
        EXPECT_EQ(differingOutside(shown, empty, editor), 0) << "drawn outside the editor";
        const juce::Image inEditor = shown.getClippedImage(editor).createCopy();
        const auto panel = changedArea(inEditor, closedEditor);
        EXPECT_GE(panel.getY(), c.anchor.getBottom()) << "drawn above the anchor's bottom edge";
        EXPECT_GT(panel.getHeight(), 150);

        // The X server moves the host's window: the panel is where it was in the editor, and
        // nothing is left at the old place.
        ASSERT_TRUE(windowCommand("windowmove", juce::Point<int>(560, 380)));
        editor = window->editorScreenBounds();
        const juce::Image moved = screen(name + "-moved");
        EXPECT_EQ(differingFromEditor(moved, editor.getPosition(), inEditor), 0) << "the panel did not move with its editor";
        EXPECT_EQ(differingOutside(moved, empty, editor), 0) << "something stayed behind or is drawn outside the editor";

        // Another program's window over the panel's left part and the screen left of the editor:
        // the panel lies under it, and shows again when it goes.
        const juce::Rectangle<int> cover(editor.getX() - 50, editor.getY() + 80, 200, 150);
        juce::ChildProcess other;
        ASSERT_TRUE(other.start(juce::StringArray{"display", "-geometry",
                                                  "+" + juce::String(cover.getX()) + "+" + juce::String(cover.getY()),
                                                  "-borderwidth", "0", "-title", "cover", coverImage.getFullPathName()},
                                0));
        juce::Image covered;
        ASSERT_TRUE(ov::host::pumpUntil(
            [&] {
                covered = screen(name + "-covered");
                return pixel(covered, cover.getCentreX(), cover.getCentreY()) == kCover;
            },
            15000))
            << "the other window did not appear";
        int notCover = 0, elsewhere = 0;
        for (int y = 0; y < covered.getHeight(); ++y)
            for (int x = 0; x < covered.getWidth(); ++x) {
                if (cover.contains(x, y))
                    notCover += pixel(covered, x, y) != kCover;
                else if (!kDelayField.translated(editor.getX(), editor.getY()).contains(x, y))
                    elsewhere += !near(pixel(covered, x, y), pixel(moved, x, y), 8);
            }
        EXPECT_EQ(notCover, 0) << "the panel is drawn over the other program's window";
        EXPECT_EQ(elsewhere, 0) << "beside the other window, the screen changed";
        other.kill();
        juce::Image uncovered;
        ov::host::pumpUntil(
            [&] {
                uncovered = screen(name + "-uncovered");
                return differingFromEditor(uncovered, editor.getPosition(), inEditor) <= kRepaintShade;
            },
            15000);
        EXPECT_LE(differingFromEditor(uncovered, editor.getPosition(), inEditor), kRepaintShade) << "the panel did not show again";
        EXPECT_EQ(differingOutside(uncovered, empty, editor), 0);

        // Hidden with its window, and back with it.
        ASSERT_TRUE(windowCommand("windowunmap"));
        EXPECT_EQ(differingOutside(screen(name + "-hidden"), empty, {}), 0) << "something stayed on the screen";
        ASSERT_TRUE(windowCommand("windowmap"));
        const juce::Image back = screen(name + "-mapped");
        EXPECT_LE(differingFromEditor(back, editor.getPosition(), inEditor), kRepaintShade)
            << "the panel did not come back with its window";
        EXPECT_EQ(differingOutside(back, empty, editor), 0);

        // Closed at its new place with a real click: the About panel by its anchor, the App Store
        // panel by "Close" (8 points under its code).
        if (c.anchor == productName) {
            ASSERT_TRUE(click(at(anchorCentre.x, anchorCentre.y)));
        } else {
            const auto code = whiteBounds(back);
            ASSERT_FALSE(code.isEmpty());
            ASSERT_TRUE(click({code.getCentreX(), code.getBottom() + 8 + 14}));
        }
        const juce::Image gone = screen(name + "-gone");
        EXPECT_LE(differingFromEditor(gone, editor.getPosition(), closedEditor), kRepaintShade) << "the panel did not close";
        EXPECT_EQ(differingOutside(gone, empty, editor), 0);

        // The open panel has the keyboard: a real escape closes it.
        ASSERT_TRUE(click(at(anchorCentre.x, anchorCentre.y)));
        EXPECT_GT(differingFromEditor(screen(name + "-again"), editor.getPosition(), closedEditor), 1000) << "not opened again";
        ASSERT_TRUE(run({"xdotool", "key", "Escape"}));
        ov::host::pumpFor(400);
        EXPECT_LE(differingFromEditor(screen(name + "-escaped"), editor.getPosition(), closedEditor), kRepaintShade)
            << "escape did not close the panel";
    }
}

} // namespace
