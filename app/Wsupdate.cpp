// The command Update Firmvare via Halvorn Server.
#include "app/Wsupdate.h"

#include "app/Http.h"
#include "app/Wsmain.h"
#include "device/Wsdevice.h"
#include "library/IniRegistry.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "library/Kostream.h"
#include "platform/Paths.h"
#include "ui/Guard.h"
#include "ui/Job.h"
#include "ui/Prompts.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

constexpr const char* kImagePath = "/update/emergency.bin";
constexpr const char* kDigestPath = "/update/emergency.bin.sha256";
constexpr const char* kFailed = "Download firmware from Halvorn server failed";
constexpr const char* kCancelled = "Download firmware from Halvorn server cancelled. Nothing was programmed.";
constexpr std::size_t kDigestAnswer = 256; // more of the digest file is never read

using Digest = std::array<unsigned char, 32>;

// Takes digits of either case, so 'f' and 'F' both give 15. The -1 for other characters lets the
// caller reject them by sign.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The digest the server publishes beside the image: 64 hex digits, anything after them ignored.
std::optional<Digest> publishedDigest(Http& http, const std::string& url)
{
    std::string text;
    Http::Result result = http.get(url, [&](const char* data, std::size_t size) {
        // The text never grows past 256 bytes, so the subtraction cannot wrap below zero. Reaching
        // that limit returns false, which ends the transfer.
        text.append(data, std::min(size, kDigestAnswer - text.size()));
        return text.size() < kDigestAnswer;
    });
    // Stopped counts as success here because the callback itself ends a long answer. The length
    // test keeps the loop below from indexing past the text.
    if ((result != Http::Result::Done && result != Http::Result::Stopped) || text.size() < 64)
        return std::nullopt;
    Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit of a pair is the high half: "3a" gives 3 << 4 | 10 = 58.
        digest[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return digest;
}

// True only if the hash was computed and filled the whole 32-byte array.
bool sha256(const char* data, std::size_t size, Digest& out)
{
    unsigned int length = 0;
    return EVP_Digest(data, size, out.data(), &length, EVP_sha256(), nullptr) == 1 && length == out.size();
}

// Downloads the image into the buffer and checks it against the published digest; false (and the reason
// logged) when it is not the server's image as published.
bool fetchImage(Http& http, const std::string& host, ko::TMStream& buffer)
{
    const std::string url = updateURL(host, kImagePath);
    if (url.empty()) {
        ko::logPrint("Update host \"%s\" is not set or not a host name\n", ko::escapeBytes(host).c_str());
        return false;
    }
    bool overflow = false;
    const int received = downloadUpdate(http, url, buffer, &overflow);
    if (received <= 0) {
        ko::logPrint("No firmware image from %s\n", url.c_str());
        return false;
    }
    if (overflow) {
        ko::logPrint("Firmware image from %s is larger than %d bytes\n", url.c_str(), buffer.size());
        return false;
    }
    // Until here the buffer's size was its capacity, which the overflow message above still
    // reports. It now shrinks to the bytes received, so that the digest and the upload cover the
    // image without the unused tail.
    buffer.setSize(received);
    std::optional<Digest> published = publishedDigest(http, updateURL(host, kDigestPath));
    Digest actual{};
    if (!published || !sha256(buffer.data, std::size_t(buffer.size()), actual) || actual != *published) {
        ko::logPrint("Firmware image from %s does not match its published digest\n", url.c_str());
        return false;
    }
    // Leaves the position at the first byte for the upload that follows.
    buffer.seek(0, 0);
    return true;
}

} // namespace

// The buffer's size on entry is the room available and stays unchanged. Returns -1 without a
// handle, 0 for a page, a failure or a cancel, and otherwise the bytes stored. An overflow still
// returns a positive count, so callers must look at the flag as well.
int downloadUpdate(Http& http, const std::string& url, ko::TMStream& buffer, bool* overflow)
{
    const int room = buffer.size();
    int total = 0;
    bool html = false;
    bool full = false;
    Http::Result result = http.get(url, [&](const char* data, std::size_t size) {
        // With room for 100 bytes and 90 stored, a chunk of 20 copies 10, sets full and stops the
        // transfer. An image that fits exactly is not an overflow.
        const std::size_t n = std::min(size, std::size_t(room - total));
        if (n > 0)
            std::memcpy(buffer.data + total, data, n);
        total += int(n);
        // the server sent a page instead of an image
        if (total >= 3 && std::memcmp(buffer.data, "<!D", 3) == 0) {
            html = true;
            return false;
        }
        full = n < size;
        return !full;
    });
    if (overflow)
        *overflow = full;
    if (result == Http::Result::NoHandle)
        return -1;
    if (html || result == Http::Result::Failed || result == Http::Result::Cancelled)
        return 0;
    return total;
}

// Returns an empty string for an unusable host. Characters such as '/', '@' and '?' are refused,
// so the setting cannot add a path, a user name or a query; ':' and the brackets allow a port and
// an IPv6 literal. The path is appended unchecked.
std::string updateURL(const std::string& host, const std::string& path)
{
    auto hostChar = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == ':' || c == '[' || c == ']';
    };
    // The empty test is needed because all_of is true for an empty range.
    if (host.empty() || !std::all_of(host.begin(), host.end(), hostChar))
        return {};
    return "https://" + host + path;
}

void TfmMain::UpdateFirmvareviaHalvornserverClick()
{
    verdolux::TDevice* device = verdolux::Device;
    if (!device)
        return;
    if (!confirmFirmwareUpdate())
        return;
    // the server may be slow: the download runs off the GUI thread, and the Cancel beside the gauge, a close
    // of the window and a termination request end it
    operation([&] {
        ko::platform::IniRegistry reg;
        CurlHttp http({programName(ko::platform::Paths::programFile()), reg.readString("Config", "UpdateCAFile", "")});
        ko::TMStream buffer(kUpdateBufferSize);
        const std::string host = reg.readString("Config", "UpdateHost", "");
        bool fetched = false;
        {
            // The cancel hook lives only for this block, and http is declared before it, so the
            // hook never refers to a destroyed object.
            TCancellable download(*this, [&http] { http.cancel(); });
            ui::runJob([&] { fetched = fetchImage(http, host, buffer); });
        }
        // Asked before fetched, since a cancelled download normally leaves that false too and
        // would be reported as a failure. A cancel that comes late still wins over a complete
        // image.
        if (http.cancelled()) {
            ui::prompts().message(ui::MsgKind::Warning, kCancelled, ui::Buttons::Ok);
            return;
        }
        if (!fetched) {
            ui::prompts().message(ui::MsgKind::Warning, kFailed, ui::Buttons::Ok);
            return;
        }
        // Made only after the download, so the pause does not span the wait for the server. The
        // question about losing data likewise comes once a verified image is at hand.
        verdolux::TMonitorPause pause(*device);
        if (ui::prompts().message(ui::MsgKind::Warning, "All data will be lost", ui::Buttons::OkCancel) !=
            ui::Answer::Ok)
            return;
        // This opens a second operation inside the outer one, so a postponed close waits until the
        // outer one ends too. The buffer is lent by pointer and must outlive the upload.
        programDevice(
            [&](const std::function<void(int)>& progress) { return device->uploadFirmware(progress, &buffer); });
        // Reached after a failed upload as well: programDevice has disconnected the device either
        // way, so it must be searched for again.
        pause.keepStopped();
        searchAfterUpload();
    });
}
