#include "platform/HttpSession.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace ov::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Longest sleep of the transfer loop, so cancellation and time-outs are noticed promptly.
constexpr std::chrono::milliseconds kPollSlice{50};

// A name lookup runs on a thread of libcurl's own, inside getaddrinfo, which nothing can
// interrupt: on a machine whose name server does not answer it lasts as long as the C library's
// retries (10 s and more). Waiting for it would hold up a task's time-out, the session's end,
// and with it the host's quit or the plug-in's unloading. So transfers abandon a lookup
// (CURLOPT_QUICK_EXIT): its thread ends on its own when getaddrinfo returns, freeing what it
// holds. It then still runs libcurl's code, so that code must stay mapped even when the object
// that loaded libcurl (the plug-in) is unloaded first: libcurl is kept loaded for the life of the
// process. Without that, lookups are waited for, as libcurl does by default.
struct CurlInit {
    CurlInit() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        Dl_info where{};
        if (dladdr(reinterpret_cast<void*>(&curl_easy_init), &where) != 0 && where.dli_fname)
            // The reference is never released; RTLD_NODELETE keeps the object even so.
            abandonLookups = dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }
    bool abandonLookups = false;
};

const CurlInit& curl() {
    static CurlInit once;
    return once;
}

// What the callbacks of one transfer share; touched only on the session's thread.
struct Transfer {
    CURL* easy = nullptr;
    HttpTaskDelegate* delegate = nullptr;
    Clock::time_point lastActivity;
    bool responded = false;
    bool refused = false; // the delegate cancelled
};

std::string mimeTypeOf(const char* contentType) {
    if (!contentType) return {};
    std::string_view v(contentType);
    v = v.substr(0, v.find(';'));
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return std::string(v);
}

size_t onHeader(char* line, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->lastActivity = Clock::now();
    std::string_view text(line, n);
    if (text != "\r\n" && text != "\n") return n;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return n; // an interim response; the real one follows
    if (t->responded) return n;
    t->responded = true;
    HttpResponse response;
    response.status = status;
    char* url = nullptr;
    if (curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) response.url = url;
    char* type = nullptr;
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK) response.mimeType = mimeTypeOf(type);
    curl_off_t length = -1;
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        response.expectedLength = static_cast<int64_t>(length);
    if (!t->delegate->didReceiveResponse(response)) {
        t->refused = true;
        return 0; // aborts the transfer
    }
    return n;
}

size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->lastActivity = Clock::now();
    if (!t->responded || !t->delegate->didReceiveData(reinterpret_cast<const uint8_t*>(data), n)) {
        t->refused = true;
        return 0;
    }
    return n;
}

HttpError errorOf(CURLcode code) {
    switch (code) {
    case CURLE_OK: return HttpError::none;
    case CURLE_OPERATION_TIMEDOUT: return HttpError::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return HttpError::tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpError::invalid;
    default: return HttpError::network;
    }
}

bool isHttps(const std::string& url) {
    if (url.size() < 8) return false;
    std::string scheme = url.substr(0, 8);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "https://";
}

} // namespace

HttpSession::HttpSession() { curl(); }

HttpSession::~HttpSession() {
    std::unique_lock lock(mutex);
    stopping = true;
    queue.clear();
    // Release: pairs with the transfer loop's acquire load; the wake-up makes it look now.
    cancelRunning.store(true, std::memory_order_release);
    if (transfer) curl_multi_wakeup(static_cast<CURLM*>(transfer));
    lock.unlock();
    if (worker.joinable()) worker.join();
}

HttpSession& HttpSession::shared() {
    static HttpSession session;
    return session;
}

bool HttpSession::dataTask(HttpRequest request, std::shared_ptr<HttpTaskDelegate> delegate) {
    if (!delegate) return false;
    std::lock_guard lock(mutex);
    if (stopping) return false;
    queue.push_back(Task{std::move(request), std::move(delegate)});
    if (running) {
        // The thread may be waiting on its transfers: let it start this one now.
        if (transfer) curl_multi_wakeup(static_cast<CURLM*>(transfer));
        return true;
    }
    // The previous thread has left the queue for good (running is false); collect it first.
    if (worker.joinable()) worker.join();
    try {
        worker = std::thread([this] { runQueue(); });
    } catch (const std::system_error&) {
        queue.pop_back();
        return false;
    }
    running = true;
    return true;
}

bool HttpSession::waitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return idle.wait_for(lock, timeout, [this] { return (queue.empty() && inFlight == 0) || stopping; });
}

// One task's transfer while it runs; its address is the callbacks' user data.
struct HttpSession::Active {
    Task task;
    Transfer t;
    curl_slist* headers = nullptr;
    Clock::time_point start;

    ~Active() {
        if (t.easy) curl_easy_cleanup(t.easy);
        curl_slist_free_all(headers);
    }
};

void HttpSession::complete(HttpTaskDelegate& delegate, HttpError error) {
    // Acquire: pairs with the destructor's release store. A session going away ends its tasks
    // like a process that quits: no completion.
    if (!cancelRunning.load(std::memory_order_acquire)) delegate.didComplete(error);
}

std::unique_ptr<HttpSession::Active> HttpSession::prepare(Task&& task) {
    const HttpRequest& rq = task.request;
    if (!isHttps(rq.url)) {
        complete(*task.delegate, HttpError::invalid);
        return nullptr;
    }
    auto a = std::make_unique<Active>();
    a->task = std::move(task);
    a->t.easy = curl_easy_init();
    for (const auto& [name, value] : a->task.request.headers) {
        curl_slist* more = curl_slist_append(a->headers, (name + ": " + value).c_str());
        if (!more) break;
        a->headers = more;
    }
    if (!a->t.easy || (!a->task.request.headers.empty() && !a->headers)) {
        complete(*a->task.delegate, HttpError::network);
        return nullptr;
    }
    CURL* easy = a->t.easy;
    const HttpRequest& r = a->task.request;
    a->t.delegate = a->task.delegate.get();
    a->t.lastActivity = Clock::now();
    a->start = a->t.lastActivity;

    curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!r.testTrustAnchors.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, r.testTrustAnchors.c_str());
    curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, curl().abandonLookups ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, a->headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &a->t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &a->t);
    // Backstops; the loop enforces both limits itself, to the millisecond.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.requestTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.resourceTimeout.count()));
    return a;
}

// The session's thread: every queued task starts at once, so a slow server holds up no other
// task, while the delegates are still called one at a time, on this thread only.
void HttpSession::runQueue() {
    CURLM* multi = curl_multi_init();
    {
        std::lock_guard lock(mutex);
        transfer = multi;
    }
    std::vector<std::unique_ptr<Active>> actives;
    auto finish = [&](size_t i, HttpError error) {
        std::unique_ptr<Active> a = std::move(actives[i]);
        actives.erase(actives.begin() + std::ptrdiff_t(i));
        curl_multi_remove_handle(multi, a->t.easy);
        HttpTaskDelegate& delegate = *a->task.delegate;
        std::shared_ptr<HttpTaskDelegate> keep = a->task.delegate;
        a.reset(); // the transfer is gone before its delegate hears of the end
        complete(delegate, error);
    };

    for (;;) {
        std::deque<Task> starting;
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
            starting.swap(queue);
            if (starting.empty() && actives.empty()) {
                // Done, and never touching the mutex again: dataTask may already hold it while it
                // joins this thread to start the next one.
                transfer = nullptr;
                if (multi) curl_multi_cleanup(multi);
                running = false;
                inFlight = 0;
                idle.notify_all();
                return;
            }
            inFlight = starting.size() + actives.size();
        }
        for (Task& task : starting) {
            std::unique_ptr<Active> a = prepare(std::move(task));
            if (!a) continue;
            if (!multi || curl_multi_add_handle(multi, a->t.easy) != CURLM_OK) {
                complete(*a->task.delegate, HttpError::network);
                continue;
            }
            actives.push_back(std::move(a));
        }

        // Time-outs count from before this pass's reading, so time spent in other tasks'
        // delegates is not charged to a transfer whose data is waiting in its socket.
        const Clock::time_point now = Clock::now();
        if (!actives.empty()) {
            int runningHandles = 0;
            if (curl_multi_perform(multi, &runningHandles) != CURLM_OK) {
                while (!actives.empty()) finish(actives.size() - 1, HttpError::network);
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                for (size_t i = 0; i < actives.size(); ++i) {
                    if (actives[i]->t.easy != msg->easy_handle) continue;
                    const CURLcode code = msg->data.result;
                    finish(i, actives[i]->t.refused ? HttpError::cancelled : errorOf(code));
                    break;
                }
            }
        }
        // Acquire: pairs with the destructor's release store.
        if (cancelRunning.load(std::memory_order_acquire)) break;

        std::chrono::milliseconds wait = kPollSlice;
        for (size_t i = actives.size(); i-- > 0;) {
            const HttpRequest& rq = actives[i]->task.request;
            auto idleLeft = rq.requestTimeout - (now - actives[i]->t.lastActivity);
            auto totalLeft = rq.resourceTimeout - (now - actives[i]->start);
            if (idleLeft <= Clock::duration::zero() || totalLeft <= Clock::duration::zero()) {
                finish(i, HttpError::timedOut);
                continue;
            }
            wait = std::min({wait, std::chrono::duration_cast<std::chrono::milliseconds>(idleLeft),
                             std::chrono::duration_cast<std::chrono::milliseconds>(totalLeft)});
        }
        {
            std::lock_guard lock(mutex);
            inFlight = queue.size() + actives.size();
            if (inFlight == 0) idle.notify_all();
        }
        if (!actives.empty())
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(1, wait.count())), nullptr);
    }

    // The session is going away (dataTask no longer joins): drop every task without completion.
    {
        std::lock_guard lock(mutex);
        transfer = nullptr;
    }
    for (auto& a : actives) curl_multi_remove_handle(multi, a->t.easy);
    actives.clear();
    if (multi) curl_multi_cleanup(multi);
    std::lock_guard lock(mutex);
    running = false;
    inFlight = 0;
    idle.notify_all();
}

} // namespace ov::platform
