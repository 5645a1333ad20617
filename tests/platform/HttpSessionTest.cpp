// The HTTP session's thread life: tasks queued while its thread is ending must start a new one.
#include "platform/HttpSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

namespace {

using ov::platform::HttpError;
using ov::platform::HttpRequest;
using ov::platform::HttpResponse;
using ov::platform::HttpSession;

struct Counting : ov::platform::HttpTaskDelegate {
    explicit Counting(std::atomic<int>& n) : completed(n) {}
    bool didReceiveResponse(const HttpResponse&) override { return false; }
    bool didReceiveData(const uint8_t*, size_t) override { return false; }
    void didComplete(HttpError error) override {
        if (error == HttpError::invalid) completed.fetch_add(1);
    }
    std::atomic<int>& completed;
};

TEST(HttpSession, TasksQueuedWhileItsThreadEndsAllComplete) {
    // A request that is not HTTPS completes at once, so the thread ends after nearly every task
    // and the next task often arrives just as it does.
    HttpSession session;
    std::atomic<int> completed{0};
    std::mt19937 random(3);
    std::uniform_int_distribution<int> pause(0, 40);
    constexpr int kTasks = 3000;
    for (int i = 0; i < kTasks; ++i) {
        HttpRequest rq;
        rq.url = "http://127.0.0.1/";
        ASSERT_TRUE(session.dataTask(rq, std::make_shared<Counting>(completed)));
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    }
    ASSERT_TRUE(session.waitUntilIdle(std::chrono::seconds(20)));
    EXPECT_EQ(completed.load(), kTasks);
}

} // namespace
