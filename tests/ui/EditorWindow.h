#pragma once
// Views in windows of their own on a private X display (XDisplay.h), bound to real processors,
// as an editor host shows them: what the update display and the panels need (a window, the
// desktop, the message loop). Preferences and notifications live in a scratch home.

#include "plugin/Processor.h"
#include "platform/ScratchHome.h"
#include "ui/View.h"
#include "ui/XDisplay.h"
#include "updates/UpdateCheck.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editortest {

using ov::platform::PrefDictionary;
using ov::platform::PrefValue;

inline std::string str(const juce::String& s) { return s.toStdString(); }

// The texts of a panel, top to bottom: every label's text and every button's title.
inline void collectTexts(juce::Component& c, std::vector<std::string>& out) {
    if (auto* l = dynamic_cast<juce::Label*>(&c)) out.push_back(str(l->getText()));
    if (auto* b = dynamic_cast<juce::Button*>(&c)) out.push_back(str(b->getButtonText()));
    for (auto* child : c.getChildren()) collectTexts(*child, out);
}
inline std::vector<std::string> texts(juce::Component* c) {
    std::vector<std::string> out;
    if (c != nullptr) collectTexts(*c, out);
    return out;
}

template <class T>
T* find(juce::Component* c) {
    if (c == nullptr) return nullptr;
    if (auto* t = dynamic_cast<T*>(c)) return t;
    for (auto* child : c->getChildren())
        if (auto* t = find<T>(child)) return t;
    return nullptr;
}

// One editor: a processor, its view, and a window holding the view.
struct Editor {
    Editor() {
        params = std::make_unique<Params>();
        view = std::make_unique<TW27VSTView>(juce::Rectangle<int>(0, 0, TW27VSTView::kFullWidth, TW27VSTView::kFullHeight));
        view->bind(params.get());
        window = std::make_unique<juce::Component>();
        window->setOpaque(true);
        window->setSize(TW27VSTView::kFullWidth, TW27VSTView::kFullHeight);
        window->addAndMakeVisible(*view);
    }
    ~Editor() {
        if (view) {
            view->requestEditorSize = nullptr;
            view->bind(nullptr);
        }
        view.reset();
        window.reset();
        params.reset();
    }
    void open(int x = 100, int y = 100) {
        window->setTopLeftPosition(x, y);
        window->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        window->setVisible(true);
        testing_support::pump(30);
    }
    void close() {
        window->removeFromDesktop();
        testing_support::pump(10);
    }

    std::unique_ptr<Params> params;
    std::unique_ptr<TW27VSTView> view;
    std::unique_ptr<juce::Component> window;
};

class EditorWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { displayReady = testing_support::XDisplay::ensure(); }

    void SetUp() override {
        ASSERT_TRUE(displayReady) << "Xvfb could not be started";
        // A fresh successful check: a view entering its window starts no check of the website.
        store(ov::updates::kRecord, record({{"time", PrefValue::real(ov::updates::referenceNow())},
                                            {"ok", PrefValue::boolean(true)}}));
    }

    static PrefValue record(PrefDictionary d) {
        if (d.find("installed") == d.end()) d.emplace("installed", PrefValue::integer(27));
        return PrefValue::dictionary(std::move(d));
    }
    static void store(const char* key, const std::optional<PrefValue>& value) {
        ASSERT_TRUE(ov::setUpdatePreference(key, value));
    }
    static std::optional<PrefValue> stored(const char* key) {
        ov::platform::Preferences p;
        p.synchronize();
        return p.copyValue(key);
    }

    static bool displayReady;
    testing_support::ScratchHome home;
    juce::ScopedJuceInitialiser_GUI gui;
};
inline bool EditorWindowTest::displayReady = false;

} // namespace editortest
