#pragma once
// A small HTTPS server on 127.0.0.1 for the update-check tests, with a certificate authority
// made at test time by the openssl program. One connection at a time; every wait is bounded
// and the server stops when destroyed.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ScratchHome.h"

namespace testing_support {

// Keys and certificates in a temporary folder: a test CA and a server certificate for
// IP 127.0.0.1 signed by it, a second server certificate for another host name, and an
// unrelated CA.
struct TestPki {
    bool make(const std::string& dir);
    std::string caFile, otherCaFile;
    std::string certFile, keyFile;             // for 127.0.0.1
    std::string wrongNameCertFile, wrongNameKeyFile; // for tidewell.example only
};

// A test suite's certificates, made once in a scratch folder of their own: make() from
// SetUpTestSuite, clear() from TearDownTestSuite (which removes the folder).
struct SuitePki {
    void make() {
        folder = std::make_unique<ScratchHome>();
        pki = TestPki{};
        ready = pki.make(folder->root);
    }
    void clear() {
        folder.reset();
        ready = false;
    }
    TestPki pki;
    bool ready = false;

private:
    std::unique_ptr<ScratchHome> folder;
};

struct Reply {
    enum class Mode {
        respond, // send head and body, then close
        hold,    // wait for release(), then respond
        silent,  // read the request and never answer
        trickle, // send head, then one body byte every 100 ms, never ending
    };
    Mode mode = Mode::respond;
    std::string head; // status line and header lines, each ending in CRLF, without the blank line
    std::string body;

    // 200 with the given type; the length is announced unless `announce` is false, in which case
    // the body ends when the connection closes.
    static Reply page(std::string body, std::string contentType = "text/html; charset=utf-8", bool announce = true,
                      int status = 200);
};

class TlsServer {
public:
    TlsServer(const TestPki& pki, Reply reply, bool wrongName = false);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool listening() const { return port > 0; }
    std::string url(const std::string& path = "/download/") const;
    int requests() const { return served.load(); }
    std::string lastRequest() const;
    void release() { released.store(true); }
    // Waits until `n` requests have been read; false on time-out.
    bool waitForRequests(int n, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;

private:
    void run();
    void handle(int fd);
    bool stopped() const { return stopping.load(); }

    Reply reply;
    void* ctx = nullptr; // SSL_CTX
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> released{false};
    std::atomic<int> served{0};
    mutable std::mutex mutex;
    std::string request;
    std::thread thread;
};

} // namespace testing_support
