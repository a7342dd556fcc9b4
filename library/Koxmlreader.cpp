/*
 * Splits a stream into tokens, each a whole piece of markup or a run of text, and reports them to
 * the sink as events. parse picks a handler by the token's first characters; the handlers walk
 * through the token with a position that the read functions advance. tags_ holds the open
 * elements, so that end tags can be matched and an unfinished document noticed. Events go out
 * while a token is still being checked, so a sink may have received part of a document when an
 * error raises. Entities are not decoded: text and values arrive as they stand in the stream.
 */
#include "library/Koxmlreader.h"

#include "library/Komath.h"
#include "library/Kostream.h"
#include "library/Koxml.h"

#include <algorithm>

namespace ko {

namespace {

// Every byte up to 32 and, read as signed, every byte from 128 on.
bool isBlank(char c) { return static_cast<signed char>(c) <= 32; }

bool isNameChar(char c) { return isIdentChar(c) || isDigit(c); }

void skipBlanks(const std::string& token, size_t& position)
{
    while (position < token.size() && isBlank(token[position]))
        ++position;
}

// The next count characters, fewer at the end of the token.
std::string take(const std::string& token, size_t& position, size_t count)
{
    // substr throws when the position lies beyond the end, hence the min.
    std::string part = token.substr(std::min(position, token.size()), count);
    position += part.size();
    return part;
}

// One byte, or false at the end of the stream.
bool readByte(TStream& stream, char& c) { return !stream.eof() && stream.read(&c, 1) == 1; }

} // namespace

TXmlReader* TXmlReader::clone() const { return new TXmlReader; }

void TXmlReader::parse(TStream& stream)
{
    // A parse that raised leaves its open elements behind.
    tags_.clear();
    for (;;) {
        std::string token = readToken(stream);
        // Only the end of the input gives an empty token, as a text token holds at least one
        // character.
        if (token.empty()) {
            if (!tags_.empty())
                logError("TXmlReader::parse --> TagStack not empty");
            return;
        }
        // The longer prefixes must be tested before the plain "<", which would match them all.
        if (token.starts_with("<!DOCTYPE"))
            parseDoctype(token);
        else if (token.starts_with("<![CDATA["))
            parseCdata(token);
        else if (token.starts_with("<?xml"))
            parseProlog(token);
        else if (token.starts_with("<!--"))
            parseComment(token);
        else if (token.starts_with("</"))
            parseEndTag(token);
        else if (token.starts_with("<"))
            parseTag(token);
        else if (event_)
            event_->text(token);
    }
}

std::string TXmlReader::readToken(TStream& stream)
{
    char c = 0;
    for (;;) {
        // A zero byte between tokens ends the document just as the end of the stream does.
        if (!readByte(stream, c) || c == 0)
            return {};
        if (!isBlank(c))
            break;
    }
    std::string token(1, c);
    if (c == '<') {
        // Counts nested brackets, so a comment such as <!-- <b> --> stays one token: the depth
        // goes 1, 2, 1, 0.
        int depth = 1;
        while (depth > 0) {
            if (!readByte(stream, c))
                logError("TXmlReader::readToken --> stream is empty");
            token += c;
            if (c == '<')
                ++depth;
            else if (c == '>')
                --depth;
        }
        return token;
    }
    for (;;) {
        if (!readByte(stream, c))
            logError("TXmlReader::readToken --> stream is empty");
        if (c == '<') {
            // Steps back one byte so that the next call starts with the '<'; the stream must
            // therefore be able to seek. Blanks before the '<' remain part of the text.
            stream.seek(-1, 1);
            return token;
        }
        token += c;
    }
}

void TXmlReader::parseTag(const std::string& token)
{
    size_t position = 1;
    std::string name = readName(token, position);
    if (name.empty())
        logError("TXmlReader::parseTag --> name is empty");
    // Tested before the push: 1000 elements may be open at once, and the next one raises.
    if (tags_.size() >= kMaxDepth)
        logError("TXmlReader::parseTag -> more than %zu nested elements", kMaxDepth);
    // Must precede parseAttribute, because the tree adds attributes to the node that this event
    // creates.
    if (event_)
        event_->startElement(name);
    tags_.push_back(name);
    parseAttribute(token, position);
    std::string closing = readClosing(token, position);
    // An element closed in its own tag gets its end event here, so <a/> reports the same start and
    // end as <a></a>.
    if (closing == "/>") {
        tags_.pop_back();
        if (event_)
            event_->endElement(name);
    } else if (closing != ">") {
        logError("TXmlReader::parseTag -> expect '>' or '/>'");
    }
}

void TXmlReader::parseAttribute(const std::string& token, size_t& position)
{
    for (;;) {
        // An empty name is the normal end of the list; what follows, such as "/>" or "?>", is left
        // for the caller to check.
        std::string name = readName(token, position);
        if (name.empty())
            return;
        if (readSign(token, position) != "=")
            logError("TXmlReader::parseAttribute -> expect '='");
        std::string open = readSign(token, position);
        if (open != "\"" && open != "'")
            logError("TXmlReader::parseAttribute -> expect ''");
        // Relies on quote_ as set by the readSign just before: the value runs to the same kind of
        // quote, so "it's" keeps its apostrophe.
        std::string value = readQuoted(token, position);
        std::string close = readSign(token, position);
        if (close != "\"" && close != "'")
            logError("TXmlReader::parseAttribute -> expect ''");
        if (event_)
            event_->attribute(name, value);
    }
}

void TXmlReader::parseEndTag(const std::string& token)
{
    size_t position = 2;
    std::string name = readName(token, position);
    // An end tag with no element open passes this check and is still reported, so a sink must cope
    // with it.
    if (!tags_.empty() && tags_.back() != name)
        logError("TXmlReader::parseEndTag -> %s != %s", tags_.back().c_str(), name.c_str());
    if (event_)
        event_->endElement(name);
    if (!tags_.empty())
        tags_.pop_back();
}

void TXmlReader::parseProlog(const std::string& token)
{
    // Skips the five characters of "<?xml".
    size_t position = 5;
    if (event_)
        event_->startProlog();
    parseAttribute(token, position);
    if (event_)
        event_->endProlog();
    skipBlanks(token, position);
    if (take(token, position, 2) != "?>")
        logError("TXmlReader::parseProlog -> expect '?>'");
}

void TXmlReader::parseComment(const std::string& token)
{
    size_t position = 4;
    // The first "--" ends the text. <!--a--> gives "a" and leaves "-->"; <!--a--b--> also gives
    // "a" but leaves "--b", which raises below.
    size_t end = token.find("--", position);
    if (end == std::string::npos)
        end = std::max(token.size() - 1, position);
    std::string text = take(token, position, end - position);
    if (event_)
        event_->comment(text);
    if (take(token, position, 3) != "-->")
        logError("TXmlReader::parseProlog -> expect '-->'");
}

void TXmlReader::parseDoctype(const std::string&) { logError("TXmlReader::parseDoctype -> is not implementation"); }

void TXmlReader::parseCdata(const std::string&) { logError("TXmlReader::parseCdata -> is not implementation"); }

std::string TXmlReader::readName(const std::string& token, size_t& position)
{
    skipBlanks(token, position);
    size_t start = position;
    while (position < token.size() && isNameChar(token[position]))
        ++position;
    return token.substr(start, position - start);
}

std::string TXmlReader::readClosing(const std::string& token, size_t& position)
{
    skipBlanks(token, position);
    size_t start = position;
    while (position < token.size() && inSet("!-/>?]", token[position]))
        ++position;
    return token.substr(start, position - start);
}

std::string TXmlReader::readSign(const std::string& token, size_t& position)
{
    skipBlanks(token, position);
    if (position >= token.size())
        return {};
    // Other characters are not consumed and give an empty string, which the callers turn into an
    // error.
    quote_ = token[position];
    if (quote_ != '=' && quote_ != '"' && quote_ != '\'')
        return {};
    ++position;
    return std::string(1, quote_);
}

std::string TXmlReader::readQuoted(const std::string& token, size_t& position)
{
    size_t end = token.find(quote_, position);
    // Without a closing quote the rest of the token is taken; the readSign that follows finds
    // nothing and parseAttribute raises.
    if (end == std::string::npos)
        end = token.size();
    return take(token, position, end - position);
}

} // namespace ko
