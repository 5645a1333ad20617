// A second host process for the language tests: one unbound editor view whose display update
// runs every 0.1 s, as the poll timer runs it. Prints "en" or "ja" when it starts and whenever its
// language changes, then "token N" once; ends after the seconds given as its argument (at most 30).
#include "ui/View.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::min(30, std::max(1, std::atoi(argv[1]))) : 10;
    ::setenv("DISPLAY", ":65534", 1); // no display, and none found by chance (see ViewFixture.h)
    juce::ScopedJuceInitialiser_GUI gui;
    TW27VSTView view({0, 0, TW27VSTView::kFullWidth, TW27VSTView::kFullHeight});
    bool shown = view.japanese;
    std::printf("%s\ntoken %d\n", shown ? "ja" : "en", int(view.languageToken));
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        view.refresh();
        if (view.japanese != shown) {
            shown = view.japanese;
            std::printf("%s\n", shown ? "ja" : "en");
            std::fflush(stdout);
        }
    }
    return 0;
}
