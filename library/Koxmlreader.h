// Reads the XML the system's own files use and reports it through a TXmlEvent sink.
#pragma once

#include "library/Kobase.h"

#include <string>
#include <vector>

namespace ko {

class TStream;
class TXmlEvent;

class TXmlReader : public virtual TBase {
public:
    // Deeper nesting is refused: the tree and its users recurse once per level.
    static constexpr size_t kMaxDepth = 1000;

    TXmlReader() = default;
    // A new reader with an empty tag stack and no sink.
    TXmlReader* clone() const override;
    ~TXmlReader() override = default;

    // Not owned; null drops the events.
    void setEvent(TXmlEvent* event) { event_ = event; }
    // Reads from the stream's position to its end; every error raises through logError.
    void parse(TStream& stream);

private:
    std::string readToken(TStream& stream);
    void parseTag(const std::string& token);
    void parseEndTag(const std::string& token);
    void parseProlog(const std::string& token);
    void parseComment(const std::string& token);
    void parseDoctype(const std::string& token);
    void parseCdata(const std::string& token);
    void parseAttribute(const std::string& token, size_t& position);

    // items inside a token, read from a position that they advance
    std::string readName(const std::string& token, size_t& position);
    std::string readClosing(const std::string& token, size_t& position);
    std::string readSign(const std::string& token, size_t& position);
    std::string readQuoted(const std::string& token, size_t& position);

    std::vector<std::string> tags_; // the open elements, innermost last
    TXmlEvent* event_ = nullptr;
    char quote_ = 0; // the character the last sign item found
};

} // namespace ko
