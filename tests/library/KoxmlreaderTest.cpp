/*
 * Checks the XML reader by the events it fires and the error it stops with. run gives a document
 * to a reader through a memory stream, a Recorder turns the events into one string, and the table
 * test compares that string and the error text. Events go out while the document is being read, so
 * those fired before an error stay in the log. The other tests cover the depth limit, reuse after
 * a failure and the start position.
 */
#include "library/Koxmlreader.h"
#include "library/Kostream.h"
#include "library/Koxml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace std::string_literals;

namespace {

// Writes every event as a short mark: S(name) E(name) P p C(text) T(text) A(name=value).
struct Recorder : ko::TXmlEvent {
    std::string log;
    // Counted apart from the log so that the depth test can compare a number.
    int starts = 0;
    void startElement(const std::string& name) override
    {
        log += "S(" + name + ")";
        ++starts;
    }
    void endElement(const std::string& name) override { log += "E(" + name + ")"; }
    void startProlog() override { log += "P"; }
    void endProlog() override { log += "p"; }
    void comment(const std::string& text) override { log += "C(" + text + ")"; }
    void text(const std::string& text) override { log += "T(" + text + ")"; }
    void attribute(const std::string& name, const std::string& value) override
    {
        log += "A(" + name + "=" + value + ")";
    }
};

// A memory stream holding a copy of the text.
std::unique_ptr<ko::TMStream> memoryOf(const std::string& text)
{
    void* buffer = std::malloc(text.size() + 1);
    // Copied by length, so zero bytes inside a document survive.
    std::memcpy(buffer, text.data(), text.size());
    return std::make_unique<ko::TMStream>(buffer, static_cast<int>(text.size()), 3);
}

// The events fired and the error text, empty when the parse succeeded.
std::pair<std::string, std::string> run(const std::string& document)
{
    Recorder sink;
    ko::TXmlReader reader;
    reader.setEvent(&sink);
    auto stream = memoryOf(document);
    try {
        reader.parse(*stream);
    } catch (const ko::Exception& e) {
        return {sink.log, e.what()};
    }
    return {sink.log, ""};
}

struct Case {
    // Strings and not char pointers, because some documents and events hold zero bytes.
    std::string document;
    std::string events;
    std::string error;
};

const char* const kEmpty = "TXmlReader::readToken --> stream is empty";
const char* const kQuote = "TXmlReader::parseAttribute -> expect ''";
const char* const kCommentEnd = "TXmlReader::parseProlog -> expect '-->'";
const char* const kTagEnd = "TXmlReader::parseTag -> expect '>' or '/>'";
const char* const kNoName = "TXmlReader::parseTag --> name is empty";

} // namespace

TEST(TXmlReader, EventsAndErrors)
{
    // Blanks before a text are dropped and those after it kept. Entities are passed on undecoded,
    // and both x attributes of one tag are reported, which the tree's attribute list would refuse.
    // A zero byte inside a text is kept, but between tags it ends the parse without an error. A
    // tag is read up to its first > before its events fire: one cut off earlier reports nothing,
    // while a > inside a quoted value ends the tag early, so S(a) is reported and then the closing
    // quote is missing. A name ends at a hyphen, so my-tag starts as my.
    const Case cases[] = {
        {"", "", ""},
        {" \t\r\n  ", "", ""},
        {"\xEF\xBB\xBF<a/>", "S(a)E(a)", ""},
        {"<a x='1' y=\"2\"/>", "S(a)A(x=1)A(y=2)E(a)", ""},
        {"<a x='1'y='2'/>", "S(a)A(x=1)A(y=2)E(a)", ""},
        {"<a x='1' x='2'/>", "S(a)A(x=1)A(x=2)E(a)", ""},
        {"<a x = 'it\"s' >t</a>", "S(a)A(x=it\"s)T(t)E(a)", ""},
        {"<a>  hello world  </a>", "S(a)T(hello world  )E(a)", ""},
        {"<a b='&lt;'>&lt;&amp;</a>", "S(a)A(b=&lt;)T(&lt;&amp;)E(a)", ""},
        {"< a >t</ a >", "S(a)T(t)E(a)", ""},
        {"<a>\xE9t\xE9\n</a>", "S(a)T(t\xE9\n)E(a)", ""},
        {"<a>x\0y</a>"s, "S(a)T(x\0y)E(a)"s, ""},
        {"<a/>\0<b>"s, "S(a)E(a)", ""},
        {"<?xml version=\"1.0\" encoding='UTF-8'?>\n<!--c-->\n<r><b/></r>",
         "PA(version=1.0)A(encoding=UTF-8)pC(c)S(r)S(b)E(b)E(r)", ""},
        {"<!---->", "C()", ""},
        {"top<a/>", "T(top)S(a)E(a)", ""},
        {"</a><b/>", "E(a)S(b)E(b)", ""},
        {"<a/><b/>", "S(a)E(a)S(b)E(b)", ""},
        {"<a><b>t</b>u</a>", "S(a)S(b)T(t)E(b)T(u)E(a)", ""},
        // errors, with the events fired before them
        {"<a>", "S(a)", "TXmlReader::parse --> TagStack not empty"},
        {"<a x='1'", "", kEmpty},
        {"<a/>text", "S(a)E(a)", kEmpty},
        {"<a></b>", "S(a)", "TXmlReader::parseEndTag -> a != b"},
        {"<a><b></a>", "S(a)S(b)", "TXmlReader::parseEndTag -> b != a"},
        {"<!-- a > b -->", "C( a )", kCommentEnd},
        {"<!--a--b-->", "C(a)", kCommentEnd},
        {"<my-tag/>", "S(my)", kTagEnd},
        {"<a x='1' /->", "S(a)A(x=1)", kTagEnd},
        {"<!DOCTYPE html><a/>", "", "TXmlReader::parseDoctype -> is not implementation"},
        {"<![CDATA[x]]>", "", "TXmlReader::parseCdata -> is not implementation"},
        {"<!doctype html>", "", kNoName},
        {"<?pi x?>", "", kNoName},
        {"<>", "", kNoName},
        {"<?xml version='1.0'>", "PA(version=1.0)p", "TXmlReader::parseProlog -> expect '?>'"},
        {"<a x/>", "S(a)", "TXmlReader::parseAttribute -> expect '='"},
        {"<a x=1/>", "S(a)", kQuote},
        {"<a x='1\"/>", "S(a)", kQuote},
        {"<a x='1>2'/>", "S(a)", kQuote},
    };
    for (const Case& c : cases) {
        auto [events, error] = run(c.document);
        // Events are compared for failing documents too, which fixes how far the reader gets.
        EXPECT_EQ(events, c.events) << c.document;
        EXPECT_EQ(error, c.error) << c.document;
    }
}

TEST(TXmlReader, RefusesNestingBeyondTheBound)
{
    auto nested = [](size_t depth) {
        std::string open, close;
        for (size_t i = 0; i < depth; ++i) {
            open += "<d>";
            close += "</d>";
        }
        return open + close;
    };
    // Exactly kMaxDepth open elements are accepted, one more is refused.
    EXPECT_EQ(run(nested(ko::TXmlReader::kMaxDepth)).second, "");

    Recorder sink;
    ko::TXmlReader reader;
    reader.setEvent(&sink);
    auto stream = memoryOf(nested(ko::TXmlReader::kMaxDepth + 1));
    EXPECT_THROW(reader.parse(*stream), ko::Exception);
    // The element that goes too deep is refused before its start is reported.
    EXPECT_EQ(sink.starts, static_cast<int>(ko::TXmlReader::kMaxDepth));
}

TEST(TXmlReader, ParsesAgainAfterFailureAndWithoutSink)
{
    Recorder sink;
    ko::TXmlReader reader;
    reader.setEvent(&sink);
    auto broken = memoryOf("<a><b>");
    // Stops with a and b still open. Were they left on the reader's stack, the next document,
    // though complete, would fail because the stack is not empty.
    EXPECT_THROW(reader.parse(*broken), ko::Exception);

    sink.log.clear();
    auto good = memoryOf("<c/>");
    reader.parse(*good);
    EXPECT_EQ(sink.log, "S(c)E(c)");

    // a clone starts without a sink: it reads but reports nothing
    std::unique_ptr<ko::TXmlReader> copy(reader.clone());
    sink.log.clear();
    auto again = memoryOf("<c x='1'>t<!--n--></c>");
    copy->parse(*again);
    EXPECT_EQ(sink.log, "");
}

TEST(TXmlReader, StartsAtTheStreamPosition)
{
    auto stream = memoryOf("<a/><b/>");
    // The first element takes 4 characters, so reading starts at the second.
    stream->seek(4, 0);
    Recorder sink;
    ko::TXmlReader reader;
    reader.setEvent(&sink);
    reader.parse(*stream);
    EXPECT_EQ(sink.log, "S(b)E(b)");
}
