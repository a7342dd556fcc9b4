// A small HTTPS client in place of the system's internet functions.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

struct HttpOptions {
    std::string userAgent;
    std::string caFile;       // the certificates trusted; empty: the system's store
    long connectTimeout = 15; // seconds
    long stallTimeout = 30;   // seconds during which less than one byte per second may arrive
    long totalTimeout = 60;   // seconds for the whole transfer: a firmware image is at most 64 KiB
};

class Http {
public:
    enum class Result {
        Done,      // the whole body was received
        Stopped,   // the receiver asked to stop
        Failed,    // no connection, a refused certificate, an answer other than 2xx, a time-out ...
        NoHandle,  // no client could be set up
        Cancelled, // cancel() was called
    };
    // Gets the body piece by piece; answering false stops the transfer.
    using Receiver = std::function<bool(const char* data, std::size_t size)>;

    virtual ~Http() = default;
    // GET of an https URL; proxies come from the usual environment variables.
    virtual Result get(const std::string& url, const Receiver& receive) = 0;
};

// libcurl, HTTPS only, with certificate and host-name checks and no redirects.
class CurlHttp final : public Http {
public:
    explicit CurlHttp(HttpOptions options) : options_(std::move(options)) {}
    Result get(const std::string& url, const Receiver& receive) override;
    // From any thread: ends the transfer under way at once, and every later one before it starts.
    void cancel();
    bool cancelled() const;

private:
    HttpOptions options_;
    mutable std::mutex lock_; // guards the two below
    bool cancelled_ = false;
    void* running_ = nullptr; // the transfer's multi handle, woken by cancel()
};
