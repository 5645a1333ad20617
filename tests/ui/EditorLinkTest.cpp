// The editor end to end: a view bound to a real processor whose engine streams, through the fake
// usbmux daemon, to the companion-app peer, while a thread plays the host's audio thread. A choice
// in the editor's menu reaches the app as a quality message; the app's choice shows in the
// editor's buttons at the next tick; the route switch hands monitoring to the app and back.
#include "ViewFixture.h"

#include "audition/Catalogue.h"
#include "engine/Usbmux.h"
#include "support/AppPeer.h"
#include "support/FakeUsbmuxd.h"
#include "support/Sockets.h"
#include "ui/QualityMenu.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace viewtest;
using namespace std::chrono_literals;
using Kind = TW27VSTMenuNode::Kind;

uint32_t tagOf(const ov::Header& h) {
    return uint32_t(uint8_t(h.tag[0])) | uint32_t(uint8_t(h.tag[1])) << 8 | uint32_t(uint8_t(h.tag[2])) << 16 |
           uint32_t(uint8_t(h.tag[3])) << 24;
}

class EditorLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon.start());
        daemon.setDevices({{1, "USB"}});
        ASSERT_TRUE(app.start());
        daemon.setTunnelPort(app.port());
        env = std::make_unique<ovtest::ScopedEnvironment>(ov::usbmux::kSocketVariable, daemon.address());
        params = std::make_unique<Params>();
        params->prepareToPlay(48000, 256); // starts the link
        view = std::make_unique<TW27VSTView>(juce::Rectangle<int>(0, 0, TW27VSTView::kFullWidth, TW27VSTView::kFullHeight));
        view->bind(params.get());
        audio = std::thread([this] { play(); });
        connection = app.connection(0, 5000ms);
        ASSERT_TRUE(connection) << "no tunnel reached the app";
        ASSERT_TRUE(ovtest::waitUntil([&] { return params->engine.connected.load(); }, 5000ms));
    }
    void TearDown() override {
        stop.store(true);
        if (audio.joinable()) audio.join();
        if (view) view->bind(nullptr);
        view.reset();
        params.reset();
        connection.reset();
        app.stop();
        daemon.stop();
        env.reset();
    }

    // The host's audio thread, in real time: 256-frame blocks of a 1 kHz tone; keeps the level
    // of the last block that came out.
    void play() {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        double phase = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            for (int i = 0; i < 256; ++i) {
                const float s = 0.5f * float(std::sin(phase));
                phase += 2.0 * M_PI * 1000.0 / 48000.0;
                buffer.setSample(0, i, s);
                buffer.setSample(1, i, s);
            }
            params->processBlock(buffer, midi);
            level.store(buffer.getRMSLevel(0, 0, 256));
            next += std::chrono::microseconds(5333);
            std::this_thread::sleep_until(next);
        }
    }

    // The next control message with `tag` (others are skipped), within two seconds.
    bool nextControl(uint32_t tag, ov::Header& out) {
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < end) {
            if (!connection->nextControl(out, 200ms)) continue;
            if (tagOf(out) == tag) return true;
        }
        return false;
    }

    // Ticks the view as its poll timer would until `done` holds, for at most `limit`.
    template <class Done>
    bool tickUntil(Done done, std::chrono::milliseconds limit = 3000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            view->refresh();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    static TW27VSTMenuItem item(const TW27VSTMenu& m, int tag) {
        for (const TW27VSTMenuNode* n : flatten(m))
            if (n->kind == Kind::choice && n->item.tag == tag) return n->item;
        ADD_FAILURE() << "no item " << tag;
        return {};
    }

    NoDisplay noDisplay;
    testing_support::ScratchHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    ovtest::FakeUsbmuxd daemon;
    ovtest::AppPeer app;
    std::unique_ptr<ovtest::ScopedEnvironment> env;
    std::unique_ptr<Params> params;
    std::unique_ptr<TW27VSTView> view;
    std::shared_ptr<ovtest::AppConnection> connection;
    std::thread audio;
    std::atomic<bool> stop{false};
    std::atomic<float> level{0};
};

TEST_F(EditorLink, QualityChoicesBothWays) {
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR1, 0)));
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWQ1, 0)));
    ov::Header q{};
    ASSERT_TRUE(nextControl(ov::tags::TWQ1, q));
    // The app is there: the editor's iOS row comes alive at the next tick.
    ASSERT_TRUE(tickUntil([&] { return view->iosCodecButton.isEnabled(); }));
    EXPECT_EQ(text(view->iosCodecButton), "Linear PCM");

    // The editor's menu: MP3 320 for the DAW output reaches the app as a quality message.
    auto menu = qualityMenuModel(*view, &view->codecButton);
    ASSERT_TRUE(menu);
    view->chooseQuality(item(*menu, 66));
    bool told = false;
    for (int i = 0; i < 10 && !told; ++i) {
        ASSERT_TRUE(nextControl(ov::tags::TWQ1, q));
        told = (q.flags & 0xFF) == 66;
    }
    ASSERT_TRUE(told) << "the app was never told the editor's choice";
    EXPECT_EQ((q.flags >> 8) & 0xFF, 0u);  // the iOS output keeps its setting
    EXPECT_EQ(q.rate, 48000u);
    EXPECT_EQ(uint16_t(q.sequence), ov::qcode::revision(params->engine.quality.code.load()));

    // The app chooses Opus 192 for the iOS output: the editor's buttons show it at the next tick.
    const uint32_t revision = uint32_t(uint16_t(q.sequence));
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWQ2, 84 + 2 * 256 + (revision << 16))));
    ASSERT_TRUE(tickUntil([&] { return text(view->iosCodecButton) == "Opus"; })) << text(view->iosCodecButton);
    EXPECT_EQ(text(view->iosRateButton), "192 kbps");
    EXPECT_EQ(text(view->codecButton), "MP3");
    EXPECT_EQ(text(view->rateButton), "320 kbps");
    EXPECT_EQ(text(view->rateLabel), "Bitrate");

    // The app leaves: the iOS row goes offline, and menus built before are refused.
    menu = qualityMenuModel(*view, &view->iosCodecButton);
    ASSERT_TRUE(menu);
    const TW27VSTMenuItem stale = item(*menu, 85);
    connection->close();
    ASSERT_TRUE(tickUntil([&] { return text(view->iosCodecButton) == "Offline"; }));
    view->chooseQuality(stale);
    EXPECT_EQ(ov::qcode::iosIndex(params->engine.quality.code.load()), 84);
}

TEST_F(EditorLink, RouteSwitchHandsMonitoringToTheAppAndBack) {
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR1, 0)));
    ov::Header r{};
    ASSERT_TRUE(nextControl(ov::tags::TWC1, r));
    EXPECT_EQ(r.flags, 0u);
    ASSERT_TRUE(tickUntil([&] { return view->phone.isEnabled() && level.load() > 0.2f; }));
    EXPECT_EQ(text(view->phone.detail), "Playing through DAW output");
    ASSERT_TRUE(ovtest::waitUntil([&] { return connection->pcmCount() > 20; }, 3000ms));

    view->route(&view->phone);
    EXPECT_EQ(view->phone.state(), 1);
    EXPECT_EQ(text(view->phone.detail), "iPhone / iPad playing · DAW output muted");
    ASSERT_TRUE(nextControl(ov::tags::TWC1, r));
    EXPECT_EQ(r.flags, ov::routeflags::ios); // the app is told
    // The DAW output fades to silence while the packets go on, marked for the phone.
    ASSERT_TRUE(ovtest::waitUntil([&] { return level.load() == 0.0f; }, 2000ms)) << level.load();
    const size_t before = connection->pcmCount();
    ASSERT_TRUE(ovtest::waitUntil([&] { return connection->pcmCount() > before + 20; }, 3000ms));
    EXPECT_NE(connection->pcm().back().header.flags & ov::hflags::route, 0u);

    view->route(&view->phone);
    EXPECT_EQ(view->phone.state(), 0);
    ASSERT_TRUE(nextControl(ov::tags::TWC1, r));
    EXPECT_EQ(r.flags, 0u);
    ASSERT_TRUE(ovtest::waitUntil([&] { return level.load() > 0.3f; }, 2000ms)) << level.load();
    EXPECT_EQ(text(view->phone.detail), "Playing through DAW output");
}

// The app asks for the route itself: the editor shows it at its next tick, and a click made on
// the display from before that tick is ignored.
TEST_F(EditorLink, TheAppsRouteShowsAtTheNextTick) {
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR1, 0)));
    ov::Header r{};
    ASSERT_TRUE(nextControl(ov::tags::TWC1, r));
    ASSERT_TRUE(tickUntil([&] { return view->phone.isEnabled(); }));
    ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR1, (5u << 1) | 1u))); // id 5, to iOS
    ASSERT_TRUE(nextControl(ov::tags::TWC1, r));
    EXPECT_EQ(r.flags, ov::routeflags::ios);
    ASSERT_TRUE(params->engine.routeFlag.isSet());
    view->route(&view->phone); // stale: the display still shows the DAW output
    EXPECT_TRUE(params->engine.routeFlag.isSet());
    EXPECT_EQ(view->phone.state(), 1);
}

} // namespace
