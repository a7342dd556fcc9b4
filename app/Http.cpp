/*
 * Fetches one URL over HTTPS on the calling thread, handing the body to a receiver piece by piece.
 * get drives libcurl's multi interface in a loop, and onBody passes each piece on from inside
 * curl_multi_perform. cancel may come from another thread; it shares cancelled_ and running_ with
 * get under lock_. The outcome is put together after the loop from the cancel flag, the receiver's
 * stop and curl's own code.
 */
#include "app/Http.h"

#include "library/Kolog.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

struct Transfer {
    CURL* curl = nullptr;
    // Only a reference: the caller's receiver must outlive the transfer, which it does while get
    // runs.
    const Http::Receiver& receive;
    bool stopped = false;
};

size_t onBody(char* data, size_t, size_t size, void* context)
{
    auto* t = static_cast<Transfer*>(context);
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // Keeps the body of a redirect or error page from the receiver: 302 / 100 is 3, so the
    // transfer breaks off and counts as Failed.
    if (code / 100 != 2)
        return CURL_WRITEFUNC_ERROR;
    try {
        if (t->receive(data, size))
            return size;
    } catch (...) {
        // an exception must not cross the C library; the transfer ends as stopped
    }
    // curl reports a write error for both refusals; this flag tells a receiver's stop from a
    // failure.
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
}

} // namespace

Http::Result CurlHttp::get(const std::string& url, const Receiver& receive)
{
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!curl || !multi)
        return Result::NoHandle;
    CURL* c = curl.get();
    Transfer transfer{c, receive};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, options_.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, options_.userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options_.connectTimeout);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options_.stallTimeout);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options_.totalTimeout);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    CURLM* m = multi.get();
    {
        // Checking the flag and publishing the handle under one lock leaves no gap: a cancel is
        // either seen here or finds running_ to wake.
        std::lock_guard guard(lock_);
        if (cancelled_)
            return Result::Cancelled;
        running_ = m;
    }
    // the multi interface, so that a cancel wakes the wait for the network at once
    curl_multi_add_handle(m, c);
    CURLcode code = CURLE_OK;
    bool cancelled = false;
    for (int active = 1; active > 0;) {
        if (curl_multi_perform(m, &active) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        // A wakeup sent before the wait begins is kept by curl and ends this poll at once.
        if (active > 0)
            curl_multi_poll(m, nullptr, 0, 1000, nullptr);
        std::lock_guard guard(lock_);
        // Checked after the last pass too, so a cancel wins even when the body is complete.
        if ((cancelled = cancelled_))
            break;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m, &left))
        if (message->msg == CURLMSG_DONE)
            code = message->data.result;
    {
        // Must come before multi is destroyed at return, or cancel could wake a freed handle.
        std::lock_guard guard(lock_);
        running_ = nullptr;
    }
    curl_multi_remove_handle(m, c);
    if (cancelled) {
        ko::logPrint("Http::get -> %s: cancelled\n", url.c_str());
        return Result::Cancelled;
    }
    // Tested before code, which holds a write error in this case.
    if (transfer.stopped)
        return Result::Stopped;
    if (code != CURLE_OK) {
        ko::logPrint("Http::get -> %s: %s\n", url.c_str(), curl_easy_strerror(code));
        return Result::Failed;
    }
    return Result::Done;
}

void CurlHttp::cancel()
{
    // Held through the wakeup, so get cannot retire the handle meanwhile.
    std::lock_guard guard(lock_);
    cancelled_ = true;
    if (running_)
        curl_multi_wakeup(static_cast<CURLM*>(running_));
}

bool CurlHttp::cancelled() const
{
    std::lock_guard guard(lock_);
    return cancelled_;
}
