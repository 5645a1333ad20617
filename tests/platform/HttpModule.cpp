// A module that uses the process's HTTP session as the plug-in does, for a test program that
// loads and unloads it as a host loads a plug-in: the session is the module's function-static
// one, ended when the module is unloaded.
#include "platform/HttpSession.h"

#include <chrono>
#include <memory>

namespace {

using ov::platform::HttpError;
using ov::platform::HttpSession;

struct Status : ov::platform::HttpTaskDelegate {
    bool didReceiveResponse(const ov::platform::HttpResponse& response) override {
        status = response.status;
        return true;
    }
    bool didReceiveData(const uint8_t*, size_t) override { return true; }
    void didComplete(HttpError e) override { error = e; }
    long status = 0;
    HttpError error = HttpError::cancelled;
};

} // namespace

// Starts a GET of `url`; whether it was queued.
extern "C" __attribute__((visibility("default"))) bool httpModuleStart(const char* url) {
    ov::platform::HttpRequest rq;
    rq.url = url;
    return HttpSession::shared().dataTask(rq, std::make_shared<Status>());
}

// GETs `url`, trusting the CA certificates in `trustAnchors`: the response's status, or -1 when
// the task failed or did not end within 20 s.
extern "C" __attribute__((visibility("default"))) long httpModuleFetch(const char* url, const char* trustAnchors) {
    ov::platform::HttpRequest rq;
    rq.url = url;
    rq.testTrustAnchors = trustAnchors;
    auto task = std::make_shared<Status>();
    if (!HttpSession::shared().dataTask(rq, task) || !HttpSession::shared().waitUntilIdle(std::chrono::seconds(20)))
        return -1;
    return task->error == HttpError::none ? task->status : -1;
}
