// Firmware from the maker's update server.
#pragma once

#include <string>

class Http;
namespace ko {
class TMStream;
}

// The download buffer's room.
constexpr int kUpdateBufferSize = 65536;

// Fetches the URL into the buffer (its room: its size). Returns the number of bytes received, 0 when
// nothing usable arrived (a failed transfer, an HTML page starting "<!D", an empty answer), -1 when no
// client could be set up. A longer answer is cut at the room; overflow (when not null) tells it.
int downloadUpdate(Http& http, const std::string& url, ko::TMStream& buffer, bool* overflow = nullptr);

// "https://<host><path>" for the host of the setting Config/UpdateHost ("name" or "name:port"); empty
// when the setting is empty or is no host name (a URL of another scheme among them).
std::string updateURL(const std::string& host, const std::string& path);
