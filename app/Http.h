// A small HTTPS client in place of the system's internet functions.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct HttpOptions {
    std::string userAgent;
    std::string caFile;       // the certificates trusted; empty: the system's store
    long connectTimeout = 15; // seconds
    long stallTimeout = 30;   // seconds during which less than one byte per second may arrive
};

class Http {
public:
    enum class Result {
        Done,     // the whole body was received
        Stopped,  // the receiver asked to stop
        Failed,   // no connection, a refused certificate, an answer other than 2xx, a time-out ...
        NoHandle, // no client could be set up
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

private:
    HttpOptions options_;
};
