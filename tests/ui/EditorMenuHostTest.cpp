// The real binary's quality menus and displays in a host window on an X server (Xvfb, started by
// tests/plugin/EditorTest.sh with private configuration and runtime folders): a quality menu
// opened with a real pointer click, an item picked with real pointer events and the button's
// title changing; the full and compact layouts in both languages, live and dry, and an open
// menu, compared with reference images (tests/ui/host-references) and checked pixel by pixel
// where the display fixes a colour.
//
// TIDEWELL_EDITOR_SCREENSHOTS=DIR copies every screenshot there; TIDEWELL_UPDATE_REFERENCES=1
// writes the references instead of comparing (look at each before committing it).

#include "platform/Preferences.h"
#include "support/HostGui.h"
#include "tools/host/EditorWindow.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using ov::platform::PrefValue;
using ov::platform::Preferences;

using hostgui::bundle;

using hostgui::near;
using hostgui::pixel;
using hostgui::rgb;
const juce::Colour kFieldFill = rgb(21, 31, 41);      // the menus' background
const juce::Colour kSecondary = rgb(170, 182, 192);
const juce::Colour kViolet = rgb(187, 154, 244);
const juce::Colour kDisabledText = rgb(135, 150, 165);
const juce::Colour kPrimary = rgb(236, 242, 245);

// Whether some pixel of `area` has exactly `colour` (the solid core of a text drawn in it).
bool shows(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour) {
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near(pixel(image, x, y), colour, 1)) return true;
    return false;
}

// Moves the X pointer to `point` while the message loop runs. (Not xdotool's --sync, which waits
// for ever when the pointer is already there.) The server handles the requests of later xdotool
// runs after this one's.
bool hover(juce::Point<int> point) {
    juce::ChildProcess child;
    if (!child.start(juce::StringArray{"xdotool", "mousemove", juce::String(point.x), juce::String(point.y)}))
        return false;
    const bool done = ov::host::pumpUntil([&] { return !child.isRunning(); }, 10000);
    ov::host::pumpFor(30); // the motion reaches the plug-in's window
    return done;
}

// A menu window as the screen shows it: its box, found from a point inside it (on its
// background, left of the items' texts) by that background colour, and the rows of its items
// (bands of other pixels at least 5 pixels high; a separator is thinner).
struct MenuOnScreen {
    juce::Rectangle<int> box;
    std::vector<juce::Range<int>> rows; // y ranges, in the image

    static std::optional<MenuOnScreen> find(const juce::Image& image, juce::Point<int> inside, juce::Colour background) {
        if (!image.getBounds().contains(inside) || !near(pixel(image, inside.x, inside.y), background)) return std::nullopt;
        auto run = [&](int x, int y, int dx, int dy) {
            while (image.getBounds().contains(juce::Point<int>(x + dx, y + dy)) && near(pixel(image, x + dx, y + dy), background)) {
                x += dx;
                y += dy;
            }
            return juce::Point<int>(x, y);
        };
        // Along the left margin (left of the tick column) the background runs unbroken.
        const int left = run(inside.x, inside.y, -1, 0).x;
        const int margin = left + 2;
        const int top = run(margin, inside.y, 0, -1).y;
        const int bottom = run(margin, inside.y, 0, 1).y;
        const int right = run(left, top + 1, 1, 0).x;
        MenuOnScreen m;
        m.box = juce::Rectangle<int>::leftTopRightBottom(left, top, right + 1, bottom + 1);
        int start = -1;
        for (int y = top; y <= bottom + 1; ++y) {
            bool ink = false;
            for (int x = left + 4; x < right - 4 && !ink; ++x)
                ink = y <= bottom && !near(pixel(image, x, y), background, 24);
            if (ink && start < 0) start = y;
            if (!ink && start >= 0) {
                if (y - start >= 5) m.rows.push_back({start, y});
                start = -1;
            }
        }
        return m;
    }
};

class EditorMenus : public ::testing::Test {
protected:
    void SetUp() override {
        loaded = ov::host::load(bundle(), 48000, 512);
        ASSERT_NE(loaded.instance, nullptr) << loaded.error;
        ov::host::prepare(*loaded.instance, 48000, 512, false);
        std::remove(Preferences().filePath().c_str());
    }
    void TearDown() override {
        window.reset();
        if (loaded.instance != nullptr) loaded.instance->releaseResources();
    }

    void open(bool compact, bool japanese) {
        window.reset();
        ov::host::pumpFor(100);
        Preferences prefs;
        ASSERT_TRUE(prefs.setValue("CompactEditor", PrefValue::boolean(compact)));
        ASSERT_TRUE(prefs.setValue("DisplayLanguage", PrefValue::string(japanese ? "ja" : "en")));
        window = std::make_unique<ov::host::EditorWindow>(*loaded.instance, "Tidewell menu test");
        ASSERT_NE(window->editor(), nullptr);
        ov::host::pumpUntil([&] { return window->isShowing() && window->editor()->getWidth() > 0; }, 5000);
        ov::host::pumpFor(400); // mapped, painted, and a few display updates
    }

    juce::Point<int> at(int x, int y) const { return window->editorScreenBounds().getPosition() + juce::Point<int>(x, y); }

    // The screen over the editor and room for menus to its right and below. The pointer goes to
    // the screen's far corner first, so that no tool tip or highlight depends on timing.
    juce::Image grab(const std::string& name, int width = 0, int height = 0) {
        hover({1270, 1015});
        const auto editor = window->editorScreenBounds();
        const juce::Rectangle<int> area(editor.getX(), editor.getY(), width > 0 ? width : editor.getWidth(),
                                        height > 0 ? height : editor.getHeight());
        const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name + ".png";
        std::string error;
        EXPECT_TRUE(ov::host::screenshot(area, path, error)) << error;
        if (const char* keep = std::getenv("TIDEWELL_EDITOR_SCREENSHOTS"); keep != nullptr && *keep != '\0')
            juce::File(path).copyFileTo(juce::File(juce::String(keep)).getChildFile(name + ".png"));
        return juce::ImageFileFormat::loadFrom(juce::File(path));
    }

    static juce::File referenceFile(const std::string& name) {
        return juce::File(TIDEWELL_HOST_REFERENCES).getChildFile(name + ".png");
    }
    static bool updating() {
        const char* update = std::getenv("TIDEWELL_UPDATE_REFERENCES");
        return update != nullptr && *update == '1';
    }
    // Pixels off by more than 8 in a channel; -1 when the sizes differ.
    static int differing(const juce::Image& a, const juce::Image& b) {
        if (a.getBounds() != b.getBounds()) return -1;
        int off = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x) off += !near(pixel(a, x, y), pixel(b, x, y), 8);
        return off;
    }

    // The screen as `grab` takes it, once it shows the reference of that name: the same size and
    // at most 1 pixel in 200 off by more than 8 in a channel (the X server's own pixels; text is
    // drawn by the plug-in's embedded typeface, so a reference holds on every machine). The
    // screen is taken again until it does, for up to 5 s (the plug-in repaints on its own
    // thread's time). With TIDEWELL_UPDATE_REFERENCES=1 the reference is written instead.
    juce::Image settled(const std::string& name, int width = 0, int height = 0) {
        const juce::File reference = referenceFile(name);
        if (updating()) {
            ov::host::pumpFor(800);
            const juce::Image image = grab(name, width, height);
            reference.getParentDirectory().createDirectory();
            reference.deleteFile();
            juce::FileOutputStream out(reference);
            EXPECT_TRUE(out.openedOk());
            juce::PNGImageFormat().writeImageToStream(image, out);
            return image;
        }
        const juce::Image want = juce::ImageFileFormat::loadFrom(reference);
        EXPECT_TRUE(want.isValid()) << "no reference " << reference.getFullPathName();
        const int limit = want.getWidth() * want.getHeight() / 200;
        const double end = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        for (;;) {
            const juce::Image image = grab(name, width, height);
            const int off = want.isValid() ? differing(want, image) : -1;
            if (off >= 0 && off <= limit) return image;
            if (juce::Time::getMillisecondCounterHiRes() > end) {
                grab(name + "-surroundings", 700, 560); // for whoever reads the failure
                ADD_FAILURE() << name << ": " << (off < 0 ? std::string("other size") : std::to_string(off) + " pixels differ");
                return image;
            }
            ov::host::pumpFor(200);
        }
    }

    // A real left click at `p`: the pointer moves there, then the button goes down and up.
    bool click(juce::Point<int> p) {
        if (!hover(p)) return false;
        juce::ChildProcess child;
        if (!child.start(juce::StringArray{"xdotool", "click", "1"})) return false;
        const bool ok = ov::host::pumpUntil([&] { return !child.isRunning(); }, 10000);
        EXPECT_TRUE(ok) << "xdotool did not finish";
        return ok;
    }

    ov::host::Loaded loaded;
    std::unique_ptr<ov::host::EditorWindow> window;
};

// Open the DAW codec menu with a click, move to "MP3", pick "320 kbps" in its submenu: the
// codec button reads "MP3" and the bitrate button "320 kbps".
TEST_F(EditorMenus, AMenuChoiceWithRealPointerEventsChangesTheButtons) {
    open(false, false);
    const juce::Rectangle<int> codec(112, 157, 114, 30), bitrate(234, 157, 170, 30);
    const juce::Image before = settled("full-live-english");

    ASSERT_TRUE(click(at(codec.getCentreX(), codec.getCentreY())));
    ov::host::pumpFor(500);
    const juce::Image opened = settled("full-codec-menu-open", 700, 560);
    // The menu hangs 2 points under the button's lower left corner.
    auto menu = MenuOnScreen::find(opened, {codec.getX() + 6, codec.getBottom() + 12}, kFieldFill);
    ASSERT_TRUE(menu) << "no menu under the codec button";
    EXPECT_NEAR(menu->box.getX(), codec.getX(), 2);
    EXPECT_NEAR(menu->box.getY(), codec.getBottom() + 2, 2);
    ASSERT_EQ(menu->rows.size(), 12u) << "Linear PCM, MP3, AAC-LC, Opus, HE-AAC, HE-AAC v2, AAC-LD, AAC-ELD, IMA4, "
                                         "G.711 μ-law, G.711 A-law, iLBC";

    // Rest on "MP3" until its submenu opens to the right, then click its first item.
    const int mp3 = menu->rows[1].getStart() + menu->rows[1].getLength() / 2;
    ASSERT_TRUE(hover(at(menu->box.getX() + 30, mp3)));
    ov::host::pumpFor(200);
    ASSERT_TRUE(hover(at(menu->box.getX() + 40, mp3)));
    ov::host::pumpFor(600);
    const juce::Image withSubmenu = grab("menu-submenu", 700, 560);
    auto sub = MenuOnScreen::find(withSubmenu, {menu->box.getRight() + 8, mp3}, kFieldFill);
    ASSERT_TRUE(sub) << "the MP3 submenu did not open";
    ASSERT_EQ(sub->rows.size(), 10u) << "320 to 64 kbps";
    const int first = sub->rows[0].getStart() + sub->rows[0].getLength() / 2;
    ASSERT_TRUE(hover(at(sub->box.getX() + 20, first)));
    ov::host::pumpFor(150);
    ASSERT_TRUE(click(at(sub->box.getX() + 24, first)));
    ov::host::pumpFor(600); // the choice, then the next display update

    const juce::Image after = settled("full-live-mp3-english");
    EXPECT_FALSE(MenuOnScreen::find(after, {codec.getX() + 6, codec.getBottom() + 12}, kFieldFill).has_value()) << "the menu stayed open";
    int changed = 0;
    for (auto area : {codec, bitrate})
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x) changed += !near(pixel(before, x, y), pixel(after, x, y));
    EXPECT_GT(changed, 50) << "the buttons' titles did not change";
}

// The screen over the editor and room for its menus, as it is: the pointer stays where it is.
juce::Image screen(ov::host::EditorWindow& window, const std::string& name) {
    const auto editor = window.editorScreenBounds();
    const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name + ".png";
    std::string error;
    EXPECT_TRUE(ov::host::screenshot({editor.getX(), editor.getY(), 700, 560}, path, error)) << error;
    if (const char* keep = std::getenv("TIDEWELL_EDITOR_SCREENSHOTS"); keep != nullptr && *keep != '\0')
        juce::File(path).copyFileTo(juce::File(juce::String(keep)).getChildFile(name + ".png"));
    return juce::ImageFileFormat::loadFrom(juce::File(path));
}

// The box around every pixel that differs between two screens.
juce::Rectangle<int> changedBox(const juce::Image& a, const juce::Image& b) {
    juce::Rectangle<int> box;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (!near(pixel(a, x, y), pixel(b, x, y), 8))
                box = box.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : box.getUnion({x, y, 1, 1});
    return box;
}

// A tool tip shown over the codec button goes when a click opens the codec menu, and does not
// come back while the menu is open with the pointer resting on the button; the menu takes the
// keyboard while it is open, the host has it again afterwards.
TEST_F(EditorMenus, AToolTipGoesWhenAMenuOpensAndTheMenuTakesTheKeysWhileOpen) {
    open(false, false);
    // JUCE shows tips only once its process has been active: a click on an empty area first.
    ASSERT_TRUE(click(at(100, 300)));
    const juce::Rectangle<int> codec(112, 157, 114, 30);
    ASSERT_TRUE(hover(at(codec.getRight() - 10, codec.getCentreY())));
    const juce::Image before = screen(*window, "tip-before");
    ov::host::pumpFor(1500); // the tip appears after 0.7 s
    const juce::Image withTip = screen(*window, "tip-shown");
    const auto tip = changedBox(before, withTip);
    ASSERT_FALSE(tip.isEmpty()) << "no tool tip appeared over the codec button";
    ASSERT_GT(tip.getWidth(), 40);
    ASSERT_TRUE(tip.getX() > codec.getX() && tip.getY() > codec.getY()) << tip.toString();

    juce::ChildProcess click;
    ASSERT_TRUE(click.start(juce::StringArray{"xdotool", "click", "1"}));
    ASSERT_TRUE(ov::host::pumpUntil([&] { return !click.isRunning(); }, 10000));
    ov::host::pumpFor(300);
    // The menu is open and the tip is gone, and after well over the tip's delay it is still gone.
    const juce::Image want = juce::ImageFileFormat::loadFrom(referenceFile("full-codec-menu-open"));
    ASSERT_TRUE(want.isValid());
    for (const char* when : {"tip-menu-opened", "tip-menu-open-later"}) {
        SCOPED_TRACE(when);
        const juce::Image opened = screen(*window, when);
        EXPECT_TRUE(MenuOnScreen::find(opened, {codec.getX() + 6, codec.getBottom() + 12}, kFieldFill).has_value()) << "no menu";
        // Where the tip was: what the open menu shows with the pointer away (the reference).
        int off = 0;
        for (int y = tip.getY(); y < tip.getBottom(); ++y)
            for (int x = tip.getX(); x < tip.getRight(); ++x) off += !near(pixel(want, x, y), pixel(opened, x, y), 8);
        EXPECT_LE(off, tip.getWidth() * tip.getHeight() / 100) << off << " pixels of the tip's box " << tip.toString();
        ov::host::pumpFor(1500);
    }
    // The open menu takes Escape (it closes; the host never sees the key); once it is closed,
    // the keys are the host's again.
    auto key = [&](const char* name) {
        juce::ChildProcess k;
        return k.start(juce::StringArray{"xdotool", "key", name}) && ov::host::pumpUntil([&] { return !k.isRunning(); }, 10000);
    };
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(ov::host::pumpUntil([&] {
        return !MenuOnScreen::find(screen(*window, "tip-menu-escaped"), {codec.getX() + 6, codec.getBottom() + 12}, kFieldFill);
    }, 3000)) << "Escape did not close the menu";
    ov::host::pumpFor(300);
    auto hostGot = [&](int code) {
        return std::any_of(window->hostKeys().begin(), window->hostKeys().end(), [&](const juce::KeyPress& k) { return k.getKeyCode() == code; });
    };
    EXPECT_FALSE(hostGot(juce::KeyPress::escapeKey));
    ASSERT_TRUE(key("space"));
    EXPECT_TRUE(ov::host::pumpUntil([&] { return hostGot(juce::KeyPress::spaceKey); }, 3000)) << "the host did not get the Space";
}

// The language pop-up opens on the button's release, after the press gave the keys back to
// the host: while it is open it takes them (Down, Down, Return chooses "日本語"), and the host
// sees none of them.
TEST_F(EditorMenus, TheLanguagePopUpTakesTheKeysWhileOpen) {
    open(false, false);
    ASSERT_TRUE(click(at(330, 385)));
    ov::host::pumpFor(400); // open, and a display update since
    for (const char* k : {"Down", "Down", "Return"}) {
        juce::ChildProcess key;
        ASSERT_TRUE(key.start(juce::StringArray{"xdotool", "key", k}));
        ASSERT_TRUE(ov::host::pumpUntil([&] { return !key.isRunning(); }, 10000));
        ov::host::pumpFor(150);
    }
    EXPECT_TRUE(ov::host::pumpUntil([] {
        Preferences prefs;
        prefs.synchronize();
        const auto v = prefs.copyValue("DisplayLanguage");
        return v && v->asString() != nullptr && *v->asString() == "ja";
    }, 3000)) << "the keys did not reach the open pop-up";
    EXPECT_TRUE(window->hostKeys().empty()) << window->hostKeys().size() << " keys reached the host";
}

// Both layouts in both languages, live and with bounce protection on (switched by a click on
// its check box, or in the compact layout from the edit-target button's menu); the captions the
// display colours are checked pixel by pixel.
TEST_F(EditorMenus, LayoutsLanguagesLiveAndDry) {
    for (bool japanese : {false, true}) {
        const std::string language = japanese ? "japanese" : "english";
        SCOPED_TRACE(language);

        open(false, japanese);
        juce::Image live = settled("full-live-" + language);
        const juce::Rectangle<int> scopeLabel(20, 139, 90, 16), dawLabel(68, 163, 42, 18), guardNote(42, 338, 365, 20),
            status(20, 425, 289, 20);
        EXPECT_TRUE(shows(live, scopeLabel, kSecondary)); // "Output"
        EXPECT_FALSE(shows(live, scopeLabel, kViolet));
        EXPECT_TRUE(shows(live, dawLabel, kPrimary));
        EXPECT_TRUE(shows(live, guardNote, kSecondary));
        EXPECT_FALSE(shows(live, guardNote, kViolet));
        EXPECT_TRUE(shows(live, status, kSecondary)); // waiting for a connection

        ASSERT_TRUE(click(at(28, 324))); // the bounce-protection check box
        ov::host::pumpFor(400);
        juce::Image dry = settled("full-dry-" + language);
        EXPECT_TRUE(shows(dry, scopeLabel, kViolet)); // "Protected"
        EXPECT_TRUE(shows(dry, dawLabel, kDisabledText));
        EXPECT_FALSE(shows(dry, dawLabel, kPrimary));
        EXPECT_TRUE(shows(dry, guardNote, kViolet));
        ASSERT_TRUE(click(at(28, 324)));
        ov::host::pumpFor(300);

        open(true, japanese);
        settled("compact-live-" + language);
        // The edit-target button's menu ends with the protection toggle.
        const juce::Rectangle<int> scope(199, 4, 56, 28);
        ASSERT_TRUE(click(at(scope.getCentreX(), scope.getCentreY())));
        ov::host::pumpFor(500);
        const juce::Image targetMenu = settled("compact-target-menu-" + language, 520, 260);
        auto menu = MenuOnScreen::find(targetMenu, {scope.getX() + 6, scope.getBottom() + 10}, kFieldFill);
        ASSERT_TRUE(menu) << "no edit-target menu";
        ASSERT_EQ(menu->rows.size(), 4u) << "link, DAW only, iOS only, bounce protection";
        const int protect = menu->rows[3].getStart() + menu->rows[3].getLength() / 2;
        ASSERT_TRUE(hover(at(menu->box.getX() + 20, protect)));
        ov::host::pumpFor(150);
        ASSERT_TRUE(click(at(menu->box.getX() + 24, protect)));
        ov::host::pumpFor(500);
        const juce::Image compactDry = settled("compact-dry-" + language);
        EXPECT_FALSE(MenuOnScreen::find(compactDry, {scope.getX() + 6, scope.getBottom() + 10}, kFieldFill).has_value());
        // The edit-target button now reads "Safe" ("保護") in violet.
        EXPECT_TRUE(shows(compactDry, scope.reduced(4), kViolet));
        // Bounce protection back off for the next round, through the same menu.
        ASSERT_TRUE(click(at(scope.getCentreX(), scope.getCentreY())));
        ov::host::pumpFor(500);
        const juce::Image protectOnly = grab("compact-protect-menu-" + language, 520, 120);
        auto only = MenuOnScreen::find(protectOnly, {scope.getX() + 6, scope.getBottom() + 10}, kFieldFill);
        ASSERT_TRUE(only);
        ASSERT_EQ(only->rows.size(), 1u) << "protected: the toggle alone";
        const int y = only->rows[0].getStart() + only->rows[0].getLength() / 2;
        ASSERT_TRUE(hover(at(only->box.getX() + 20, y)));
        ov::host::pumpFor(150);
        ASSERT_TRUE(click(at(only->box.getX() + 24, y)));
        ov::host::pumpFor(400);
        EXPECT_FALSE(shows(grab("compact-live-again-" + language), scope.reduced(4), kViolet));
    }
}

// Typing into the delay field: the display update (ten times a second) leaves the text alone
// while the field is being edited; Return hands the value to the host parameter, clamped to 250,
// and the field then shows what was taken.
TEST_F(EditorMenus, TheDelayFieldIsNotOverwrittenWhileEdited) {
    open(false, false);
    auto* delay = ov::host::findParameter(*loaded.instance, "Normal output delay (ms)");
    ASSERT_NE(delay, nullptr);
    ASSERT_EQ(delay->getValue(), 0.0f);
    ASSERT_TRUE(click(at(344, 258)));
    ov::host::pumpFor(200);
    juce::ChildProcess typing;
    ASSERT_TRUE(typing.start(juce::StringArray{"xdotool", "type", "--delay", "40", "300"}));
    ASSERT_TRUE(ov::host::pumpUntil([&] { return !typing.isRunning(); }, 10000));
    ov::host::pumpFor(600); // six display updates
    settled("full-delay-editing-english");
    EXPECT_EQ(delay->getValue(), 0.0f) << "nothing is taken before the edit ends";

    juce::ChildProcess enter;
    ASSERT_TRUE(enter.start(juce::StringArray{"xdotool", "key", "Return"}));
    ASSERT_TRUE(ov::host::pumpUntil([&] { return !enter.isRunning(); }, 10000));
    ASSERT_TRUE(ov::host::pumpUntil([&] { return delay->getValue() == 1.0f; }, 3000)) << delay->getValue();
    ov::host::pumpFor(300);
    settled("full-delay-250-english");
}

// With the companion app there (the simulator, which chooses AAC-LC 256 for the iOS output),
// MP3 320 for the DAW output, and both outputs linked in the compact layout: the quality button
// reads "Mixed" and the codec menu marks MP3 and AAC-LC with the mixed dash, not a tick.
TEST_F(EditorMenus, MixedMarksWithTheAppConnected) {
    const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/companion.sock";
    juce::ChildProcess sim;
    ASSERT_TRUE(sim.start(juce::StringArray{TIDEWELL_COMPANION_SIM, "--socket", juce::String(socket), "--quality", "77:2",
                                            "--seconds", "60", "--wait", "60", "--quiet"},
                          0));
    const std::string address = "UNIX:" + socket;
    ::setenv("USBMUXD_SOCKET_ADDRESS", address.c_str(), 1);
    struct Restore {
        ~Restore() {
            const std::string none = "UNIX:" + std::string(std::getenv("XDG_RUNTIME_DIR")) + "/no-usbmuxd";
            ::setenv("USBMUXD_SOCKET_ADDRESS", none.c_str(), 1);
        }
    } restore;

    open(false, false);
    // The iOS row comes alive (its codec field enabled) once the app has announced quality
    // control and chosen its row.
    const juce::Rectangle<int> iosCodec(112, 195, 114, 30), codec(112, 157, 114, 30);
    bool up = false;
    for (int i = 0; i < 40 && !up; ++i) {
        ov::host::pumpFor(250);
        up = near(pixel(grab("mixed-wait"), iosCodec.getX() + 3, iosCodec.getCentreY()), kFieldFill);
    }
    ASSERT_TRUE(up) << "the app never appeared in the editor";

    // MP3 320 for the DAW output, from the full layout's codec menu.
    ASSERT_TRUE(click(at(codec.getCentreX(), codec.getCentreY())));
    ov::host::pumpFor(500);
    auto menu = MenuOnScreen::find(grab("mixed-codec-menu", 700, 560), {codec.getX() + 6, codec.getBottom() + 12}, kFieldFill);
    ASSERT_TRUE(menu && menu->rows.size() == 12u);
    const int mp3 = menu->rows[1].getStart() + menu->rows[1].getLength() / 2;
    ASSERT_TRUE(hover(at(menu->box.getX() + 30, mp3)));
    ov::host::pumpFor(200);
    ASSERT_TRUE(hover(at(menu->box.getX() + 40, mp3)));
    ov::host::pumpFor(600);
    auto sub = MenuOnScreen::find(grab("mixed-mp3-menu", 700, 560), {menu->box.getRight() + 8, mp3}, kFieldFill);
    ASSERT_TRUE(sub && sub->rows.size() == 10u);
    const int first = sub->rows[0].getStart() + sub->rows[0].getLength() / 2;
    ASSERT_TRUE(hover(at(sub->box.getX() + 20, first)));
    ov::host::pumpFor(150);
    ASSERT_TRUE(click(at(sub->box.getX() + 24, first)));
    ov::host::pumpFor(500);
    settled("full-daw-mp3-ios-aac-english");

    // Compact, then "DAW + iOS (Link)" from the edit-target menu.
    ASSERT_TRUE(click(at(18, 30))); // the disclosure toggle
    ov::host::pumpFor(500);
    const juce::Rectangle<int> scope(199, 4, 56, 28), compactCodec(259, 4, 149, 28);
    ASSERT_TRUE(click(at(scope.getCentreX(), scope.getCentreY())));
    ov::host::pumpFor(500);
    auto target = MenuOnScreen::find(grab("mixed-target", 520, 260), {scope.getX() + 6, scope.getBottom() + 10}, kFieldFill);
    ASSERT_TRUE(target && target->rows.size() == 4u);
    const int link = target->rows[0].getStart() + target->rows[0].getLength() / 2;
    ASSERT_TRUE(hover(at(target->box.getX() + 20, link)));
    ov::host::pumpFor(150);
    ASSERT_TRUE(click(at(target->box.getX() + 24, link)));
    ov::host::pumpFor(500);
    settled("compact-linked-mixed-english");

    // The codec menu of the linked compact layout: MP3 and AAC-LC each used by one output.
    ASSERT_TRUE(click(at(compactCodec.getCentreX(), compactCodec.getCentreY())));
    ov::host::pumpFor(500);
    const juce::Image mixedMenu = settled("compact-linked-mixed-menu-english", 700, 400);
    auto codecs = MenuOnScreen::find(mixedMenu, {compactCodec.getX() + 6, compactCodec.getBottom() + 12}, kFieldFill);
    ASSERT_TRUE(codecs && codecs->rows.size() == 12u);
    // The dash: a short horizontal bar of the primary text colour in the mark column of the
    // MP3 and AAC-LC rows (2 pixels high), and no mark at all in the Linear PCM row.
    auto dash = [&](juce::Range<int> row) {
        int bright = 0, top = 1 << 20, bottom = -1;
        for (int y = row.getStart() - 3; y < row.getEnd() + 3; ++y)
            for (int x = codecs->box.getX() + 2; x < codecs->box.getX() + 20; ++x)
                if (near(pixel(mixedMenu, x, y), kPrimary, 40)) {
                    ++bright;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bright >= 6 && bottom - top <= 2;
    };
    EXPECT_FALSE(dash(codecs->rows[0])) << "Linear PCM";
    EXPECT_TRUE(dash(codecs->rows[1])) << "MP3";
    EXPECT_TRUE(dash(codecs->rows[2])) << "AAC-LC";
    EXPECT_FALSE(dash(codecs->rows[3])) << "Opus";
    sim.kill();
}

} // namespace
