/*
 * Covers the XML tree built by parsing: lookups by name and index, text, repeated and failed
 * parses, writing, copying and loading from a file. parseText feeds a string through a memory
 * stream, written gives a node's output as a string, and errorOf turns a thrown ko::Exception into
 * its message, so that results and errors can be compared as strings. The tree itself is the root
 * node, and top-level elements, prologs and comments are its children.
 */
#include "library/Koxml.h"
#include "library/Kostream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

void parseText(ko::TXmlTree& tree, const std::string& text)
{
    // One byte more than the text keeps the request above zero for an empty text; the size given
    // to the stream leaves that byte out.
    void* buffer = std::malloc(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size());
    ko::TMStream stream(buffer, static_cast<int>(text.size()), 3);
    tree.parse(stream);
}

std::string written(ko::TXmlNode& node)
{
    ko::TMStream out;
    node.write(out, 0);
    return out.size() ? std::string(out.data, out.size()) : std::string();
}

std::string errorOf(auto&& action)
{
    // An empty result means that nothing was thrown; an exception of another type passes through
    // and fails the test.
    try {
        action();
    } catch (const ko::Exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(TXmlTree, BuildsDeclarationCommentAndElement)
{
    ko::TXmlTree tree;
    parseText(tree, "<?xml version=\"1.0\"?><!--c--><a x='1'/>");
    EXPECT_EQ(tree.name, "root");
    ASSERT_EQ(tree.count(), 3);

    ko::TXmlNode& prolog = tree[0];
    EXPECT_TRUE(prolog.is<ko::TXmlProlog>());
    EXPECT_EQ(prolog.name, "");
    EXPECT_EQ(prolog.attributes["version"].asString(), "1.0");
    EXPECT_EQ(prolog.count(), 0);

    EXPECT_TRUE(tree[1].is<ko::TXmlComment>());
    EXPECT_EQ(tree[1].text, "c");

    ko::TXmlNode& a = tree["a"];
    EXPECT_EQ(&a, &tree[2]);
    EXPECT_EQ(a.attributes["x"].asInt(), 1);
    EXPECT_EQ(a.text, "");
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.parent(), &tree);
    EXPECT_EQ(tree.find(""), 0); // the first prolog or comment
}

TEST(TXmlTree, LookupsAndTheirErrors)
{
    ko::TXmlTree tree;
    parseText(tree, "<r><p n='1'/><q/><p n='2'/></r>");
    ko::TXmlNode& r = tree["r"];
    ASSERT_EQ(r.count(), 3);
    EXPECT_EQ(r.find("p"), 0);
    EXPECT_EQ(r.find("q"), 1);
    EXPECT_EQ(r.find("P"), -1);
    EXPECT_EQ(r["p"].attributes["n"].asInt(), 1); // the first match wins
    EXPECT_EQ(r[r.count() - 1].attributes["n"].asInt(), 2);

    EXPECT_EQ(errorOf([&] { r["missing"]; }), "TXMLNode::operator[] node: missing not exist");
    // Three children make 0 to 2 the valid range, so 3 is the first index past it.
    for (int index : {-1, 3, 4, 1000})
        EXPECT_EQ(errorOf([&] { r[index]; }), "TXMLNode::operator[] index out of range") << index;
    EXPECT_EQ(errorOf([&] { r["q"].attributes["n"]; }), "TXmlAttrList::operator[] attr: n not exist");
}

TEST(TXmlTree, TextRuns)
{
    ko::TXmlTree tree;
    parseText(tree, "top<a>first<b>inner</b>last &amp; more</a>");
    // outside every element the text lands on the root
    EXPECT_EQ(tree.TXmlNode::text, "top");
    // The later run replaces "first" instead of joining it, and the entity stays undecoded.
    EXPECT_EQ(tree["a"].text, "last &amp; more");
    EXPECT_EQ(tree["a"]["b"].text, "inner");
}

TEST(TXmlTree, ParseFailuresAndReparse)
{
    ko::TXmlTree tree;
    EXPECT_EQ(errorOf([&] { parseText(tree, "<a x='1' x='2'/>"); }), "TXmlAttrList::add attr: x exist");

    // a failed parse keeps what was built; the next parse starts again at the root
    EXPECT_EQ(errorOf([&] { parseText(tree, "<a><b>"); }), "TXmlReader::parse --> TagStack not empty");
    // The a left by the failed parse before this one is gone, or there would be two children.
    ASSERT_EQ(tree.count(), 1);
    EXPECT_EQ(tree["a"]["b"].count(), 0);
    parseText(tree, "<c/>");
    ASSERT_EQ(tree.count(), 1);
    EXPECT_EQ(tree[0].name, "c");

    // an end tag with nothing open does not climb above the root
    parseText(tree, "</x></y><d/>");
    ASSERT_EQ(tree.count(), 1);
    EXPECT_EQ(tree[0].name, "d");

    // a complete parse leaves current on the root: a second document lands there
    parseText(tree, "<e><f/></e><g/>");
    ASSERT_EQ(tree.count(), 2);
    EXPECT_EQ(tree[1].name, "g");
}

TEST(TXmlNode, Write)
{
    ko::TXmlNode a("a");
    a.attributes.add(new ko::TXmlAttr("x", "1"));
    EXPECT_EQ(written(a), "<a x=\"1\"/>\n");
    a.text = "t";
    EXPECT_EQ(written(a), "<a x=\"1\">t</a>\n");

    ko::TXmlTree tree;
    parseText(tree, "<?xml version='1.0'?><!--c--><r><a x='1'/>t<b>u</b></r>");
    // The root itself gets no tag. A node without text and children is closed at once, one with
    // text alone stays on one line, and one with children puts each on its own line, two spaces
    // deeper, with its text after them even if it came first.
    EXPECT_EQ(written(tree), "<?xml version=\"1.0\"?>\n"
                             "<!--c-->\n"
                             "<r>\n"
                             "  <a x=\"1\"/>\n"
                             "  <b>u</b>\n"
                             "  t\n"
                             "</r>\n");
}

TEST(TXmlNode, CloneAndAssign)
{
    ko::TXmlTree tree;
    parseText(tree, "<?xml version='1.0'?><r k='v'>t<a x='1'><b/></a></r>");

    std::unique_ptr<ko::TXmlNode> copy(tree.clone());
    EXPECT_EQ(copy->className(), "TXmlNode");
    EXPECT_EQ(copy->name, "root");
    EXPECT_EQ(copy->parent(), nullptr);
    ASSERT_EQ(copy->count(), 2);
    EXPECT_EQ((*copy)[0].className(), "TXmlNode"); // the prolog becomes a plain node
    EXPECT_EQ((*copy)[0].attributes["version"].value, "1.0");
    ko::TXmlNode& r = (*copy)["r"];
    EXPECT_EQ(r.parent(), copy.get());
    EXPECT_EQ(r.text, "t");
    EXPECT_EQ(r["a"]["b"].parent(), &r["a"]);
    // Changes the copy only; the source keeping v shows that attributes are copied, not shared.
    r.attributes["k"].value = "changed";
    EXPECT_EQ(tree["r"].attributes["k"].value, "v");

    // assign keeps the parent and replaces everything else
    ko::TXmlNode& a = tree["r"]["a"];
    // The source is the parent of the target, so its old content must be copied before a is
    // overwritten. Afterwards r holds a copy of r, which holds the old a with its b.
    a.assign(tree["r"]);
    EXPECT_EQ(a.parent(), &tree["r"]);
    EXPECT_EQ(a.name, "r");
    EXPECT_EQ(a.text, "t");
    EXPECT_EQ(a.attributes["k"].value, "v");
    EXPECT_EQ(a.find("x"), -1);
    ASSERT_EQ(a.count(), 1);
    EXPECT_EQ(a[0]["b"].parent(), &a[0]);

    // from itself: nothing changes
    ko::TXmlNode& top = tree["r"];
    top.assign(top);
    EXPECT_EQ(top.count(), 1);
    EXPECT_EQ(top[0].name, "r");

    // from a descendant, which the assign deletes
    top.assign(top[0][0]);
    EXPECT_EQ(top.name, "a");
    EXPECT_EQ(top.attributes["x"].value, "1");
    EXPECT_EQ(top.attributes.find("k"), -1);
    ASSERT_EQ(top.count(), 1);
    EXPECT_EQ(top[0].name, "b");
    EXPECT_EQ(top[0].parent(), &top);
    EXPECT_EQ(top.parent(), &tree);

    ko::TXmlAttr attr("x", "1");
    EXPECT_EQ(errorOf([&] { top.assign(attr); }), "TBase::as() -> TXmlAttr");
}

TEST(TXmlTree, LoadFromFile)
{
    // The process id keeps test runs side by side from sharing a file.
    std::string path = testing::TempDir() + "koxml_" + std::to_string(getpid()) + ".xml";
    auto save = [&](const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };

    ko::TXmlTree tree;
    // The byte order mark and the line breaks between tags must leave no text and no extra nodes.
    save("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<list>\r\n  <p name='x'/>\r\n</list>\r\n");
    tree.loadFromFile(path.c_str());
    ASSERT_EQ(tree.count(), 2);
    EXPECT_EQ(tree["list"]["p"].attributes["name"].value, "x");
    EXPECT_EQ(tree["list"].text, "");

    // An empty file is no error and leaves an empty tree, with the nodes of the former load gone.
    save("");
    tree.loadFromFile(path.c_str());
    EXPECT_EQ(tree.count(), 0);

    save("<a>");
    EXPECT_EQ(errorOf([&] { tree.loadFromFile(path.c_str()); }), "TXmlReader::parse --> TagStack not empty");

    std::remove(path.c_str());
    EXPECT_EQ(errorOf([&] { tree.loadFromFile(path.c_str()); }), "TFStream::open -> Cannot open file '" + path + "'");
}
