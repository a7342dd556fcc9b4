// A local HTTPS server with certificates made for the test run, for the firmware download from the server.
#pragma once

#include "support/TempFolder.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app::test {

// Gives 64 lowercase hex digits for the 32 bytes of the digest, the high half of a byte first:
// 0xAF becomes "af" and 0x0A becomes "0a".
inline std::string sha256Hex(const std::string& data)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned char c : digest)
        hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    return hex;
}

// Self-signed certificates made for the test run: one for 127.0.0.1, one for another name.
struct Certificates {
    Certificates()
    {
        // The address stands as an IP entry in the alternative names, because clients match a
        // numeric host against IP entries and not DNS ones. The second certificate fails that
        // match for 127.0.0.1.
        make("local", "/CN=127.0.0.1", "IP:127.0.0.1");
        make("other", "/CN=elsewhere.example", "DNS:elsewhere.example");
    }
    void make(const std::string& name, const std::string& subject, const std::string& altName)
    {
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                                    "-days 2 -subj " +
                                    subject + " -addext subjectAltName=" + altName + " -keyout " + key(name) +
                                    " -out " + cert(name) + " 2>/dev/null";
        // A failure sticks: ok stays false, and the && then skips the remaining openssl runs.
        ok = ok && std::system(command.c_str()) == 0;
    }
    std::string cert(const std::string& name) const { return folder / (name + ".pem"); }
    std::string key(const std::string& name) const { return folder / (name + ".key"); }

    ko::test::TempFolder folder;
    bool ok = true;
};

// Made at the first call and shared by the whole test program, since generating keys for each
// server would be slow. A caller can look at ok to learn whether openssl worked.
inline const Certificates& certificates()
{
    static Certificates made;
    return made;
}

// An HTTP server on 127.0.0.1, over TLS unless plain, answering the paths set; anything else is 404.
class TestServer {
public:
    // An aggregate, so a reply can be written as {{"piece"}, "404 Not Found"}, with the order of
    // the fields fixed by such uses.
    struct Reply {
        std::vector<std::string> pieces; // sent one by one, with a pause between them
        std::string status = "200 OK";
        bool stall = false; // nothing more after the pieces until the server stops
    };

    explicit TestServer(const std::string& certificate = {}, bool tls = true)
    {
        std::signal(SIGPIPE, SIG_IGN); // a client that hangs up early must not end the test program
        if (tls) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(ctx_, certificates().cert(certificate).c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(ctx_, certificates().key(certificate).c_str(), SSL_FILETYPE_PEM);
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, which lets the system pick a free one. getsockname below reads back
        // which it was, so servers can run side by side.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Started last, because the thread reads ctx_ and listener_ without the lock.
        thread_ = std::thread([this] { run(); });
    }
    // The flag is set under the lock so that a stalled reply cannot miss the wake-up between
    // testing it and going to sleep. Socket and context are released after the join, as the thread
    // uses them until then.
    ~TestServer()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        ::close(listener_);
        if (ctx_)
            SSL_CTX_free(ctx_);
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    void set(const std::string& path, Reply reply)
    {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }
    // "GET /path" of every request, and the last user agent
    std::vector<std::string> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string userAgent() const
    {
        std::lock_guard lock(mutex_);
        return userAgent_;
    }
    // Counts accepted connections, including those whose TLS handshake then fails, so it can
    // exceed the number of requests.
    int connections() const { return connections_; }

private:
    // Serves one client at a time, so a stalled reply holds up later clients until the server
    // stops. The poll of 20 ms bounds how long an idle loop takes to notice stop_.
    void run()
    {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stop_)
                    return;
            }
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            ++connections_;
            // A client that connects and stays silent is dropped after two seconds without data;
            // otherwise the join in the destructor could wait for it forever.
            timeval limit{2, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            serve(client);
            ::close(client);
        }
    }

    void serve(int client)
    {
        SSL* ssl = nullptr;
        if (ctx_) {
            ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, client);
            if (SSL_accept(ssl) <= 0) {
                SSL_free(ssl);
                return;
            }
        }
        auto read = [&](char* buffer, int n) {
            return ssl ? SSL_read(ssl, buffer, n) : int(::recv(client, buffer, size_t(n), 0));
        };
        auto write = [&](const std::string& s) {
            return ssl ? SSL_write(ssl, s.data(), int(s.size())) > 0
                       : ::send(client, s.data(), s.size(), MSG_NOSIGNAL) > 0;
        };
        std::string request;
        char buffer[1024];
        // Ends at the blank line after the headers, at 8192 bytes or more, or when a read gives
        // nothing: hang-up, error or timeout.
        for (int n; request.find("\r\n\r\n") == std::string::npos && request.size() < 8192 &&
                    (n = read(buffer, sizeof buffer)) > 0;)
            request.append(buffer, size_t(n));
        if (request.compare(0, 4, "GET ") != 0) {
            SSL_free(ssl); // the client gave up, after the handshake at most
            return;
        }
        // For "GET /fw.bin HTTP/1.1" the next space is at 11, so the 7 characters from 4 on give
        // "/fw.bin".
        const std::string path = request.substr(4, request.find(' ', 4) - 4);
        Reply reply{{"<!DOCTYPE html><p>not found</p>"}, "404 Not Found"};
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request.substr(0, request.find(' ', 4)));
            auto agent = request.find("User-Agent: ");
            if (agent != std::string::npos)
                userAgent_ = request.substr(agent + 12, request.find("\r\n", agent) - agent - 12);
            // The reply is copied, so the slow sending below runs without the lock and set() may
            // replace the entry meanwhile.
            if (auto found = replies_.find(path); found != replies_.end())
                reply = found->second;
        }
        size_t length = 0;
        for (const auto& piece : reply.pieces)
            length += piece.size();
        // A stalled reply announces one byte more than it sends: pieces of 3 and 5 bytes declare
        // 9, so the client keeps waiting for the last.
        bool open =
            write("HTTP/1.1 " + reply.status + "\r\nContent-Length: " + std::to_string(length + (reply.stall ? 1 : 0)) +
                  "\r\nConnection: close\r\n\r\n");
        for (size_t i = 0; open && i < reply.pieces.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // An empty piece adds just a pause. Passing it to write would report failure, as zero
            // bytes sent counts as a closed connection.
            open = reply.pieces[i].empty() || write(reply.pieces[i]);
        }
        if (reply.stall) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_; });
        }
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
    }

    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Guards stop_, replies_, requests_ and userAgent_, which the tests and the server thread
    // share. Mutable for the const getters.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::map<std::string, Reply> replies_;
    std::vector<std::string> requests_;
    std::string userAgent_;
    std::atomic<int> connections_{0};
};

} // namespace app::test
