/*
 * Keeps named values in sections of a text file and offers them as strings, integers and booleans.
 * Each call loads the whole file again, so nothing is cached between calls, and a write puts back
 * all lines with one changed or added. A process-wide lock covers each load and each
 * load-change-store cycle. Names are checked and values escaped, so what is written stays on one
 * line and can be found again. An unreadable file makes a read return its default, while a write
 * reports an error and leaves the file alone.
 */
#include "library/IniRegistry.h"

#include "library/Kobase.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ko::platform {

namespace {

// A settings file beyond this size is not ours; it is neither read nor replaced.
constexpr size_t kFileLimit = 1 << 20;

// One lock for every settings file of the process, so that read-modify-write cycles do not interleave.
std::mutex fileLock;

// Folds ASCII letters only, so matching names does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isControl(char c)
{
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// Values are stored on one line: backslash, control characters and blanks at either end are escaped.
std::string encodeValue(std::string_view value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // findText trims the text after '=', so a blank at either end has to be escaped to
        // survive: " a " is stored as \x20a\x20. Blanks inside stay as they are.
        bool edge = i == 0 || i + 1 == value.size();
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (isControl(c) || (c == ' ' && edge)) {
            // Room for the backslash, the x, two digits and the closing zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        } else
            out += c;
    }
    return out;
}

// Returns -1 for a character that is no hex digit, which decodeValue tests before it uses the
// result.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// An unknown escape stays as it is written.
std::string decodeValue(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char next = text[i + 1];
        if (next == '\\' || next == 'n' || next == 'r' || next == 't') {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
            ++i;
        } else if (next == 'x' && i + 3 < text.size() && hexDigit(text[i + 2]) >= 0 && hexDigit(text[i + 3]) >= 0) {
            // \x41 gives 4 * 16 + 1 = 65, the letter A. The test above makes sure both digits lie
            // inside the text.
            out += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
        } else
            out += c;
    }
    return out;
}

// The file's lines; an empty list for a missing file, nothing when it cannot be read.
std::optional<std::vector<std::string>> loadLines(const std::string& file, std::string& reason)
{
    std::vector<std::string> lines;
    // O_NONBLOCK keeps the open from waiting on a pipe, for instance; the S_ISREG test below then
    // refuses whatever is no regular file.
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file counts as empty, so the first write can create it.
        if (errno == ENOENT)
            return lines;
        reason = "Cannot read file '" + file + "'";
        return std::nullopt;
    }
    struct stat st = {};
    std::string bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[4096];
    while (ok) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 is the end of the file and means success; a negative one is a real
            // error, since EINTR was dealt with above.
            ok = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
        // Checked after each block, so at most one block beyond the limit is held in memory before
        // reading stops.
        ok = bytes.size() <= kFileLimit;
    }
    ::close(fd);
    if (!ok) {
        reason = "Cannot read file '" + file + "'";
        return std::nullopt;
    }
    size_t start = 0;
    while (start < bytes.size()) {
        // A last line without a line break still counts, and a break at the end of the file adds
        // no empty line.
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        // line ends are rewritten as '\n' alone
        size_t length = end - start;
        if (length > 0 && bytes[start + length - 1] == '\r')
            --length;
        lines.emplace_back(bytes, start, length);
        start = end + 1;
    }
    return lines;
}

bool isSection(std::string_view line)
{
    line = trim(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// Call only for a line isSection accepts; a shorter one would make size() - 2 wrap around.
std::string_view sectionOf(std::string_view line)
{
    line = trim(line);
    return line.substr(1, line.size() - 2);
}

// The lines [first, last) that belong to the section, after its header; first == 0 when it is missing.
struct Range {
    size_t first = 0;
    size_t last = 0;
};

// The first header with this name wins, so a repeated section further down is not looked at.
Range findSection(const std::vector<std::string>& lines, std::string_view section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!isSection(lines[i]) || !sameName(sectionOf(lines[i]), section))
            continue;
        size_t end = i + 1;
        while (end < lines.size() && !isSection(lines[end]))
            ++end;
        return {i + 1, end};
    }
    return {};
}

// The index of the name's line inside the range, or range.last.
size_t findValue(const std::vector<std::string>& lines, Range range, std::string_view name)
{
    for (size_t i = range.first; i < range.last; ++i) {
        size_t equals = lines[i].find('=');
        // A commented line such as ";a=b" has the name ";a", which checkName refuses, so it cannot
        // match.
        if (equals != std::string::npos && sameName(trim(std::string_view(lines[i]).substr(0, equals)), name))
            return i;
    }
    return range.last;
}

std::optional<std::string> findText(const std::vector<std::string>& lines, std::string_view section,
                                    std::string_view name)
{
    Range range = findSection(lines, section);
    if (range.first == 0)
        return std::nullopt;
    size_t at = findValue(lines, range, name);
    if (at == range.last)
        return std::nullopt;
    const std::string& line = lines[at];
    // Cuts at the first '=', so a value may itself contain that sign.
    return decodeValue(trim(std::string_view(line).substr(line.find('=') + 1)));
}

// Names are written unescaped, so whatever would break the line format is refused: blanks at the
// ends, control characters, the sign that ends the name, and a first character that would make the
// line look like a header or a comment.
void checkName(const std::string& text, bool section)
{
    bool ok = !text.empty() && trim(text).size() == text.size();
    for (char c : text)
        ok = ok && !isControl(c) && c != (section ? ']' : '=');
    ok = ok && text.front() != '[' && text.front() != ';' && text.front() != '#';
    if (!ok)
        logError("IniRegistry -> Invalid name '%s'", text.c_str());
}

std::string folderOf(const std::string& path)
{
    // "/b/a.ini" gives "/b", "/a.ini" gives "/", and a bare "a.ini" gives ".".
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string read(const std::string& file, const std::string& section, const std::string& name, const std::string& def)
{
    std::string reason;
    std::lock_guard<std::mutex> lock(fileLock);
    auto lines = loadLines(file, reason);
    // The reason is dropped: a file that cannot be read gives the default, just like a missing
    // value.
    if (!lines)
        return def;
    return findText(*lines, section, name).value_or(def);
}

void write(const std::string& file, const std::string& section, const std::string& name, const std::string& value)
{
    std::string reason;
    // Held from the load to the store, so two writes in this process cannot lose each other's
    // change.
    std::lock_guard<std::mutex> lock(fileLock);
    auto lines = loadLines(file, reason);
    // The lines are used right after this, so logError must not return here.
    if (!lines)
        logError("IniRegistry::write -> %s", reason.c_str());
    std::string line = name + "=" + encodeValue(value);
    Range range = findSection(*lines, section);
    if (range.first == 0) {
        // Puts one blank line before a new section, unless the file is empty or already ends in
        // one.
        if (!lines->empty() && !trim(lines->back()).empty())
            lines->emplace_back();
        lines->push_back("[" + section + "]");
        lines->push_back(line);
    } else if (size_t at = findValue(*lines, range, name); at < range.last) {
        (*lines)[at] = line;
    } else {
        // after the section's last value, before the blank lines that part it from the next one
        size_t end = range.last;
        while (end > range.first && trim((*lines)[end - 1]).empty())
            --end;
        lines->insert(lines->begin() + static_cast<std::ptrdiff_t>(end), line);
    }
    // The other lines, comments included, go back as they were read, apart from their line ends.
    std::string bytes;
    for (const std::string& l : *lines)
        bytes += l + "\n";
    // The folder is made first, since a new settings file may have none yet. Mode 0600 lets only
    // the owner read and write the file.
    if (!makeFolders(folderOf(file)) || !writeFileAtomic(file, bytes, &reason, 0600)) {
        // makeFolders is not given the reason, so an empty one is put down to the folder.
        if (reason.empty())
            reason = "Cannot create the folder of '" + file + "'";
        logError("IniRegistry::write -> %s", reason.c_str());
    }
}

} // namespace

// The key is the base kKey, in any letter case, alone or followed by a backslash and a subkey.
// With the subkey Sub, the prefix is "Sub\" and the section Export10 is stored as [Sub\Export10].
IniRegistry::IniRegistry(const std::string& key, std::string file) : file_(std::move(file))
{
    std::string_view base(kKey);
    std::string_view rest(key);
    // substr clamps to the key's length, so a key shorter than the base fails the comparison
    // instead of reading past its end.
    bool known = sameName(rest.substr(0, base.size()), base);
    rest.remove_prefix(std::min(rest.size(), base.size()));
    if (!known || (!rest.empty() && (rest.front() != '\\' || rest.size() == 1)))
        logError("IniRegistry -> Unknown key '%s'", key.c_str());
    if (!rest.empty())
        prefix_ = std::string(rest.substr(1)) + "\\";
    if (file_.empty())
        file_ = Paths::settingsFile();
}

// The check covers the whole name with its prefix, because that is what goes into the header line.
std::string IniRegistry::sectionName(const std::string& section) const
{
    std::string full = prefix_ + section;
    checkName(full, true);
    return full;
}

std::string IniRegistry::readString(const std::string& section, const std::string& name, const std::string& def) const
{
    checkName(name, false);
    return read(file_, sectionName(section), name, def);
}

int IniRegistry::readInteger(const std::string& section, const std::string& name, int def) const
{
    int value = def;
    // Text that parseInt refuses gives the default, so a damaged entry does not stop the caller.
    return parseInt(readString(section, name, std::string()), value) ? value : def;
}

bool IniRegistry::readBool(const std::string& section, const std::string& name, bool def) const
{
    // writeBool stores 1 or 0, but any other number except 0 also reads as true.
    return readInteger(section, name, def ? 1 : 0) != 0;
}

void IniRegistry::writeString(const std::string& section, const std::string& name, const std::string& value)
{
    // Only the name is checked; the value may hold any characters, because write escapes it.
    checkName(name, false);
    write(file_, sectionName(section), name, value);
}

void IniRegistry::writeInteger(const std::string& section, const std::string& name, int value)
{
    writeString(section, name, std::to_string(value));
}

void IniRegistry::writeBool(const std::string& section, const std::string& name, bool value)
{
    writeString(section, name, value ? "1" : "0");
}

} // namespace ko::platform
