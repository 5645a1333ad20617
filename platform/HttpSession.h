#pragma once
// HTTP session: GET requests run on the session's own background thread, each started as soon
// as it is queued (a slow server holds up no other request), with every delegate called on that
// one thread, one call at a time. Stands in for an ephemeral URL session and its
// data-task delegate.
//
// Fixed policy, not options: HTTPS only; the peer's certificate and host name are always
// verified; redirects are never followed (a 3xx reaches the delegate as the response); no
// cookies, no cache, no credentials, no connection or TLS-session reuse between tasks.
//
// Thread safety: dataTask and waitUntilIdle may be called from any thread. Destroying the
// session cancels the running task and drops queued ones without calling their delegates
// (like a process that quits); it returns within about 0.1 s, also while a name lookup hangs
// (the lookup is left to end on its own, in libcurl, which stays loaded for it), so the session
// may be destroyed at exit and when the plug-in is unloaded. A task's time-outs hold while its
// lookup hangs too.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ov::platform {

struct HttpRequest {
    std::string url; // absolute https URL
    std::vector<std::pair<std::string, std::string>> headers;
    // Longest wait for the connection, the response or the next data.
    std::chrono::milliseconds requestTimeout{6000};
    // Longest time for the whole task.
    std::chrono::milliseconds resourceTimeout{12000};
    // Test-only: a PEM file of CA certificates to trust instead of the system's. Verification
    // stays on; only the set of trusted roots changes. Empty in production.
    std::string testTrustAnchors;
};

struct HttpResponse {
    long status = 0;
    std::string url;            // the URL the response was served for
    std::string mimeType;       // Content-Type without parameters, as sent (may be empty)
    int64_t expectedLength = -1; // Content-Length, or -1 when not announced
};

enum class HttpError {
    none,
    cancelled,  // by the delegate (refused response, data) or by the session going away
    timedOut,
    tls,        // handshake or certificate verification failed
    network,    // connection, protocol or any other transfer failure
    invalid,    // the request could not be made (not https, bad URL)
};

// Called on the session's thread only, in this order: didReceiveResponse once (if a response
// arrived), didReceiveData for each chunk, then didComplete exactly once.
class HttpTaskDelegate {
public:
    virtual ~HttpTaskDelegate() = default;
    // false cancels the task.
    virtual bool didReceiveResponse(const HttpResponse& response) = 0;
    // false cancels the task.
    virtual bool didReceiveData(const uint8_t* data, size_t size) = 0;
    virtual void didComplete(HttpError error) = 0;
};

class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // The process's session (created on first use, ended at exit or unload).
    static HttpSession& shared();

    // Queues a GET of request.url; the session keeps the delegate alive until its didComplete
    // returned. False when the session is shutting down or the thread could not start.
    bool dataTask(HttpRequest request, std::shared_ptr<HttpTaskDelegate> delegate);

    // Waits until no task is queued or running; false on time-out.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

private:
    struct Task {
        HttpRequest request;
        std::shared_ptr<HttpTaskDelegate> delegate;
    };
    struct Active; // a task while it runs
    // Sets a task's transfer up; null (with the delegate told why) when it cannot start.
    std::unique_ptr<Active> prepare(Task&& task);
    // Tells the delegate, unless the session is going away.
    void complete(HttpTaskDelegate& delegate, HttpError error);
    void runQueue();

    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Task> queue;
    bool running = false;  // the thread is between start and its last look at the queue
    bool stopping = false;
    size_t inFlight = 0;   // tasks taken from the queue and not yet completed
    void* transfer = nullptr; // the thread's multi handle, so new tasks and the destructor can wake it
    std::atomic<bool> cancelRunning{false};
    std::thread worker;
};

} // namespace ov::platform
