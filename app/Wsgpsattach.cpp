// The command Attach GPS File: positions for the active document from a GPS logger's card.
#include "app/Wsmain.h"

#include "app/Wsdataform.h"
#include "library/IniRegistry.h"
#include "library/Kolog.h"
#include "library/Komath.h"
#include "library/Kostream.h"
#include "platform/Volumes.h"
#include "records/Kogps.h"
#include "ui/Job.h"
#include "ui/Prompts.h"

#include <QTabWidget>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <tuple>
#include <utility>

using verdolux::TGPSData;

namespace {

namespace fs = std::filesystem;

// ASCII case is ignored: the cards carry FAT file systems, where the loggers write names in either case
bool sameName(const std::string& a, const std::string& b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool isFolder(const fs::directory_entry& e)
{
    std::error_code ec;
    return e.is_directory(ec);
}

bool isFile(const fs::directory_entry& e)
{
    std::error_code ec;
    return e.is_regular_file(ec);
}

// The entries of a folder in name order; none when it cannot be read.
std::vector<fs::directory_entry> entries(const fs::path& folder)
{
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(*it);
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
    return out;
}

// The first entry of the kind whose name matches.
template <class Match>
std::optional<fs::path> first(const std::vector<fs::directory_entry>& list, bool (*kind)(const fs::directory_entry&),
                              Match match)
{
    for (const auto& e : list)
        if (match(e.path().filename().string()) && kind(e))
            return e.path();
    return std::nullopt;
}

auto named(const char* name)
{
    return [name](const std::string& n) { return sameName(n, name); };
}

// The places a logger leaves its file on a root, in the order they are tried.
std::optional<fs::path> gpsFileOn(const fs::path& root)
{
    const auto top = entries(root);
    if (auto log = first(top, isFile, named("gpslog.dat")))
        return log;
    auto evr = [](const std::string& n) { return n.size() >= 4 && sameName(n.substr(n.size() - 4), ".evr"); };
    if (auto found = first(top, isFile, evr))
        return found;
    std::optional<fs::path> folder = first(top, isFolder, named("Garmin"));
    for (const char* name : {"GPX", "Current"})
        if (folder)
            folder = first(entries(*folder), isFolder, named(name));
    if (!folder)
        return std::nullopt;
    return first(entries(*folder), isFile, named("Current.gpx"));
}

// What an attach did to the measurements' positions, as a success flag and its message.
std::pair<bool, std::string> attachOutcome(const TPositionCount& before, const TPositionCount& after)
{
    const int added = after.positioned - before.positioned;
    if (added > 0)
        return {true, ko::strFormat("GPS information added to %d of %d measurements", added, after.measurements)};
    if (before.measurements > 0 && before.positioned == before.measurements)
        return {true, "Every measurement has GPS information already"};
    // nothing added, yet fixes lie near measurements: those had their positions, as after an earlier attach
    if (before.positionedNearTrack > 0)
        return {true, "Every measurement near a fix of this GPS file has its position already"};
    return {false, ko::strFormat("No GPS fix lies within %d seconds of a measurement", verdolux::kFixTolerance)};
}

} // namespace

std::string TfmMain::findGPSFile()
{
    using ko::platform::IniRegistry;
    const std::string listed = IniRegistry().readString("Config", "GPSRoots", "");
    for (const std::string& root : ko::platform::Volumes(listed).listRoots()) {
        if (std::optional<fs::path> file = gpsFileOn(root)) {
            ko::logPrint("find file with gps information %s\n", root.c_str());
            return file->string();
        }
    }
    return {};
}

ko::Ref<TGPSData> TfmMain::loadGPSFile(const std::string& path)
{
    ko::TFStream in(path, "rb");
    ko::Ref<TGPSData> track(new TGPSData);
    if (!track->importFile(in))
        return {};
    return track;
}

ko::Ref<TGPSData> TfmMain::readGPS()
{
    const std::string path = findGPSFile();
    if (path.empty())
        return {};
    return loadGPSFile(path);
}

void TfmMain::meAttachGPSFileClick()
{
    operation([this] {
        bool success = false;
        std::string message = "Can not find ActivePage";
        std::exception_ptr failure;
        try {
            [&] {
                TDataForm* form = formAt(PageControl->currentIndex());
                if (!form)
                    return;
                message = "Can not find file with GPS information";
                // the search and a large logger file take a while
                ko::Ref<TGPSData> track;
                ui::runJob([&] { track = readGPS(); });
                if (!track)
                    return;
                success = true;
                message = "GPS file with information is Empty";
                if (track->empty())
                    return;
                const TPositionCount before = form->positions(*track);
                success = form->attachGPS(track.get());
                form->update();
                message = "Can not find GPS section";
                if (!success)
                    return;
                std::tie(success, message) = attachOutcome(before, form->positions(*track));
            }();
        } catch (...) {
            failure = std::current_exception();
        }
        // the outcome is shown on every way out; an error that ended the command is shown after it
        ui::prompts().message(success ? ui::MsgKind::Information : ui::MsgKind::Error, message, ui::Buttons::Ok);
        if (failure)
            std::rethrow_exception(failure);
    });
}
