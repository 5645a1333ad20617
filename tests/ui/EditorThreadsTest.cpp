// Every thread of a playing instance at once, for ThreadSanitizer (CI runs this program in a
// ThreadSanitizer build): the editor in a window on its own display, polled by its real timer and
// clicked through its actions on the message thread; the host's audio thread; a host control
// thread changing the offline mode, resetting and saving and restoring the state; the link
// thread streaming to the app peer through the fake usbmux daemon; the app asking for routes and
// qualities; and the audition worker running the codecs the editor and the app choose. Afterwards
// the editor shows the state the engine settled in, and the app saw every connection's packets
// in order.
#include "plugin/Editor.h"
#include "ui/EditorWindow.h"
#include "ui/QualityMenu.h"

#include "engine/Usbmux.h"
#include "support/AppPeer.h"
#include "support/FakeUsbmuxd.h"
#include "support/Sockets.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Kind = TW27VSTMenuNode::Kind;

class EditorThreads : public editortest::EditorWindowTest {
protected:
    void SetUp() override {
        EditorWindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(daemon.start());
        daemon.setDevices({{1, "USB"}});
        ASSERT_TRUE(app.start());
        daemon.setTunnelPort(app.port());
        env = std::make_unique<ovtest::ScopedEnvironment>(ov::usbmux::kSocketVariable, daemon.address());
        params = std::make_unique<Params>();
        params->prepareToPlay(48000, 256); // starts the link
    }
    void TearDown() override {
        stopAudio.store(true);
        stop.store(true);
        for (auto* t : {&audio, &control, &appSide})
            if (t->joinable()) t->join();
        editor.reset();
        params.reset();
        app.stop();
        daemon.stop();
        env.reset();
    }

    // The host's audio thread: 256-frame blocks of a tone at twice real time, now and then
    // bypassed.
    void play() {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        std::mt19937 rng(1);
        double phase = 0;
        while (!stopAudio.load()) {
            for (int i = 0; i < 256; ++i) {
                const float s = 0.5f * float(std::sin(phase));
                phase += 2.0 * M_PI * 1000.0 / 48000.0;
                buffer.setSample(0, i, s);
                buffer.setSample(1, i, s);
            }
            if (rng() % 50 == 0) params->processBlockBypassed(buffer, midi);
            else params->processBlock(buffer, midi);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(2667us);
        }
    }

    // A host control thread: offline bounces, resets, preparing again, saving and restoring.
    void host() {
        std::mt19937 rng(2);
        while (!stop.load()) {
            switch (rng() % 6) {
            case 0:
                params->setNonRealtime(true);
                std::this_thread::sleep_for(3ms);
                params->setNonRealtime(false);
                break;
            case 1: params->reset(); break;
            case 2: params->prepareToPlay(48000, 256); break;
            case 3: {
                juce::MemoryBlock state;
                params->getStateInformation(state);
                params->setStateInformation(state.getData(), int(state.getSize()));
                break;
            }
            case 4: {
                const uint8_t state[5] = {'T', 'W', 1, uint8_t(rng() % 2), uint8_t(rng() % 251)};
                params->setStateInformation(state, 5);
                break;
            }
            default: *params->delay = int(rng() % 251); break; // host automation
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 10));
        }
    }

    // The app: subscribes on every connection, then asks for routes and qualities, reports
    // what it plays and pings the clock.
    void companion() {
        std::mt19937 rng(3);
        size_t subscribed = 0;
        uint32_t id = 1;
        while (!stop.load()) {
            const size_t n = app.connectionCount();
            if (n == 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            auto c = app.connection(n - 1, 0ms);
            if (!c) continue;
            if (subscribed < n) {
                c->send(ov::upstreamWord(ov::tags::TWR1, 0));
                c->send(ov::upstreamWord(ov::tags::TWQ1, 0));
                subscribed = n;
            }
            const uint32_t revision = params->engine.qualityRevision();
            switch (rng() % 4) {
            case 0: c->send(ov::upstreamWord(ov::tags::TWR1, (++id << 1) | (rng() % 2))); break;
            case 1: c->send(ov::upstreamWord(ov::tags::TWQ2, uint32_t(rng() % 111) | (rng() % 3) << 8 | revision << 16)); break;
            case 2: c->send(ov::upstreamWord(ov::tags::TWQ3, uint32_t(rng() % 111) | revision << 16)); break;
            default: c->send(0x0123456789ABCDEFull); break; // a clock ping
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4 + rng() % 8));
        }
    }

    // One of the user's actions on the editor, chosen by `pick`.
    void act(TW27VSTView& v, unsigned pick, std::mt19937& rng) {
        switch (pick % 10) {
        case 0: v.route(&v.phone); break;
        case 1:
            v.protectBox.setState(v.protectBox.state() == 1 ? 0 : 1);
            v.protect(&v.protectBox);
            break;
        case 2:
            v.match.setState(v.match.state() == 1 ? 0 : 1);
            v.change(&v.match);
            break;
        case 3:
            v.delay.setText(juce::String(int(rng() % 300)), false);
            v.change(&v.delay);
            break;
        case 4:
        case 5: {
            TW27VSTViewQualityButton* rows[] = {&v.codecButton, &v.rateButton, &v.iosCodecButton, &v.iosRateButton};
            auto menu = qualityMenuModel(v, rows[rng() % 4]);
            if (!menu) break;
            std::vector<TW27VSTMenuItem> items;
            for (const TW27VSTMenuNode* node : flatten(*menu))
                if (node->kind == Kind::choice && node->item.enabled) items.push_back(node->item);
            if (!items.empty()) v.chooseQuality(items[rng() % items.size()]);
            break;
        }
        case 6: v.toggleQualityLink(&v.linkButton); break;
        case 7:
            v.openQuality(&v.codecButton); // a real menu, open over a few ticks, then closed
            testing_support::pump(int(50 + rng() % 150));
            v.cancelQualityTracking();
            break;
        case 8:
            v.link(&v.connect); // the link goes off and, at the next such action, on again
            break;
        default: v.toggleCompact(&v.disclosure); break;
        }
    }

    ovtest::FakeUsbmuxd daemon;
    ovtest::AppPeer app;
    std::unique_ptr<ovtest::ScopedEnvironment> env;
    std::unique_ptr<Params> params;
    std::unique_ptr<::Editor> editor;
    std::thread audio, control, appSide;
    std::atomic<bool> stop{false};      // the control thread and the app
    std::atomic<bool> stopAudio{false}; // the audio thread, which plays on while things settle
    std::atomic<long> blocks{0};
};

TEST_F(EditorThreads, EveryThreadAtOnceThenTheEditorShowsTheSettledState) {
    auto open = [&] {
        editor = std::make_unique<::Editor>(*params);
        editor->addToDesktop(0);
        editor->setVisible(true);
    };
    open();
    audio = std::thread([this] { play(); });
    ASSERT_TRUE(app.connection(0, 5000ms)) << "no tunnel reached the app";
    control = std::thread([this] { host(); });
    appSide = std::thread([this] { companion(); });

    std::mt19937 rng(4);
    const auto end = std::chrono::steady_clock::now() + 3s;
    int reopened = 0, recreated = 0;
    for (int i = 0; i < 60 || std::chrono::steady_clock::now() < end; ++i) {
        act(*editor->getView(), unsigned(rng()), rng);
        testing_support::pump(int(5 + rng() % 25)); // the poll timer ticks in here
        if (i % 20 == 9) {
            // The host takes the editor's window away and gives it back: timer and monitor restart.
            editor->removeFromDesktop();
            testing_support::pump(5);
            editor->addToDesktop(0);
            ++reopened;
        } else if (i % 20 == 19) {
            // The host closes the editor and opens a new one, which resumes the processor's state.
            editor.reset();
            testing_support::pump(5);
            open();
            ++recreated;
        }
    }
    stop.store(true);
    for (auto* t : {&control, &appSide}) t->join();
    EXPECT_GE(reopened, 3);
    EXPECT_GE(recreated, 3);
    auto& v = *editor->getView();

    // Settle: realtime, unprotected, full layout, the link on; the audio goes on playing.
    params->setNonRealtime(false);
    testing_support::pump(150); // a tick: the check box shows the protect flag alone
    if (v.protectBox.state() == 1) {
        v.protectBox.setState(0);
        v.protect(&v.protectBox);
    }
    if (v.isCompact()) v.toggleCompact(&v.disclosure);
    if (!params->engine.linkFlag.isSet()) v.link(&v.connect);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return params->engine.connected.load(); }, 10000))
        << "the link did not come back";
    const size_t connections = app.connectionCount();
    auto last = app.connection(connections - 1, 0ms);
    ASSERT_TRUE(last);
    const size_t before = last->pcmCount();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return last->pcmCount() > before + 20; }, 5000))
        << "the settled link streams nothing";
    testing_support::pump(250); // two ticks of the poll timer

    auto& e = params->engine;
    EXPECT_FALSE(e.isProtected());
    EXPECT_EQ(v.phone.state() == 1, e.routeFlag.isSet());
    EXPECT_TRUE(v.phone.isEnabled());
    EXPECT_EQ(v.protectBox.state(), 0);
    EXPECT_TRUE(v.protectBox.isEnabled());
    EXPECT_EQ(v.match.state() == 1, e.alignEnabled.load());
    EXPECT_EQ(v.delay.getText().getIntValue(), e.delayMs.load());
    EXPECT_EQ(v.connect.getButtonText(), "Disconnect");
    EXPECT_TRUE(v.status.getText().startsWith("USB ")) << v.status.getText();
    EXPECT_EQ(v.linkButton.state() == 1, params->editTarget.load() == 0);

    // Each connection's packets came in order, none twice.
    for (size_t i = 0; i < connections; ++i) {
        const auto pcm = app.connection(i, 0ms)->pcm();
        for (size_t k = 1; k < pcm.size(); ++k)
            ASSERT_GT(pcm[k].header.sequence, pcm[k - 1].header.sequence) << "connection " << i << ", packet " << k;
    }
    EXPECT_GT(blocks.load(), 500);
}

} // namespace
