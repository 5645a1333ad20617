// The status display: refresh, which shows the engine's state ten times a second, and the route,
// link, protect and change actions, which write the user's choices back.
//
// refresh runs in every open editor on every tick, so it builds its texts on the stack and sets
// a control only where the text, colour or state differs: an idle tick neither allocates nor
// repaints.

#include "ui/View.h"

#include "engine/Engine.h"
#include "plugin/Processor.h"
#include "ui/TextBuffer.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

using ov::Engine;

void show(juce::Label& label, const TW27VSTText& text) {
    if (!text.equals(label.getText())) label.setText(text.toString(), juce::dontSendNotification);
}

void tint(juce::Component& c, int colourId, juce::Colour colour) {
    if (c.findColour(colourId) != colour) c.setColour(colourId, colour);
}

void tip(juce::SettableTooltipClient& c, const TW27VSTText& text) {
    if (!text.equals(c.getTooltip())) c.setTooltip(text.toString());
}

void title(juce::Button& b, const TW27VSTText& text) {
    if (!text.equals(b.getButtonText())) b.setButtonText(text.toString());
}

void enable(juce::Component& c, bool on) {
    if (c.isEnabled() != on) c.setEnabled(on);
}

void check(TW27VSTButton& b, bool on) {
    if ((b.state() == 1) != on) b.setState(on ? 1 : 0);
}

// The number the delay field holds, read as a text field reads its double value: leading
// white space skipped, then the longest decimal number there, in the C locale whatever the host
// set; no number reads as 0, "NaN" as NaN, a number beyond a double's range as an infinity of
// its sign. Hexadecimal is not read ("0x10" reads as 0).
double fieldNumber(const juce::String& text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const char* p = text.toRawUTF8();
    const char* q = p;
    while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r') ++q;
    if (*q == '+' || *q == '-') ++q;
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return 0.0;
    if (cLocale == locale_t(0)) return 0.0;
    char* end = nullptr;
    const double value = strtod_l(p, &end, cLocale);
    return end == p ? 0.0 : value;
}

// The shown delay value, so an idle tick need not read the field's text back (which builds a
// new string). Cleared whenever the field was or may have been edited.
const juce::Identifier& shownDelayKey() {
    static const juce::Identifier key("tidewellShownDelay");
    return key;
}

// The message of a USB status code, as the status line shows it after "USB · ". The link thread
// writes 0 or -1 to -9; on this platform the USB service is the usbmux daemon. Any other code
// (never written) shows its number, so a new failure is still told apart.
void appendUsbStatusMessage(TW27VSTText& line, int32_t code, bool j) {
    struct Message { const char* english; const char* japanese; };
    static constexpr Message messages[] = {
        {"USB service (usbmuxd) unavailable", "USBサービス（usbmuxd）に接続不可"},
        {"Could not list USB devices", "USB端末一覧の取得失敗"},
        {"No device found. Check trust settings.", "端末なし・信頼設定を確認"},
        {"Connect one USB device at a time", "USB端末を1台にしてください"},
        {"Open Tidewell on your iOS device", "iOSアプリを開いてください"},
        {"No app reply. Check other connections.", "アプリ応答なし・他の接続を確認"},
        {"Disconnected. Waiting to reconnect.", "USB切断・再接続待ち"},
        {"No reply to the connection request", "USB接続要求への応答なし"},
        {"Incompatible app protocol", "アプリの通信形式が不一致"},
    };
    if (code <= -1 && code >= -9) {
        const Message& m = messages[-code - 1];
        line.add(pickText(j, m.english, m.japanese));
    } else {
        line.add(pickText(j, "Error ", "エラー ")).addSigned(code);
    }
}

} // namespace

void TW27VSTView::refresh() {
    // 1.
    checkLanguage();
    refreshQuality();
    // 2.
    if (owner == nullptr) return;
    Engine& engine = owner->engine;
    const bool j = japanese;

    // 3. Each value by its own load; one tick may mix two engine states, the next corrects it.
    const bool routeOn = engine.routeFlag.isSet();
    const bool bypass = engine.bypassFlag.isSet();
    const bool offline = engine.offlineFlag.isSet();
    const bool protectOn = engine.protectFlag.isSet();
    const bool linkOn = engine.linkFlag.isSet();
    const bool isProtected = offline || protectOn;
    const bool dry = bypass || isProtected;
    const bool live = !dry;
    const int32_t rate = engine.sampleRate.load();
    const bool supported = Engine::supportedRate(rate);
    const bool isConnected = linkOn && engine.connected.load();
    const bool routed = routeOn && live;
    const bool silent = routed && !(isConnected && supported);
    displayedIOS = routeOn;

    // 4. Protection row.
    enable(protectBox, !offline);
    check(protectBox, isProtected);
    tint(guardNote, juce::Label::textColourId, isProtected ? ui::palette::violet : ui::palette::secondary);
    show(guardNote, TW27VSTText(offline     ? pickText(j, "Auto protection · Codec and delay compensation off",
                                                       "自動保護中  ·  コーデックと遅延補正はオフ")
                                : protectOn ? pickText(j, "Protection on · Turn off after bounce to resume monitoring",
                                                       "保護中  ·  バウンス終了後にオフで試聴を再開")
                                            : pickText(j, "Enable before real-time bounce · Auto on offline signal",
                                                       "リアルタイムは事前にオン  ·  オフライン通知時は自動")));
    if (guardNote.getTooltip() != protectBox.getTooltip()) guardNote.setTooltip(protectBox.getTooltip());

    // 5.
    enable(delay, !isProtected);
    enable(match, !isProtected);

    // 6. Route detail.
    const char* detail =
        isProtected          ? pickText(j, "Bounce protected · Dry audio to DAW output", "バウンス保護中  ·  DAW出力へ原音を送出")
        : bypass             ? pickText(j, "Bypassed · Dry audio to DAW output", "バイパス中  ·  DAW出力へ原音を送出")
        : supported && silent ? pickText(j, "Silent · Turn off to hear the DAW output", "無音  ·  オフにするとDAW出力に戻ります")
        : supported && routed ? pickText(j, "iPhone / iPad playing · DAW output muted", "iPhone / iPad で再生  ·  DAW出力は消音")
        : supported && isConnected ? pickText(j, "Playing through DAW output", "DAW出力で再生")
        : supported          ? pickText(j, "DAW output · Connect USB to switch", "DAW出力  ·  USB接続後に切り替え可能")
        : routeOn            ? pickText(j, "Unsupported rate · Off restores DAW audio", "非対応レート・オフでDAW出力に戻す")
                             : pickText(j, "Unsupported rate · iOS unavailable", "非対応レート・iOSに切替不可");

    // 7. Route switch: the user may always switch the phone off, but on only while the app is
    // connected at a streamable rate.
    enable(phone, live && (routeOn || (isConnected && supported)));
    const char* routeTitle = supported || dry || !phone.compact ? pickText(j, "Monitor on iOS", "iOSでモニター")
                             : routeOn                          ? pickText(j, "Rate · Turn off", "非対応・オフへ")
                                                                : pickText(j, "Unsupported", "非対応レート");
    if (!TW27VSTText(routeTitle).equals(phone.getButtonText())) {
        const juce::String t = juce::String::fromUTF8(routeTitle);
        phone.setButtonText(t);
        phone.setTitle(t);
        phone.repaint();
    }
    check(phone, routed);
    if (!TW27VSTText(detail).equals(phone.detail)) {
        phone.warning = silent;
        phone.detail = juce::String::fromUTF8(detail);
        phone.repaint();
        phone.setHelpText(phone.detail);
        const char* routeTip =
            dry                     ? pickText(j, "Resume processing to restore the previous output.", "処理を再開すると元の出力設定に戻ります")
            : supported && routed   ? pickText(j, "Switch back to the DAW output.", "DAW出力に戻す")
            : supported && isConnected ? pickText(j, "Mute the DAW output and listen on your iPhone or iPad.",
                                                  "DAW出力を消音し、iPhone / iPadで再生")
            : supported             ? pickText(j, "Connect your iPhone or iPad via USB first.", "先にUSBを接続してください")
                                    : detail;
        phone.setTooltip(juce::String::fromUTF8(routeTip));
    }

    // 8. Parameter mirror: host automation reaches the engine while the editor is open, even
    // between audio blocks.
    engine.alignEnabled.exchange(owner->alignValue());
    engine.delayMs.exchange(owner->delayValue());

    // 9.
    check(match, !isProtected && engine.alignEnabled.load());

    // 10. Never over the user's edit in progress; a field that merely has the focus still
    // follows the host (automation, a preset).
    if (delay.edited()) {
        delay.getProperties().remove(shownDelayKey());
    } else {
        const int shown = isProtected ? 0 : int(engine.delayMs.load());
        const juce::var* last = delay.getProperties().getVarPointer(shownDelayKey());
        if (last == nullptr || !last->isInt() || int(*last) != shown) {
            delay.show(juce::String(shown));
            delay.getProperties().set(shownDelayKey(), shown);
        }
    }

    // 11. Connect button.
    title(connect, TW27VSTText(isConnected ? pickText(j, "Disconnect", "USB切断")
                               : linkOn    ? pickText(j, "Stop retries", "接続を停止")
                                           : pickText(j, "Reconnect", "接続を再開")));
    tip(connect, TW27VSTText(linkOn ? pickText(j, "Stop automatic USB connection attempts.", "USBの自動接続を停止します")
                                    : pickText(j, "Resume automatic USB connection attempts.", "USBの自動接続を再開します")));

    // 12. Status line colour.
    tint(status, juce::Label::textColourId,
         silent ? ui::palette::warning : isConnected ? ui::palette::accent : ui::palette::secondary);

    // 13. Status line text.
    TW27VSTText line;
    if (isConnected && !supported && !isProtected) {
        line.add(pickText(j, "Unsupported rate · USB audio paused", "非対応レート  ·  USB音声送信を停止"));
    } else if (!isConnected && !linkOn) {
        line.add(pickText(j, "USB auto-connect off", "USB 自動接続オフ"));
    } else if (!isConnected) {
        const int32_t code = engine.usbStatus.load();
        if (code == 0) {
            line.add(pickText(j, "Waiting for USB connection", "USB 自動接続待ち"));
        } else {
            line.add(pickText(j, "USB · ", "USB 接続待ち  ·  "));
            appendUsbStatusMessage(line, code, j);
        }
    } else if (isProtected) {
        line.add(pickText(j, "USB connected · Streaming paused", "USB 接続済  ·  送信停止"));
    } else {
        const uint64_t last = engine.lastPacketTime.load();
        // Unsigned: a last packet time later than now counts as old.
        const uint64_t age = engine.hostNow() - last;
        if (last != 0 && age <= 499'999'999u) {
            const bool meters = engine.bypassFlag.isSet();
            line.add(j ? "USB " : "USB ")
                .add(meters ? pickText(j, "meters", "メーター送信中") : pickText(j, "streaming", "送信中"))
                .add(j ? "  ·  " : " · ")
                .add(engine.clockSynced.load() ? pickText(j, "synced", "同期通信") : pickText(j, "no sync", "同期なし"))
                .add(j ? "  ·  欠落 " : " · ")
                .addUnsigned(engine.dropped.load());
            if (!j) line.add(" dropped");
        } else {
            line.add(pickText(j, "USB connected · Waiting for signal", "USB 接続済  ·  信号待ち"));
        }
    }
    show(status, line);
    tip(status, line);

    // 14. Transport line; the same format in both languages, only the play word changes.
    const uint32_t published = isProtected ? 0u : engine.publishedFlags.load();
    TW27VSTText transportLine;
    transportLine.addKiloHertz(rate).add(" kHz   ");
    if (published & ov::hflags::transport)
        transportLine.add(published & ov::hflags::playing ? pickText(j, "PLAY", "再生") : pickText(j, "STOP", "停止"));
    else
        transportLine.add("—");
    transportLine.add("   TC ");
    const uint32_t both = ov::hflags::positionValid | ov::hflags::timecodeValid;
    transportLine.add((published & both) == both ? "✓" : "—");
    show(transport, transportLine);
}

void TW27VSTView::route(juce::Component*) {
    if (owner == nullptr) return;
    Engine& engine = owner->engine;
    // A stale click (the route changed since it was shown) is ignored; the refresh shows the truth.
    if (phone.isEnabled() && engine.routeFlag.isSet() == displayedIOS)
        engine.applyMonitorRoute(!displayedIOS, engine.controlWord.load(), false);
    refresh();
}

void TW27VSTView::link(juce::Component*) {
    if (owner != nullptr) {
        Engine& engine = owner->engine;
        engine.trace("click", 0);
        // The flag rule stops, without change, once the flag no longer has the state read here.
        const bool wasOn = engine.linkFlag.isSet();
        engine.setFlag(engine.linkFlag, !wasOn);
    }
    refresh();
}

void TW27VSTView::protect(juce::Component* sender) {
    if (owner != nullptr && !owner->engine.offlineFlag.isSet() && sender == &protectBox) {
        Engine& engine = owner->engine;
        // The rule stops once the word shows the offline flag; a change bumps the status
        // revision and requests a resync.
        engine.setFlag(engine.protectFlag, protectBox.state() == 1, Engine::kOffline);
    }
    refresh();
}

void TW27VSTView::protect(const TW27VSTMenuItem& item) {
    if (owner != nullptr && !owner->engine.offlineFlag.isSet()) {
        Engine& engine = owner->engine;
        // Only an item that showed the state that is still true: a stale menu changes nothing.
        if (item.enabled && (item.state == 1) == engine.protectFlag.isSet())
            engine.setFlag(engine.protectFlag, item.state != 1, Engine::kOffline);
    }
    refresh();
}

void TW27VSTView::change(juce::Component* sender) {
    if (sender == &delay) delay.getProperties().remove(shownDelayKey()); // show the value the engine takes
    if (owner == nullptr) return;
    Engine& engine = owner->engine;
    if (engine.controlWord.load() & Engine::kProtectedMask) return;
    juce::RangedAudioParameter* parameter = nullptr;
    double value = 0.0;
    if (sender == &match) {
        parameter = owner->align;
        value = match.state() == 1 ? 1.0 : 0.0;
    } else {
        parameter = owner->delay;
        value = fieldNumber(delay.getText()) / 250.0;
        if (!std::isnan(value)) value = juce::jlimit(0.0, 1.0, value);
    }
    if (std::isnan(value) || parameter == nullptr) return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(float(value));
    parameter->endChangeGesture();
    engine.alignEnabled.exchange(owner->alignValue());
    engine.delayMs.exchange(owner->delayValue());
}

void TW27VSTView::commitDelay() {
    if (!delay.edited()) return;
    delay.editTaken();
    change(&delay);
}

void TW27VSTView::dropDelayEdit() {
    delay.editTaken();
    delay.getProperties().remove(shownDelayKey());
    refresh();
}
