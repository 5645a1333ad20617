/*
 * Creates throwaway certificates with the openssl command and serves one preset HTTP reply over
 * TLS on a loopback port. The certificates must exist before a server is constructed, since the
 * constructor loads them, binds the port and then starts the thread. That thread takes one
 * connection at a time, reads the request head, records it, counts it and answers as the reply's
 * mode says. Tests on other threads read the recorded head under the mutex, while the counter and
 * the stop and release flags are atomic.
 */
#include "support/TlsServer.h"

#include "platform/Spawn.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

bool openssl(const std::vector<std::string>& args) {
    std::vector<std::string> all{"openssl"};
    all.insert(all.end(), args.begin(), args.end());
    Child c = spawnChild(all, false, true);
    return waitChild(c, std::chrono::milliseconds(30000)) == 0;
}

bool makeCa(const std::string& dir, const std::string& name, const std::string& cn) {
    // -nodes leaves the key unencrypted, so later signing and loading need no passphrase.
    return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem", "-days", "2", "-subj", "/CN=" + cn,
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

bool makeLeaf(const std::string& dir, const std::string& name, const std::string& san, const std::string& serial) {
    const std::string ext = dir + "/" + name + ".ext";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it. The extensions are applied at signing, which also needs the ca.pem and
    // ca.key that makeCa() wrote to the same folder.
    std::ofstream(ext) << "subjectAltName=" << san << "\nbasicConstraints=critical,CA:FALSE\n"
                       << "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
    return openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    dir + "/" + name + ".key", "-out", dir + "/" + name + ".csr", "-subj", "/CN=Tidewell test server"}) &&
           openssl({"x509", "-req", "-in", dir + "/" + name + ".csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
                    "-set_serial", serial, "-out", dir + "/" + name + ".pem", "-days", "2", "-extfile", ext});
}

} // namespace

bool TestPki::make(const std::string& dir) {
    caFile = dir + "/ca.pem";
    otherCaFile = dir + "/other.pem";
    certFile = dir + "/server.pem";
    keyFile = dir + "/server.key";
    wrongNameCertFile = dir + "/wrongname.pem";
    wrongNameKeyFile = dir + "/wrongname.key";
    return makeCa(dir, "ca", "Tidewell Test CA") && makeCa(dir, "other", "Unrelated Test CA") &&
           makeLeaf(dir, "server", "IP:127.0.0.1", "1") && makeLeaf(dir, "wrongname", "DNS:tidewell.example", "2");
}

Reply Reply::page(std::string body, std::string contentType, bool announce, int status) {
    Reply r;
    r.head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Status") + "\r\n";
    r.head += "Content-Type: " + contentType + "\r\n";
    // A body of "hello" announces 5. Without the header, the client learns where the body ends
    // only from the connection closing. The blank line that ends the head is left to handle().
    if (announce) r.head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r.head += "Connection: close\r\n";
    r.body = std::move(body);
    return r;
}

TlsServer::TlsServer(const TestPki& pki, Reply r, bool wrongName) : reply(std::move(r)) {
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up must not end the test
    SSL_CTX* c = SSL_CTX_new(TLS_server_method());
    if (!c) return;
    // Stored at once so that the destructor frees the context even when a later step returns
    // early.
    ctx = c;
    const std::string& cert = wrongName ? pki.wrongNameCertFile : pki.certFile;
    const std::string& key = wrongName ? pki.wrongNameKeyFile : pki.keyFile;
    if (SSL_CTX_use_certificate_chain_file(c, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(c, key.c_str(), SSL_FILETYPE_PEM) != 1)
        return;
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then writes back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd, 8) != 0 || ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    port = ntohs(addr.sin_port);
    thread = std::thread([this] { run(); });
}

TlsServer::~TlsServer() {
    // The flag must be set before the join, or run() would not end. The descriptor and context are
    // released only after the join, because the thread uses both.
    stopping.store(true);
    if (thread.joinable()) thread.join();
    if (listenFd >= 0) ::close(listenFd);
    if (ctx) SSL_CTX_free(static_cast<SSL_CTX*>(ctx));
}

std::string TlsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port) + path;
}

std::string TlsServer::lastRequest() const {
    std::lock_guard lock(mutex);
    return request;
}

bool TlsServer::waitForRequests(int n, std::chrono::milliseconds limit) const {
    auto until = Clock::now() + limit;
    // Compares with the total since construction. A request is counted once its head is stored but
    // before the reply goes out, so true does not mean that the client has been answered.
    while (served.load() < n) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void TlsServer::run() {
    while (!stopped()) {
        pollfd p{listenFd, POLLIN, 0};
        // The short poll lets the loop notice a stop within about 50 ms when no client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Keeps a client that connects and then stays quiet from blocking this single thread for
        // good.
        timeval tv{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        handle(fd);
        ::close(fd);
    }
}

void TlsServer::handle(int fd) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx));
    if (!ssl) return;
    SSL_set_fd(ssl, fd);
    auto sendAll = [&](const std::string& data) {
        for (size_t at = 0; at < data.size();) {
            int n = SSL_write(ssl, data.data() + at, static_cast<int>(std::min<size_t>(16384, data.size() - at)));
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    };
    auto waitUntil = [&](auto done) {
        auto until = Clock::now() + std::chrono::seconds(10);
        while (!done() && !stopped() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };

    if (SSL_accept(ssl) == 1) {
        std::string head;
        char buf[4096];
        // The whole head is searched after each read, so a terminator split across two reads is
        // still found. Any request body is left unread.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            head.append(buf, static_cast<size_t>(n));
        }
        if (head.find("\r\n\r\n") != std::string::npos) {
            {
                std::lock_guard lock(mutex);
                request = head;
            }
            served.fetch_add(1);
            switch (reply.mode) {
            case Reply::Mode::hold:
                // If nobody releases it, the reply still goes out after 10 seconds, or when the
                // server stops.
                waitUntil([this] { return released.load(); });
                [[fallthrough]];
            case Reply::Mode::respond:
                if (sendAll(reply.head + "\r\n")) sendAll(reply.body);
                break;
            case Reply::Mode::silent: waitUntil([] { return false; }); break;
            case Reply::Mode::trickle:
                if (sendAll(reply.head + "\r\n")) {
                    auto until = Clock::now() + std::chrono::seconds(10);
                    // One byte about every 100 ms, so roughly 100 bytes at most before the time
                    // limit.
                    while (!stopped() && Clock::now() < until && sendAll("x"))
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                break;
            }
            // Sends the TLS close notice, which lets the client tell a finished body of
            // unannounced length from a cut connection.
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
    // The error queue belongs to the thread, so leftovers would carry over to the next connection.
    ERR_clear_error();
}

} // namespace testing_support
