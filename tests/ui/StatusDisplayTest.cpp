// The status display without a display: engine states in, texts, colours, enabled states and
// tool tips out, in both languages; and the route, link, protect and change actions.
#include "ViewFixture.h"

#include "ui/Palette.h"

#include <cmath>
#include <limits>

namespace {

using namespace viewtest;
using ov::Engine;

// Writes engine states straight into the engine's atomics, has the view refresh, and reads back
// the texts, colours and switch states of its controls. The table tests run once per language and
// push their rows through one view in turn, so a row has to write the engine fields that an
// earlier row may have left different. The action tests call route, link, protect and change
// directly with a control as the sender, then check the control word, the flags and the
// parameters. The engine word is the truth throughout: a refused action leaves it as it was, and
// the display goes back to it.
constexpr uint64_t kLink = Engine::kLink, kRoute = Engine::kRoute, kBypass = Engine::kBypass,
                   kOffline = Engine::kOffline, kProtect = Engine::kProtect;

// Expected text in both languages. The table rows hold string literals, so the pointers stay valid
// for the whole run.
struct Pair {
    const char* en;
    const char* ja;
    // Returns a std::string so that the comparisons in the tests go by content; two const char
    // pointers would be compared by address.
    std::string pick(bool j) const { return j ? ja : en; }
};

// One engine state and what the status line shows for it.
struct StatusCase {
    const char* name;
    // The whole control word for the row, not bits to add. The default is link on with nothing
    // else set.
    uint64_t flags = kLink;
    bool connected = false;
    int32_t rate = 48000;
    // Zero gives the plain waiting text, -1 to -9 have messages of their own, and other values
    // appear as a number, such as "Error -42" or "Error 3". The code matters just while link is on
    // and the app is not connected.
    int32_t usb = 0;
    // Because -1 is taken as the mark for "no packet", an age of exactly -1 ns cannot be written
    // in a row; the future case uses a full second instead.
    int64_t lastAge = -1; // ns before now of the last packet (negative: after now); -1: none (0)
    bool synced = false;
    uint64_t dropped = 0;
    Pair status;
    // The default fits the rows with no connection to show, including the one where link is off
    // but the connected flag is still set. Rows with a live connection name teal, and routed rows
    // that deliver no sound name the warning colour.
    juce::Colour colour = ui::palette::secondary;
};

// The parameter is the language: true for Japanese, false for English. The fixture is built anew
// for each test and language, but not for each row of a table.
class StatusLine : public ViewTest, public ::testing::WithParamInterface<bool> {};

// Sets the engine fields the status line is tested against, so that no value from the previous row
// leaks into this one.
void apply(ov::Engine& e, const StatusCase& c) {
    // A plain store replaces the word and so clears flags set by the row before; OR-ing the bits
    // in would pile them up.
    e.controlWord.store(c.flags);
    e.connected.store(c.connected);
    e.sampleRate.store(c.rate);
    e.usbStatus.store(c.usb);
    e.clockSynced.store(c.synced);
    e.dropped.store(c.dropped);
    // The clock stands still at 0 (a timebase of 0/1), so an age is exact to the nanosecond.
    e.timebase = {0, 1};
    // Unsigned wrap-around puts the packet before a clock that reads 0. An age of 400'000'000 is
    // stored as 18446744073309551616, and 0 minus that wraps back to 400'000'000. A negative age
    // of -1'000'000'000 is stored as plain 1'000'000'000, which lies ahead of the clock.
    e.lastPacketTime.store(c.lastAge == -1 ? 0 : uint64_t(0) - uint64_t(c.lastAge));
}

// The rows also pin down which condition wins. Link off beats a connected flag that is still set;
// offline or protected beats an unsupported rate; an unsupported rate beats a recent packet.
// Streaming ends at half a second: an age of 499'999'999 ns still streams, 500'000'000 waits for a
// signal, and so do a missing packet and one in the future.
TEST_P(StatusLine, EveryStateInBothLanguages) {
    const bool j = GetParam();
    // Warning is expected in two rows, both with the route on while the phone can get no sound:
    // the app is gone, or the rate is unsupported. A routed row that streams normally stays teal.
    const auto teal = ui::palette::accent, warn = ui::palette::warning;
    const StatusCase cases[] = {
        {"waiting", kLink, false, 48000, 0, -1, false, 0, {"Waiting for USB connection", "USB 自動接続待ち"}},
        {"link off", 0, false, 48000, -7, -1, false, 0, {"USB auto-connect off", "USB 自動接続オフ"}},
        {"link off, connected flag stale", 0, true, 48000, 0, 1000, true, 0, {"USB auto-connect off", "USB 自動接続オフ"}},
        {"usbmuxd", kLink, false, 48000, -1, -1, false, 0,
         {"USB · USB service (usbmuxd) unavailable", "USB 接続待ち  ·  USBサービス（usbmuxd）に接続不可"}},
        {"-2", kLink, false, 48000, -2, -1, false, 0, {"USB · Could not list USB devices", "USB 接続待ち  ·  USB端末一覧の取得失敗"}},
        {"-3", kLink, false, 48000, -3, -1, false, 0,
         {"USB · No device found. Check trust settings.", "USB 接続待ち  ·  端末なし・信頼設定を確認"}},
        {"-4", kLink, false, 48000, -4, -1, false, 0,
         {"USB · Connect one USB device at a time", "USB 接続待ち  ·  USB端末を1台にしてください"}},
        {"-5", kLink, false, 48000, -5, -1, false, 0,
         {"USB · Open Tidewell on your iOS device", "USB 接続待ち  ·  iOSアプリを開いてください"}},
        {"-6", kLink, false, 48000, -6, -1, false, 0,
         {"USB · No app reply. Check other connections.", "USB 接続待ち  ·  アプリ応答なし・他の接続を確認"}},
        {"-7", kLink, false, 48000, -7, -1, false, 0,
         {"USB · Disconnected. Waiting to reconnect.", "USB 接続待ち  ·  USB切断・再接続待ち"}},
        {"-8", kLink, false, 48000, -8, -1, false, 0,
         {"USB · No reply to the connection request", "USB 接続待ち  ·  USB接続要求への応答なし"}},
        {"-9", kLink, false, 48000, -9, -1, false, 0, {"USB · Incompatible app protocol", "USB 接続待ち  ·  アプリの通信形式が不一致"}},
        {"unknown code", kLink, false, 48000, -42, -1, false, 0, {"USB · Error -42", "USB 接続待ち  ·  エラー -42"}},
        {"positive code", kLink, false, 48000, 3, -1, false, 0, {"USB · Error 3", "USB 接続待ち  ·  エラー 3"}},
        {"streaming", kLink, true, 48000, 0, 400'000'000, true, 0, {"USB streaming · synced · 0 dropped", "USB 送信中  ·  同期通信  ·  欠落 0"}, teal},
        {"no sync, at the edge", kLink, true, 48000, 0, 499'999'999, false, 7,
         {"USB streaming · no sync · 7 dropped", "USB 送信中  ·  同期なし  ·  欠落 7"}, teal},
        {"huge drop count", kLink, true, 48000, 0, 1000, true, 18446744073709551615ull,
         {"USB streaming · synced · 18446744073709551615 dropped", "USB 送信中  ·  同期通信  ·  欠落 18446744073709551615"}, teal},
        {"just past the edge", kLink, true, 48000, 0, 500'000'000, true, 0,
         {"USB connected · Waiting for signal", "USB 接続済  ·  信号待ち"}, teal},
        {"0.6 s ago", kLink, true, 48000, 0, 600'000'000, true, 0, {"USB connected · Waiting for signal", "USB 接続済  ·  信号待ち"}, teal},
        {"no packet yet", kLink, true, 48000, 0, -1, true, 0, {"USB connected · Waiting for signal", "USB 接続済  ·  信号待ち"}, teal},
        {"packet time in the future", kLink, true, 48000, 0, -1'000'000'000, true, 0,
         {"USB connected · Waiting for signal", "USB 接続済  ·  信号待ち"}, teal},
        {"bypassed: meters", kLink | kBypass, true, 48000, 0, 1000, true, 2,
         {"USB meters · synced · 2 dropped", "USB メーター送信中  ·  同期通信  ·  欠落 2"}, teal},
        {"offline", kLink | kOffline, true, 48000, 0, 1000, true, 0, {"USB connected · Streaming paused", "USB 接続済  ·  送信停止"}, teal},
        {"protected", kLink | kProtect, true, 48000, 0, 1000, true, 0, {"USB connected · Streaming paused", "USB 接続済  ·  送信停止"}, teal},
        {"unsupported rate", kLink, true, 32000, 0, 1000, true, 0,
         {"Unsupported rate · USB audio paused", "非対応レート  ·  USB音声送信を停止"}, teal},
        {"rate 0", kLink, true, 0, 0, 1000, true, 0, {"Unsupported rate · USB audio paused", "非対応レート  ·  USB音声送信を停止"}, teal},
        {"unsupported and protected", kLink | kProtect, true, 32000, 0, 1000, true, 0,
         {"USB connected · Streaming paused", "USB 接続済  ·  送信停止"}, teal},
        {"routed, app gone: silent", kLink | kRoute, false, 48000, -7, -1, false, 0,
         {"USB · Disconnected. Waiting to reconnect.", "USB 接続待ち  ·  USB切断・再接続待ち"}, warn},
        {"routed at an unsupported rate", kLink | kRoute, true, 32000, 0, 1000, true, 0,
         {"Unsupported rate · USB audio paused", "非対応レート  ·  USB音声送信を停止"}, warn},
        {"routed, playing on the phone", kLink | kRoute, true, 48000, 0, 1000, true, 0,
         {"USB streaming · synced · 0 dropped", "USB 送信中  ·  同期通信  ·  欠落 0"}, teal},
    };
    // The language is set once, before the rows, so each refresh has to produce the right language
    // by itself.
    language(j);
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        apply(engine(), c);
        view->refresh();
        EXPECT_EQ(text(view->status), c.status.pick(j));
        // The tool tip repeats the status text in full, so a line too long for its label can still
        // be read.
        EXPECT_EQ(text(view->status.getTooltip()), c.status.pick(j));
        EXPECT_EQ(colourOf(view->status), c.colour);
    }
}

// The route switch, its detail and tool tip, and the rows around it.
struct RouteCase {
    const char* name;
    // Stored as the whole control word, like the flags of StatusCase.
    uint64_t flags;
    bool connected;
    int32_t rate;
    Pair detail;
    Pair tip;
    // Whether the switch takes a click. At an unsupported rate it is enabled if the route is on,
    // so the user can get the DAW output back, and disabled if the route is off.
    bool enabled;
    // What the switch shows, which is not always the route bit: the offline and bypassed rows have
    // kRoute set, yet the switch shows off because dry audio goes to the DAW output.
    bool on;
    bool warning;
};

// Checks the order in which the switch picks its text: offline, protected or bypassed first, then
// an unsupported rate, then whether the app is connected. With link off, a connected flag that is
// still set counts as not connected.
TEST_P(StatusLine, RouteSwitch) {
    const bool j = GetParam();
    const Pair protectedDetail{"Bounce protected · Dry audio to DAW output", "バウンス保護中  ·  DAW出力へ原音を送出"};
    // Shared by the offline, protected and bypassed rows: in these the switch is disabled, and
    // resuming processing brings back the output chosen before.
    const Pair resume{"Resume processing to restore the previous output.", "処理を再開すると元の出力設定に戻ります"};
    const Pair unsupportedOff{"Unsupported rate · Off restores DAW audio", "非対応レート・オフでDAW出力に戻す"};
    const Pair unsupported{"Unsupported rate · iOS unavailable", "非対応レート・iOSに切替不可"};
    const RouteCase cases[] = {
        {"offline", kLink | kOffline | kRoute, true, 48000, protectedDetail, resume, false, false, false},
        {"protected", kLink | kProtect, true, 48000, protectedDetail, resume, false, false, false},
        {"bypassed", kLink | kBypass | kRoute, true, 48000, {"Bypassed · Dry audio to DAW output", "バイパス中  ·  DAW出力へ原音を送出"}, resume,
         false, false, false},
        {"silent", kLink | kRoute, false, 48000, {"Silent · Turn off to hear the DAW output", "無音  ·  オフにするとDAW出力に戻ります"},
         {"Switch back to the DAW output.", "DAW出力に戻す"}, true, true, true},
        {"routed", kLink | kRoute, true, 48000, {"iPhone / iPad playing · DAW output muted", "iPhone / iPad で再生  ·  DAW出力は消音"},
         {"Switch back to the DAW output.", "DAW出力に戻す"}, true, true, false},
        {"connected", kLink, true, 96000, {"Playing through DAW output", "DAW出力で再生"},
         {"Mute the DAW output and listen on your iPhone or iPad.", "DAW出力を消音し、iPhone / iPadで再生"}, true, false, false},
        {"not connected", kLink, false, 44100, {"DAW output · Connect USB to switch", "DAW出力  ·  USB接続後に切り替え可能"},
         {"Connect your iPhone or iPad via USB first.", "先にUSBを接続してください"}, false, false, false},
        {"link off, connected flag stale", 0, true, 48000, {"DAW output · Connect USB to switch", "DAW出力  ·  USB接続後に切り替え可能"},
         {"Connect your iPhone or iPad via USB first.", "先にUSBを接続してください"}, false, false, false},
        {"unsupported, routed", kLink | kRoute, true, 32000, unsupportedOff, unsupportedOff, true, true, true},
        {"unsupported", kLink, true, 32000, unsupported, unsupported, false, false, false},
        {"rate 0", kLink, true, 0, unsupported, unsupported, false, false, false},
    };
    language(j);
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine().controlWord.store(c.flags);
        engine().connected.store(c.connected);
        engine().sampleRate.store(c.rate);
        view->refresh();
        EXPECT_EQ(text(view->phone.detail), c.detail.pick(j));
        // The help text carries the detail line, while the tool tip has its own wording that says
        // what a click would do or what is needed first.
        EXPECT_EQ(text(view->phone.getHelpText()), c.detail.pick(j));
        EXPECT_EQ(text(view->phone.getTooltip()), c.tip.pick(j));
        EXPECT_EQ(view->phone.isEnabled(), c.enabled);
        EXPECT_EQ(view->phone.state(), c.on ? 1 : 0);
        EXPECT_EQ(view->phone.warning, c.warning);
        // In the full layout the title stays the same in each row, because the detail line has
        // room for the reason. The compact layout puts the reason in the title, which the next
        // test checks.
        EXPECT_EQ(text(view->phone), j ? "iOSでモニター" : "Monitor on iOS"); // full layout
        // displayedIOS follows the raw route bit, even where the switch shows off. In the offline
        // row it is true while state() is 0. The route action relies on it to recognise a click
        // made on an outdated display.
        EXPECT_EQ(view->displayedIOS, (c.flags & kRoute) != 0);
    }
}

// In the compact layout the title itself reports an unsupported rate, and when routed it tells the
// user to turn the switch off. While protected or bypassed the usual title stays, as the audio is
// dry and the rate does not matter to the switch.
TEST_P(StatusLine, CompactSwitchTitleAtUnsupportedRates) {
    const bool j = GetParam();
    language(j);
    compact(true);
    struct Case { uint64_t flags; int32_t rate; const char* en; const char* ja; };
    const Case cases[] = {
        {kLink, 32000, "Unsupported", "非対応レート"},
        {kLink | kRoute, 32000, "Rate · Turn off", "非対応・オフへ"},
        {kLink | kRoute, 48000, "Monitor on iOS", "iOSでモニター"},
        {kLink | kProtect, 32000, "Monitor on iOS", "iOSでモニター"}, // dry
        {kLink | kBypass, 0, "Monitor on iOS", "iOSでモニター"},
    };
    for (const Case& c : cases) {
        engine().controlWord.store(c.flags);
        engine().sampleRate.store(c.rate);
        view->refresh();
        EXPECT_EQ(text(view->phone), j ? c.ja : c.en) << c.flags << " " << c.rate;
        // The title that accessibility clients read has to match the visible one, or a screen
        // reader would miss the rate message.
        EXPECT_EQ(text(view->phone.getTitle()), j ? c.ja : c.en);
    }
}

// Covers the controls that protection affects and the connect button. The button depends on two
// things: with link off it reads "Reconnect", even if the connected flag is set; with link on it
// reads "Disconnect" when connected and "Stop retries" when not.
TEST_P(StatusLine, ProtectionRowDelayAndConnectButton) {
    const bool j = GetParam();
    language(j);
    struct Case {
        uint64_t flags;
        Pair note;
        // Offline protection is automatic, so the check box is disabled and stays off; manual
        // protection shows it on and enabled so that it can be turned off again.
        bool protectEnabled, protectOn;
        Pair connect, connectTip;
        bool connected;
    };
    const Pair stop{"Stop retries", "接続を停止"}, stopTip{"Stop automatic USB connection attempts.", "USBの自動接続を停止します"};
    const Case cases[] = {
        {kLink | kOffline, {"Auto protection · Codec and delay compensation off", "自動保護中  ·  コーデックと遅延補正はオフ"}, false, true, stop, stopTip, false},
        {kLink | kProtect, {"Protection on · Turn off after bounce to resume monitoring", "保護中  ·  バウンス終了後にオフで試聴を再開"}, true, true,
         {"Disconnect", "USB切断"}, stopTip, true},
        {kLink, {"Enable before real-time bounce · Auto on offline signal", "リアルタイムは事前にオン  ·  オフライン通知時は自動"}, true, false, stop, stopTip, false},
        {0, {"Enable before real-time bounce · Auto on offline signal", "リアルタイムは事前にオン  ·  オフライン通知時は自動"}, true, false,
         {"Reconnect", "接続を再開"}, {"Resume automatic USB connection attempts.", "USBの自動接続を再開します"}, true},
    };
    // Starts the engine at 0, so a later 120 can only have come from the host parameter by way of
    // refresh().
    engine().delayMs.store(0);
    *params->align = true;
    *params->delay = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        engine().controlWord.store(c.flags);
        engine().connected.store(c.connected);
        view->refresh();
        // Either flag counts as protection for the colour, the delay field and the match box,
        // although the check box treats the two differently.
        const bool prot = (c.flags & (kOffline | kProtect)) != 0;
        EXPECT_EQ(text(view->guardNote), c.note.pick(j));
        EXPECT_EQ(colourOf(view->guardNote), prot ? ui::palette::violet : ui::palette::secondary);
        // The note borrows the check box's tool tip. The check that follows rules out two empty
        // ones passing as equal.
        EXPECT_EQ(view->guardNote.getTooltip(), view->protectBox.getTooltip());
        EXPECT_FALSE(view->guardNote.getTooltip().isEmpty());
        EXPECT_EQ(view->protectBox.isEnabled(), c.protectEnabled);
        EXPECT_EQ(view->protectBox.state(), c.protectOn ? 1 : 0);
        EXPECT_EQ(view->delay.isEnabled(), !prot);
        EXPECT_EQ(view->match.isEnabled(), !prot);
        // The host parameters reach the engine on every tick; the field and check box show them
        // unless protected.
        EXPECT_EQ(engine().delayMs.load(), 120);
        EXPECT_TRUE(engine().alignEnabled.load());
        // Protection changes what the field shows, not what is stored: it reads 0 while the
        // parameter and the engine both keep 120, so the value returns when protection ends.
        EXPECT_EQ(text(view->delay.getText()), prot ? "0" : "120");
        EXPECT_EQ(view->match.state(), prot ? 0 : 1);
        EXPECT_EQ(text(view->connect), c.connect.pick(j));
        EXPECT_EQ(text(view->connect.getTooltip()), c.connectTip.pick(j));
    }
}

// The play state needs the transport bit: playing without it gives a dash, and transport without
// playing gives STOP. The timecode tick needs positionValid and timecodeValid together. Offline
// and protected blank both parts, even with all four bits set, while bypassed leaves them visible.
TEST_P(StatusLine, TransportLine) {
    const bool j = GetParam();
    language(j);
    using namespace ov::hflags;
    struct Case { int32_t rate; uint32_t published; uint64_t flags; const char* en; const char* ja; };
    // The rate is shown in kHz without trailing zeros: 44100 becomes 44.1, 11025 becomes 11.025
    // and 48000 becomes 48. Zero and negative rates go through the same formatting and are not
    // hidden.
    const Case cases[] = {
        {48000, playing | positionValid | timecodeValid | transport, kLink, "48 kHz   PLAY   TC ✓", "48 kHz   再生   TC ✓"},
        {44100, 0, kLink, "44.1 kHz   —   TC —", "44.1 kHz   —   TC —"},
        {44100, transport | positionValid, kLink, "44.1 kHz   STOP   TC —", "44.1 kHz   停止   TC —"},
        {88200, playing | timecodeValid, kLink, "88.2 kHz   —   TC —", "88.2 kHz   —   TC —"},
        {22050, transport | playing, kLink, "22.05 kHz   PLAY   TC —", "22.05 kHz   再生   TC —"},
        {11025, positionValid | timecodeValid, kLink, "11.025 kHz   —   TC ✓", "11.025 kHz   —   TC ✓"},
        {192000, playing | positionValid | timecodeValid | transport, kLink | kOffline, "192 kHz   —   TC —", "192 kHz   —   TC —"},
        {96000, playing | positionValid | timecodeValid | transport, kLink | kProtect, "96 kHz   —   TC —", "96 kHz   —   TC —"},
        {96000, playing | positionValid | timecodeValid | transport, kLink | kBypass, "96 kHz   PLAY   TC ✓", "96 kHz   再生   TC ✓"},
        {0, transport, kLink, "0 kHz   STOP   TC —", "0 kHz   停止   TC —"},
        {-44100, 0, kLink, "-44.1 kHz   —   TC —", "-44.1 kHz   —   TC —"},
    };
    for (const Case& c : cases) {
        engine().sampleRate.store(c.rate);
        engine().publishedFlags.store(c.published);
        engine().controlWord.store(c.flags);
        view->refresh();
        EXPECT_EQ(text(view->transport), j ? c.ja : c.en) << c.rate;
    }
}

// Makes two runs of each TEST_P above and gives them readable suffixes. Google Test accepts only
// letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Languages, StatusLine, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Japanese" : "English"; });

// Unbinding puts up "Disconnected"; the language's own placeholders, such as "USB disconnected",
// come with the next applyLanguage call.
TEST_F(ViewTest, UnboundViewShowsTheLanguagesPlaceholders) {
    view->bind(nullptr);
    EXPECT_EQ(text(view->status), "Disconnected");
    view->applyLanguage(true);
    EXPECT_EQ(text(view->status), "USB 未接続");
    EXPECT_EQ(text(view->connect), "接続");
    EXPECT_EQ(text(view->transport), "ステレオ");
    view->applyLanguage(false);
    EXPECT_EQ(text(view->status), "USB disconnected");
    EXPECT_EQ(text(view->connect), "Connect");
    EXPECT_EQ(text(view->transport), "STEREO");
    // Unbound, the display update and the actions touch no engine and show nothing new.
    view->refresh();
    view->route(&view->phone);
    view->link(&view->connect);
    view->protect(&view->protectBox);
    view->change(&view->match);
    EXPECT_EQ(text(view->status), "USB disconnected");
    // A route, link or protect action that got through would have altered this word, so a bare
    // kLink shows that none of them reached the engine.
    EXPECT_EQ(params->engine.controlWord.load(), Engine::kLink);
}

// Follows one full round trip of the route. Each call to route has to update the engine and also
// the switch, since no refresh is called in between.
TEST_F(ViewTest, RouteClickHandsTheOutputToThePhoneAndBack) {
    engine().connected.store(true);
    view->refresh();
    ASSERT_TRUE(view->phone.isEnabled());
    const uint64_t before = engine().controlWord.load();
    view->route(&view->phone);
    EXPECT_TRUE(engine().routeFlag.isSet());
    // A switch made through the action also adds 32 to the word, apart from the flag it changes.
    // The exact sum shows that one change was made and that the other flags were kept.
    EXPECT_EQ(engine().controlWord.load(), (before + 32) | kRoute);
    EXPECT_EQ(view->phone.state(), 1);
    // Read after the first click, so that the step of one below belongs to switching back alone.
    const uint32_t revision = engine().statusRevision.load();
    view->route(&view->phone);
    EXPECT_FALSE(engine().routeFlag.isSet());
    EXPECT_EQ(engine().statusRevision.load(), revision + 1); // queued iOS packets are out of date
    EXPECT_EQ(view->phone.state(), 0);
}

// Three clicks that must not switch the route, each stopped for a different reason: an outdated
// display, a disabled switch, and a refusal by the engine itself.
TEST_F(ViewTest, StaleOrRefusedRouteClicksChangeNothing) {
    engine().connected.store(true);
    view->refresh();
    // The app switched the route since the last display update: the click is ignored.
    engine().controlWord.fetch_or(kRoute);
    uint64_t word = engine().controlWord.load();
    // The display still says off while the engine is on. A blind toggle would turn off the very
    // route the user meant to turn on, so the action compares the two first.
    view->route(&view->phone);
    EXPECT_EQ(engine().controlWord.load(), word);
    EXPECT_EQ(view->phone.state(), 1); // and the refresh shows the truth
    // A disabled switch (not connected, route off) does nothing.
    engine().controlWord.store(kLink);
    engine().connected.store(false);
    view->refresh();
    ASSERT_FALSE(view->phone.isEnabled());
    word = engine().controlWord.load();
    // The action is called directly, so the button's own blocking of clicks while disabled plays
    // no part; the action has to check for itself.
    view->route(&view->phone);
    EXPECT_EQ(engine().controlWord.load(), word);
    // The engine refuses what it does not allow, even when the display let the click through:
    // the app went away between the display update and the click.
    engine().connected.store(true);
    view->refresh();
    // There is deliberately no refresh after this line: the switch still looks enabled when the
    // click arrives, which leaves the decision to the engine.
    engine().connected.store(false);
    view->route(&view->phone);
    EXPECT_FALSE(engine().routeFlag.isSet());
}

TEST_F(ViewTest, LinkButtonStopsAndResumesRetries) {
    // Starting from an empty word makes the sums below exact: the first click gives kLink + 32,
    // the second clears kLink and gives 64.
    engine().controlWord.store(0);
    view->refresh();
    EXPECT_EQ(text(view->status), "USB auto-connect off");
    EXPECT_EQ(text(view->connect), "Reconnect");
    view->link(&view->connect);
    EXPECT_EQ(engine().controlWord.load(), kLink + 32);
    EXPECT_EQ(text(view->connect), "Stop retries"); // at once
    EXPECT_EQ(text(view->status), "Waiting for USB connection");
    const uint32_t revision = engine().statusRevision.load();
    view->link(&view->connect);
    EXPECT_EQ(engine().controlWord.load(), 64u);
    EXPECT_EQ(engine().statusRevision.load(), revision); // the link thread reads the flag itself
    // Link needs no resync, unlike protect, which requests one in the next test.
    EXPECT_FALSE(engine().resyncRequested.load());
}

// Protection can be switched by a check box, which has already toggled when its action arrives,
// and by a menu item, which still shows the old state. The action therefore has to tell its
// senders apart.
TEST_F(ViewTest, ProtectCheckBoxAndMenuItem) {
    view->refresh();
    // The check box: a click toggles it, then sends the action.
    view->protectBox.setState(1);
    const uint32_t revision = engine().statusRevision.load();
    view->protect(&view->protectBox);
    EXPECT_TRUE(engine().protectFlag.isSet());
    EXPECT_EQ(engine().statusRevision.load(), revision + 1);
    EXPECT_TRUE(engine().resyncRequested.exchange(false));
    EXPECT_EQ(text(view->guardNote), "Protection on · Turn off after bounce to resume monitoring");

    // A menu item that shows the current state toggles it; a stale one (showing the other state)
    // or a disabled one does nothing.
    TW27VSTMenuItem item;
    item.state = 0; // stale: protection is on
    view->protect(item);
    EXPECT_TRUE(engine().protectFlag.isSet());
    item.state = 1;
    item.enabled = false;
    view->protect(item);
    EXPECT_TRUE(engine().protectFlag.isSet());
    item.enabled = true;
    view->protect(item);
    EXPECT_FALSE(engine().protectFlag.isSet());
    // The check box follows a change made through the menu, without a separate refresh.
    EXPECT_EQ(view->protectBox.state(), 0);

    // While the host renders offline nothing toggles it, by either path.
    flags(kLink | kOffline);
    view->refresh();
    const uint64_t word = engine().controlWord.load();
    view->protectBox.setState(1);
    view->protect(&view->protectBox);
    // Protection is off at this point, so 0 is the current state and the item is not stale.
    // Offline rendering alone is what stops it.
    item.state = 0;
    view->protect(item);
    EXPECT_EQ(engine().controlWord.load(), word);
    // Other senders change nothing.
    flags(kLink);
    view->refresh();
    view->protectBox.setState(1);
    view->protect(&view->match);
    EXPECT_FALSE(engine().protectFlag.isSet());
    // The box was set to 1 by hand above; even a call with the wrong sender brings it back to the
    // engine's state.
    EXPECT_EQ(view->protectBox.state(), 0);
}

// The delay field as the user types into it: text, "NaN", empty, huge and negative numbers.
TEST_F(ViewTest, DelayFieldInputSetsTheParameterClamped) {
    // With changes false the input is ignored and delay is not looked at; the -1 in those rows
    // just fills the field.
    struct Case { const char* text; int delay; bool changes; };
    // The text is read up to the first character that does not fit, rounded and clamped to 0–250:
    // "13.6" gives 14, "1,5" gives 1, "0x20" gives 0 and "1e400" gives 250. Text with no number
    // counts as 0. NaN has no place in the range, so it is dropped instead of clamped.
    const Case cases[] = {
        {"120", 120, true},     {"300", 250, true},   {"-5", 0, true},        {"250", 250, true},
        {"12.4", 12, true},     {"13.6", 14, true},   {" 42ms", 42, true},    {"abc", 0, true},
        {"", 0, true},          {"1e400", 250, true}, {"-1e400", 0, true},    {"99999999999999999999", 250, true},
        {"0x20", 0, true},      {"inf", 250, true},   {"1,5", 1, true},       {"NaN", -1, false},
        {"nan", -1, false},     {"-nan", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        *params->delay = 77;
        // No row expects 77 as its result, so finding it afterwards means the value was left
        // alone.
        engine().delayMs.store(77);
        view->delay.setText(juce::String::fromUTF8(c.text), false);
        view->change(&view->delay);
        const int expected = c.changes ? c.delay : 77;
        EXPECT_EQ(params->delayValue(), expected);
        EXPECT_EQ(engine().delayMs.load(), expected); // before the next display update
        view->refresh();
        EXPECT_EQ(text(view->delay.getText()), std::to_string(expected)); // the field shows what was taken
    }
}

// What the host sees of an edit: one gesture around one value, and nothing for a value that is
// not a number.
TEST_F(ViewTest, EditsReachTheHostAsOneGesture) {
    // Writes down the host-side callbacks in order, which lets the test compare the sequence and
    // not just the final value.
    struct Recorder : juce::AudioProcessorParameter::Listener {
        std::vector<std::string> events;
        // The callback delivers a normalised value from 0 to 1, so 40 arrives as 0.16 and times
        // 250 is 40 again. Rounding absorbs the float error that a plain cast could turn into 39.
        void parameterValueChanged(int, float v) override { events.push_back("value " + std::to_string(int(std::lround(v * 250)))); }
        void parameterGestureChanged(int, bool starting) override { events.push_back(starting ? "begin" : "end"); }
    } recorder;
    params->delay->addListener(&recorder);
    view->delay.setText("40", false);
    view->change(&view->delay);
    view->delay.setText("NaN", false);
    view->change(&view->delay);
    // The recorder is a local object and the parameter outlives it, so it must be removed before
    // the test returns.
    params->delay->removeListener(&recorder);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin", "value 40", "end"}));
}

// The engine has the new setting as soon as change returns; no display update is needed in
// between.
TEST_F(ViewTest, MatchCheckBoxSetsAlign) {
    view->match.setState(1);
    view->change(&view->match);
    EXPECT_TRUE(params->alignValue());
    EXPECT_TRUE(engine().alignEnabled.load());
    view->match.setState(0);
    view->change(&view->match);
    EXPECT_FALSE(params->alignValue());
    EXPECT_FALSE(engine().alignEnabled.load());
}

// Edits made while protected, by hand or through offline rendering, must not reach the parameters,
// because the field shows 0 then and not the real value.
TEST_F(ViewTest, ProtectedViewChangesNoParameter) {
    *params->delay = 40;
    *params->align = false;
    for (uint64_t f : {kLink | kProtect, kLink | kOffline}) {
        flags(f);
        view->delay.setText("200", false);
        view->change(&view->delay);
        view->match.setState(1);
        view->change(&view->match);
        EXPECT_EQ(params->delayValue(), 40);
        EXPECT_FALSE(params->alignValue());
        view->refresh();
        // Neither the typed 200 nor the stored 40 is shown: the refresh puts back the 0 of the
        // protected state.
        EXPECT_EQ(text(view->delay.getText()), "0");
    }
}

// Assigning to the parameters plays the part of the host. No change action runs, so refresh() is
// what carries the values to the engine and the controls.
TEST_F(ViewTest, HostAutomationReachesTheEngineThroughTheDisplayUpdate) {
    *params->delay = 33;
    *params->align = true;
    view->refresh();
    EXPECT_EQ(engine().delayMs.load(), 33);
    EXPECT_TRUE(engine().alignEnabled.load());
    EXPECT_EQ(text(view->delay.getText()), "33");
    EXPECT_EQ(view->match.state(), 1);
}

// The field left alone while it is edited is shown in the real binary, with real typing
// (EditorMenuHostTest: TheDelayFieldIsNotOverwrittenWhileEdited).

} // namespace
