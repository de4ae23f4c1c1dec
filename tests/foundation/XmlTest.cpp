// XML document model: the writer's exact text, attribute rules, lookup, the lenient parser's
// recovery and error texts, entity decoding, the UTF-8 switch and files on disk.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/Exceptions.h"
#include "foundation/Xml.h"

namespace {

using namespace tix;
using namespace tix::xml;

// Copies the parser's error texts into std::string, keeping their order, so EXPECT_EQ can compare
// whole lists and print both on failure.
std::vector<std::string> errorsOf(const Array<STRING>& errors) {
    std::vector<std::string> out;
    for (const STRING& e : errors) out.push_back(e.str());
    return out;
}

// Parses text; mode 0 of the document shows the tree compactly (no escaping, no line breaks).
struct Parsed {
    // Every caller dereferences it, so these tests rely on parseXml returning a document even for
    // empty or damaged input, as the "" entry in the round-trip list shows.
    std::unique_ptr<Document> document;
    std::vector<std::string> errors;
    // Writes the whole document in modePlain, so a recovered structure can be checked as one
    // compact string; a document with no nodes gives "".
    std::string tree() const { return document->generate(modePlain).str(); }
};
// An error list is always passed, so the reported errors become part of the checked result.
Parsed parse(std::string_view text) {
    Array<STRING> errors;
    Parsed parsed;
    parsed.document = parseXml(text, &errors);
    parsed.errors = errorsOf(errors);
    return parsed;
}

// Structural equality: kinds, tags, attributes in order, texts and children.
::testing::AssertionResult sameTree(const Element& a, const Element& b) {
    // Kind and tag are compared first because the attribute and text checks below cast b by what a
    // turned out to be, which is only sound once the kinds agree.
    if (a.kind() != b.kind() || !(a.getTag() == b.getTag())) {
        return ::testing::AssertionFailure() << "node <" << a.getTag().str() << "> vs <" << b.getTag().str() << ">";
    }
    // Only nodes derived from XmlWithAttributes carry attributes; attributesB is used unchecked,
    // relying on the equal kind checked above.
    auto* attributesA = dynamic_cast<const XmlWithAttributes*>(&a);
    auto* attributesB = dynamic_cast<const XmlWithAttributes*>(&b);
    if (attributesA) {
        if (attributesA->getNumAttributes() != attributesB->getNumAttributes()) {
            return ::testing::AssertionFailure() << "attribute count of <" << a.getTag().str() << ">";
        }
        // Attributes are compared by position, so a writer or parser that reorders them fails here
        // even when every name and value is present.
        for (size_t i = 0; i < attributesA->getNumAttributes(); ++i) {
            const Attribute& x = attributesA->getAttributeAt(i);
            const Attribute& y = attributesB->getAttributeAt(i);
            if (!(x.name == y.name) || !(x.value == y.value)) {
                return ::testing::AssertionFailure() << x.name.str() << "=" << x.value.str() << " vs " << y.name.str()
                                                     << "=" << y.value.str();
            }
        }
    }
    // The static_cast of b to XmlText rests on the kind check above.
    auto* textA = dynamic_cast<const XmlText*>(&a);
    if (textA && !(textA->getText() == static_cast<const XmlText&>(b).getText())) {
        return ::testing::AssertionFailure() << "text '" << textA->getText().str() << "' vs '"
                                             << static_cast<const XmlText&>(b).getText().str() << "'";
    }
    if (a.getNumObjects() != b.getNumObjects()) {
        return ::testing::AssertionFailure() << "child count of <" << a.getTag().str() << ">";
    }
    // Recurses once per tree level, so it is only used on the shallow trees of these tests; the
    // deep-nesting test compares written text instead.
    for (size_t i = 0; i < a.getNumObjects(); ++i) {
        auto result = sameTree(*a.getElement(i), *b.getElement(i));
        if (!result) return result;
    }
    return ::testing::AssertionSuccess();
}

// A private folder per test, removed afterwards.
class XmlFileTest : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place and creates a folder with that unique name;
    // the fatal assertion ends SetUp before dir_ is set if that fails.
    void SetUp() override {
        char pattern[] = "/tmp/sonolux-xml-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // remove_all deletes the folder with everything the test wrote, and this also runs when the
    // test body failed.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Binary mode hands CR LF pairs to the checks unchanged; a file that cannot be opened yields
    // an empty string.
    static std::string readBytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir_;
};

// The in-memory declaration ends in LF; the file tests below expect CR LF in its place on disk.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n";

// ---------------------------------------------------------------- writer

TEST(XmlWriterTest, DocumentLinesForRootAttributesAndEmptyChild) {
    // A double quote inside an attribute value is written as a single quote, and a child with no
    // content closes itself as "<c />".
    Any root("ROOT");
    root.setAttribute("a", "1");
    root.setAttribute("b", "x\"y");
    root.addObject(new Any("c"));
    EXPECT_EQ(root.generateDoc().str(), std::string(kDeclaration) + "<ROOT a=\"1\" b=\"x'y\">\n<c />\n</ROOT>");
}

// With a document type and a style sheet, generateDoc adds a DOCTYPE line naming "<type>.dtd" and
// a stylesheet instruction, both between the declaration and the root.
TEST(XmlWriterTest, DocumentTypeAndStyleSheetLines) {
    Any root("R");
    EXPECT_EQ(root.generateDoc("loop", "view.xsl").str(),
              std::string(kDeclaration) + "<!DOCTYPE loop SYSTEM \"loop.dtd\">\n" +
                  "<?xml-stylesheet type=\"text/xsl\" href=\"view.xsl\" ?>\n<R />");
}

// modeXml puts every child on its own line with no indentation, while modePlain joins everything;
// setting noLineBreak on B keeps B's own content on one line while B's siblings still break.
TEST(XmlWriterTest, EveryChildOnItsOwnLineWithoutIndentation) {
    Any root("A");
    auto* b = new Any("B");
    b->addObject(new PCData("text"));
    b->addObject(new Any("C"));
    root.addObject(b);
    root.addObject(new Comment(" note "));
    EXPECT_EQ(root.generate(modeXml).str(), "<A>\n<B>\ntext\n<C />\n</B>\n<!-- note -->\n</A>");
    EXPECT_EQ(root.generate(modePlain).str(), "<A><B>text<C /></B><!-- note --></A>");
    b->noLineBreak = true;
    EXPECT_EQ(root.generate(modeXml).str(), "<A>\n<B>text<C /></B>\n<!-- note -->\n</A>");
}

TEST(XmlWriterTest, NodeKindsInEachMode) {
    struct Case {
        Element* node;
        int mode;
        const char* expected;
    };
    // Built before the array because it needs an attribute set; like every other node in the cases
    // it is deleted after its check.
    auto* pi = new ProcInstruction("php");
    pi->setAttribute("x", "1");
    const Case cases[] = {
        {new PCData("a<b>&c\xA0\"q\""), modeXml, "a&lt;b&gt;&amp;c&nbsp;\"q\""},
        {new PCData("a<b>&c\xA0"), modePlain, "a<b>&c\xA0"},
        {new PCData("\xE4\xC4\xE0 &"), modeHtmlEntities, "&auml;&Auml;&agrave; &amp;"},
        {new PCData("line\rend"), modeXml, "line&#13;end"},
        {new CData("x < y"), modeXml, "<![CDATA[x < y]]>"},
        {new CData("x < y"), modePlain, "x < y"},
        {new Comment("c"), modePlain, "<!--c-->"},
        {new DocType(" html"), modeXml, "<!DOCTYPE html>"},
        {pi, modeXml, "<?php x=\"1\" ?>"},
        {new Declaration, modeXml, "<?xml ?>"},
        {new StyleSheet, modeXml, "<?xml-stylesheet ?>"},
    };
    // The mode is streamed on failure, so a mismatch shows which of the modes was in play.
    for (const Case& c : cases) {
        EXPECT_EQ(c.node->generate(c.mode).str(), c.expected) << "mode " << c.mode;
        delete c.node;
    }
}

// Attribute escaping follows the mode: modeXml escapes &, < and > but leaves the high byte alone,
// modeHtmlEntities also writes that byte as a named entity, and modePlain escapes nothing; the
// double quotes become single quotes in all three.
TEST(XmlWriterTest, AttributeValuesEscapedByModeAndQuotesTurnedSingle) {
    Any node("T");
    node.setAttribute("v", "R & R <\xE4> \"q\"");
    EXPECT_EQ(node.generate(modeXml).str(), "<T v=\"R &amp; R &lt;\xE4&gt; 'q'\" />");
    EXPECT_EQ(node.generate(modeHtmlEntities).str(), "<T v=\"R &amp; R &lt;&auml;&gt; 'q'\" />");
    EXPECT_EQ(node.generate(modePlain).str(), "<T v=\"R & R <\xE4> 'q'\" />");
}

// In modeHtml the listed empty tags are written as a bare start tag whatever their case, while div
// and p get an explicit end tag; modeXml makes every one of them self-closing.
TEST(XmlWriterTest, HtmlModeEmptyElements) {
    const std::pair<const char*, const char*> cases[] = {
        {"br", "<br>"}, {"IMG", "<IMG>"}, {"hr", "<hr>"}, {"link", "<link>"}, {"meta", "<meta>"},
        {"div", "<div></div>"}, {"p", "<p></p>"},
    };
    for (const auto& [tag, expected] : cases) {
        Any node(tag);
        EXPECT_EQ(node.generate(modeHtml).str(), expected);
        EXPECT_EQ(node.generate(modeXml).str(), std::string("<") + tag + " />");
    }
}

// In modeHtml the text and the b element stay on the same line and a break comes only before div;
// modeXml breaks before each of the three children.
TEST(XmlWriterTest, HtmlModesKeepInlineNeighboursOnOneLine) {
    Any p("p");
    p.addObject(new PCData("Hello"));
    p.addObject(new Any("b"));
    p.addObject(new Any("div"));
    EXPECT_EQ(p.generate(modeHtml).str(), "<p>Hello<b></b>\n<div></div></p>");
    EXPECT_EQ(p.generate(modeXml).str(), "<p>\nHello\n<b />\n<div />\n</p>");
}

TEST(XmlWriterTest, Utf8TextIsEscapedByCharacterNotByte) {
    // U+00E0 is C3 A0 in UTF-8: its second byte must not be taken for a no-break space.
    Any node("T");
    // The explicit length of 5 and csUtf8 mark these bytes as UTF-8 text, and the modes below
    // escape that text character by character.
    node.addObject(new PCData(STRING("\xC3\xA0 \xC2\xA0", 5, csUtf8)));
    EXPECT_EQ(node.generate(modePlain).str(), "<T>\xC3\xA0 \xC2\xA0</T>");
    EXPECT_EQ(node.generate(modeXml).str(), "<T>\n\xC3\xA0 &nbsp;\n</T>");
    EXPECT_EQ(node.generate(modeHtmlEntities).str(), "<T>&agrave; &nbsp;</T>");
    // Files declare iso-8859-1: UTF-8 text is written as Windows-1252.
    EXPECT_EQ(node.generateDoc().str(), std::string(kDeclaration) + "<T>\n\xE0 &nbsp;\n</T>");
}

// A Document writes only its children, joined by line breaks, and adds no declaration of its own,
// unlike generateDoc on an element.
TEST(XmlWriterTest, DocumentWritesOnlyItsContent) {
    Document document("x.xml");
    document.addObject(new Declaration);
    document.addObject(new Any("ROOT"));
    EXPECT_EQ(document.generate(modeXml).str(), "<?xml ?>\n<ROOT />");
}

// ---------------------------------------------------------------- attributes and lookup

TEST(XmlTreeTest, SettingAnAttributeAgainKeepsItsPlaceAndSpelling) {
    // Attribute names match without regard to case: setting "name" overwrites the value in the
    // first slot and keeps the spelling "NAME", a missing attribute reads as an empty string, and
    // index 2 of two attributes throws IndexError.
    Any node("N");
    node.setAttribute("NAME", "first");
    node.setAttribute("b", "2");
    node.setAttribute("name", "second");
    ASSERT_EQ(node.getNumAttributes(), 2u);
    EXPECT_EQ(node.getAttributeAt(0).name.str(), "NAME");
    EXPECT_EQ(node.getAttributeAt(0).value.str(), "second");
    EXPECT_EQ(node.getAttribute("Name").str(), "second");
    EXPECT_EQ(node.getAttribute("missing").str(), "");
    EXPECT_TRUE(node.hasAttribute("B"));
    EXPECT_THROW(node.getAttributeAt(2), IndexError);
    EXPECT_EQ(node.generate(modeXml).str(), "<N NAME=\"second\" b=\"2\" />");
    PCData text("t");
    text.setAttribute("x", "1");  // text nodes have no attributes
    EXPECT_EQ(text.getAttribute("x").str(), "");
}

// Index lookup counts every child, the comment included, and returns null past the end; tag lookup
// is exact and case-sensitive, unlike attribute lookup, and the two-argument form matches the
// local name together with the prefix.
TEST(XmlTreeTest, GetElementByIndexTagAndNamespace) {
    Any root("R");
    auto* plain = new Any("ENTRY");
    auto* spaced = new Any("gui:ENTRY");
    root.addObject(new Comment("c"));
    root.addObject(plain);
    root.addObject(spaced);
    EXPECT_EQ(root.getNumObjects(), 3u);
    EXPECT_EQ(root.getElement(1), plain);
    EXPECT_EQ(root.getElement(3), nullptr);
    EXPECT_EQ(root.getElement("ENTRY"), plain);
    EXPECT_EQ(root.getElement("entry"), nullptr);  // exact comparison
    EXPECT_EQ(root.getElement("gui:ENTRY"), spaced);
    EXPECT_EQ(root.getElement("ENTRY", "gui"), spaced);
    EXPECT_EQ(root.getElement("ENTRY", "other"), nullptr);
    EXPECT_EQ(spaced->getNamespace().str(), "gui");
    EXPECT_EQ(spaced->getLocalName().str(), "ENTRY");
    EXPECT_EQ(plain->getParent(), &root);
}

// addObject refuses a child that already has a parent and refuses the node itself; removeObject(0)
// drops the child with everything under it, and an index out of range is ignored.
TEST(XmlTreeTest, OwnershipRules) {
    Any root("R");
    auto* child = new Any("C");
    EXPECT_TRUE(root.addObject(child));
    EXPECT_FALSE(root.addObject(child));  // already has a parent
    EXPECT_FALSE(root.addObject(&root));
    auto* grandChild = new Any("G");
    child->addObject(grandChild);
    Any* orphan = new Any("O");
    orphan->addObject(new Any("X"));
    // A parentless node that already has children of its own can be attached anywhere, here two
    // levels down.
    EXPECT_TRUE(grandChild->addObject(orphan));
    root.removeObject(0);
    EXPECT_EQ(root.getNumObjects(), 0u);
    root.removeObject(5);
    PCData leaf("t");
    EXPECT_FALSE(leaf.addObject(new Any("lost")));  // deleted, not leaked
    EXPECT_EQ(leaf.getNumObjects(), 0u);
}

// ---------------------------------------------------------------- parser

TEST(XmlParserTest, ReadsElementsAttributesTextAndSpecialNodes) {
    // The input mixes a declaration, a DOCTYPE with an internal subset, a stylesheet, another
    // processing instruction and a root with single-quoted, spaced and valueless attributes; all
    // five become top-level nodes without any error.
    Parsed p = parse(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE R [ <!ENTITY x \"y\"> ]>\n<?xml-stylesheet href=\"s.xsl\"?>"
        "<?app run?><R a='1' b = \"two words\" flag>  some text  <E/><![CDATA[<raw>]]><!-- c --></R>");
    EXPECT_TRUE(p.errors.empty());
    const Document& d = *p.document;
    ASSERT_EQ(d.getNumObjects(), 5u);
    EXPECT_EQ(d.getElement(0)->kind(), NodeKind::Declaration);
    EXPECT_EQ(d.getElement(0)->getAttribute("version").str(), "1.0");
    EXPECT_EQ(static_cast<DocType*>(d.getElement(1))->getText().str(), " R [ <!ENTITY x \"y\"> ]");
    EXPECT_EQ(d.getElement(2)->kind(), NodeKind::StyleSheet);
    EXPECT_EQ(d.getElement(3)->kind(), NodeKind::ProcInstruction);
    EXPECT_EQ(d.getElement(3)->getTag().str(), "app");
    // Looking the root up by tag skips the four leading nodes, which come before it at indices 0
    // to 3.
    Element* root = d.getElement("R");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getAttribute("b").str(), "two words");
    EXPECT_TRUE(static_cast<Any*>(root)->hasAttribute("flag"));
    ASSERT_EQ(root->getNumObjects(), 4u);
    // Text is trimmed at both ends by default; the preserving-mode test below shows the opposite.
    EXPECT_EQ(static_cast<PCData*>(root->getElement(0))->getText().str(), "some text");
    EXPECT_EQ(root->getElement(1)->getTag().str(), "E");
    EXPECT_EQ(static_cast<CData*>(root->getElement(2))->getText().str(), "<raw>");
    EXPECT_EQ(static_cast<Comment*>(root->getElement(3))->getText().str(), " c ");
}

TEST(XmlParserTest, EntityDecoding) {
    struct Case {
        const char* input;
        const char* text;
        std::vector<std::string> errors;
    };
    // Error positions are the line and the number of characters read on that line so far: in
    // "<T>Rock & Roll</T>" the nine characters "<T>Rock &" make 1.9.
    const Case cases[] = {
        {"<T>&#228;</T>", "\xE4", {}},
        {"<T>a&quot;b&apos;c</T>", "abc", {}},  // unknown named entities vanish
        {"<T>&amp;&lt;&gt;&nbsp;x</T>", "&<>\xA0x", {}},
        {"<T>&AMP;x</T>", "x", {}},  // case-sensitive
        {"<T>&#321;&#256;&#;</T>", "A", {}},  // modulo 256, NUL dropped, no digits dropped
        {"<T>Rock & Roll</T>", "Rock & Roll", {"1.9: Invalid entity &"}},
        {"<T>a &amp b;</T>", "a &amp b;", {"1.9: Invalid entity &amp"}},
        {"<T>x &y</T>", "x &y", {"1.7: Invalid entity &y"}},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.input);
        ASSERT_EQ(p.document->getNumObjects(), 1u) << c.input;
        Element* t = p.document->getElement(0);
        ASSERT_EQ(t->getNumObjects(), 1u) << c.input;
        EXPECT_EQ(static_cast<PCData*>(t->getElement(0))->getText().str(), c.text) << c.input;
        EXPECT_EQ(p.errors, c.errors) << c.input;
    }
    // In attribute values unknown entities vanish as they do in text, and a lone & is kept with an
    // error: the 36 characters up to and including the & in w='a & b' give 1.36.
    Parsed attribute = parse("<T v=\"R &amp; R &#228;&quot;\" w='a & b'/>");
    EXPECT_EQ(attribute.document->getElement(0)->getAttribute("v").str(), "R & R \xE4");
    EXPECT_EQ(attribute.document->getElement(0)->getAttribute("w").str(), "a & b");
    EXPECT_EQ(attribute.errors, std::vector<std::string>{"1.36: Invalid entity &"});
}

// Elements still open at the end of input are closed with one error each, innermost first;
// unquoted attribute values pass without error, stray top-level text and unknown <! markup are
// dropped, and a < without a name stays in the text.
TEST(XmlParserTest, RecoveryAndErrorTexts) {
    struct Case {
        const char* input;
        const char* tree;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        // an end tag for the parent closes both
        {"<A><B></A><C/>", "<A><B /></A><C />",
         {"1.10: end tag </A> does not match start tag <B>", "1.10: --> terminating parent"}},
        // an end tag matching nothing nearby is ignored
        {"<A><B></C></B></A>", "<A><B /></A>",
         {"1.10: end tag </C> does not match start tag <B>", "1.10: --> ignoring"}},
        {"</A><B/>", "<B />", {"1.4: end tag </A> does not match start tag <>", "1.4: --> ignoring"}},
        {"<a><b></B></A>", "<a><b /></a>", {}},  // end tags match without regard to case
        {"<ROOT><A/>", "<ROOT><A /></ROOT>", {"1.10: ROOT was not terminated correctly"}},
        {"<A>\n<B>\nx", "<A><B>x</B></A>",
         {"3.1: B was not terminated correctly", "3.1: A was not terminated correctly"}},
        {"stray<A/>", "<A />", {"1.5: PCDATA not allowed here"}},
        {"<A>1 < 2</A>", "<A>1 < 2</A>", {"1.6: < is not followed by a tag name"}},
        {"<A b='1' <C/></A>", "<A b=\"1\"><C /></A>", {"1.9: start tag <A> was not closed by >"}},
        {"<A \"x\" =/>", "<A x=\"\" />", {"1.4: unexpected \" in <A>", "1.6: unexpected \" in <A>",
                                            "1.8: unexpected = in <A>"}},
        {"<A b=\"1></A>", "<A b=\"1></A>\" />",
         {"1.12: attribute value was not terminated correctly", "1.12: A was not terminated correctly"}},
        {"<A><!-- open", "<A><!-- open--></A>",
         {"1.12: comment was not terminated correctly", "1.12: A was not terminated correctly"}},
        {"<![CDATA[x]", "x]", {"1.11: CDATA section was not terminated correctly"}},
        {"<!DOCTYPE x [ >", "", {"1.15: DOCTYPE was not terminated correctly"}},
        {"<!ELEMENT x><A/>", "<A />", {"1.12: unknown markup <!ELEMENT ignored"}},
        {"<A b=unquoted c=x/>", "<A b=\"unquoted\" c=\"x\" />", {}},
        {"<", "", {"1.1: < is not followed by a tag name", "1.1: PCDATA not allowed here"}},
        {"<A", "<A />", {"1.2: A was not terminated correctly"}},
    };
    // Each case checks both the recovered tree and the exact list of errors in the order they were
    // reported.
    for (const Case& c : cases) {
        Parsed p = parse(c.input);
        EXPECT_EQ(p.tree(), c.tree) << c.input;
        EXPECT_EQ(p.errors, c.errors) << c.input;
    }
}

// A CR LF pair ends one line for positions, so "</C>" on the third line reports 3.4; in text both
// CR LF and a lone CR become LF.
TEST(XmlParserTest, LinesAndColumnsCountCrLfAsOneLineEnd) {
    Parsed p = parse("<A>\r\n<B>\r\n</C>\r\n</A>");
    EXPECT_EQ(p.errors, (std::vector<std::string>{"3.4: end tag </C> does not match start tag <B>", "3.4: --> ignoring",
                                                  "4.4: end tag </A> does not match start tag <B>",
                                                  "4.4: --> terminating parent"}));
    Parsed text = parse("<T>one\r\ntwo\rthree</T>");
    EXPECT_EQ(static_cast<PCData*>(text.document->getElement(0)->getElement(0))->getText().str(), "one\ntwo\nthree");
}

TEST(XmlParserTest, Utf8DeclarationSwitchesTheRestToUtf8) {
    // Without a UTF-8 declaration or byte order mark, attribute values and text keep csAnsi.
    Parsed ansi = parse("<T v=\"\xE4\">\xE4</T>");
    Element* t = ansi.document->getElement(0);
    EXPECT_EQ(t->getAttribute("v").charSet(), csAnsi);
    EXPECT_EQ(static_cast<PCData*>(t->getElement(0))->getText().charSet(), csAnsi);

    // An encoding="utf-8" declaration switches only what follows it, so the comment before it
    // stays csAnsi, while numeric and named entities after it are stored as UTF-8 sequences.
    Parsed utf8 = parse("<!--\xE4--><?xml version=\"1.0\" encoding=\"utf-8\"?><T v=\"\xC3\xA4\">\xC3\xA4&#228;&nbsp;</T>");
    EXPECT_TRUE(utf8.errors.empty());
    EXPECT_EQ(static_cast<Comment*>(utf8.document->getElement(0))->getText().charSet(), csAnsi);
    t = utf8.document->getElement("T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getAttribute("v").charSet(), csUtf8);
    const STRING& text = static_cast<PCData*>(t->getElement(0))->getText();
    EXPECT_EQ(text.charSet(), csUtf8);
    EXPECT_EQ(text.str(), "\xC3\xA4\xC3\xA4\xC2\xA0");  // entities become UTF-8 characters too

    Parsed marked = parse("\xEF\xBB\xBF<T>\xC3\xA4</T>");  // a byte order mark means UTF-8
    EXPECT_TRUE(marked.errors.empty());
    EXPECT_EQ(static_cast<PCData*>(marked.document->getElement(0)->getElement(0))->getText().charSet(), csUtf8);
}

TEST(XmlParserTest, PreservingModeKeepsWhiteSpace) {
    const std::string input = "<A>\n  <B> x </B>\n</A>";
    // The parser can also be driven directly over a buffer and its length, filling a Document the
    // caller supplies.
    Parser parser(input.data(), input.size());
    parser.setPreserveText(true);
    Document document;
    parser.readFile(document);
    Element* a = document.getElement(0);
    ASSERT_EQ(a->getNumObjects(), 3u);
    // With preserved text the white space between tags becomes text nodes of its own, which gives
    // A three children: the text before B, B and the text after it.
    EXPECT_EQ(static_cast<PCData*>(a->getElement(0))->getText().str(), "\n  ");
    EXPECT_EQ(static_cast<PCData*>(a->getElement(1)->getElement(0))->getText().str(), " x ");
}

// createElement runs once for each of A, B and C, whether the element is self-closing or has an
// end tag.
TEST(XmlParserTest, UsesTheGivenFactory) {
    struct CountingFactory : Factory {
        int made = 0;
        XmlContainer* createElement(const STRING& tag) override {
            ++made;
            return Factory::createElement(tag);
        }
    } factory;
    const std::string input = "<A><B/><C></C></A>";
    Parser parser(input.data(), input.size(), "mem", &factory);
    Document document("mem");
    parser.readFile(document);
    EXPECT_EQ(factory.made, 3);
}

// Arbitrarily deep input must neither exhaust the stack when parsed, written nor destroyed.
TEST(XmlParserTest, DeepNestingNeedsNoRecursion) {
    // The input has 100000 start tags and no end tags, so each level adds one "was not terminated"
    // error and the error count equals the depth.
    const int depth = 100000;
    std::string input;
    for (int i = 0; i < depth; ++i) input += "<a>";
    Parsed p = parse(input);
    EXPECT_EQ(p.errors.size(), static_cast<size_t>(depth));
    // For depth 2 the written text is "<a>\n<a />\n</a>", 4 + 5 + 5 = 14 characters, which is 5 +
    // 9 x 1.
    std::string written = p.document->generate(modeXml).str();
    // "<a />" inside, then "<a>\n" ... "\n</a>" for every level around it
    EXPECT_EQ(written.size(), 5 + 9 * static_cast<size_t>(depth - 1));
    // Every level is closed in the written text, so reading it back reports no errors.
    Parsed again = parse(written);
    EXPECT_TRUE(again.errors.empty());
}

// Whatever the input, writing the parsed tree and reading it back gives the same tree.
TEST(XmlParserTest, DamagedInputStillRoundTrips) {
    // The inputs cover truncated markup, a lone CR, a mid-document switch to UTF-8, a lone byte
    // order mark and a numeric reference too large for any integer type.
    const char* const inputs[] = {
        "", "<", "<!", "<?", "</", "&", "&#", "<a", "<a b", "<a b=", "<a b='", "<a b='&", "<!--", "<![CDATA[",
        "<!DOCTYPE", "<!DOCTYPE [", "\r", "\r\r\n<a>\r</a>", "<?xml encoding='UTF-8'", "<a/><", "< >", "<<<<>>>>",
        "&#;&#x41;&#99999999999999999999;", "<a>&#13;x&#10;</a>", "<a y=\"'\"/>", "<a><b></a></b>",
        "<?xml?><?xml encoding=\"utf-8\"?><a>\xE4\xC3\xA4</a>", "<a/ b><c?/>", "<a>]]></a><![CDATA[]]]]>",
        "<a><!----></a><!--->-->", "<?p ?>?><a b=c?>", "\xEF\xBB\xBF", "<a\n b\n=\n'1'\n>\n</a\n>",
    };
    for (const char* input : inputs) {
        Parsed first = parse(input);
        std::string written = first.document->generate(modeXml).str();
        Parsed second = parse(written);
        EXPECT_TRUE(sameTree(*first.document, *second.document)) << "input: " << input << "\nwritten: " << written;
        // Writing the second tree must give the very same text, so a tree that was written once
        // stays stable on further rounds.
        EXPECT_EQ(second.document->generate(modeXml).str(), written) << input;
    }
}

// ---------------------------------------------------------------- files

TEST_F(XmlFileTest, WrittenDocumentReadsBackEqualWithCrLfOnDisk) {
    // The tree puts an ampersand, angle brackets and high bytes into attributes and text, and adds
    // a comment and a CDATA section, so every escape path is written and read back.
    Any root("MIDI_LOOP");
    root.setAttribute("VERSION", "1");
    root.setAttribute("TITLE", "Rock & Roll <live> \xE4\xA0");
    auto* entry = new Any("LOOP_ENTRY");
    entry->setAttribute("FILE_NAME", "../songs/a b.mid");
    entry->setAttribute("REPEAT", "3");
    root.addObject(entry);
    auto* note = new Any("NOTE");
    note->addObject(new PCData("multi\nline & <text>"));
    note->addObject(new Comment(" keep "));
    note->addObject(new CData("raw <x> &"));
    root.addObject(note);
    root.addObject(new Any("EMPTY"));

    const std::string file = path("a.loop");
    ASSERT_TRUE(writeXmlFile(file.c_str(), root));
    const std::string bytes = readBytes(file);
    // The 44 characters of the declaration plus CR LF make the 46 bytes compared.
    EXPECT_EQ(bytes.substr(0, 46), "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n");
    // Every LF on disk must follow a CR, and the file must not end with a line break.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    EXPECT_NE(bytes.back(), '\n');

    Array<STRING> errors;
    // The document keeps the path it was read from and holds two nodes, the declaration and the
    // root.
    std::unique_ptr<Document> document = readXmlFile(file.c_str(), &errors);
    EXPECT_EQ(errors.count(), 0u);
    EXPECT_EQ(document->getFileName().str(), file);
    Element* read = document->getElement("MIDI_LOOP");
    ASSERT_NE(read, nullptr);
    // Comparing the in-memory root with the one read back shows that every escape written to disk
    // decodes to the original value.
    EXPECT_TRUE(sameTree(root, *read));
    EXPECT_EQ(document->getNumObjects(), 2u);  // the declaration and the root
}

// Reads a stored fixture whose line ends are CR LF; text inside NOTE keeps its inner line break,
// as LF, and the indentation after it.
TEST_F(XmlFileTest, ReadsAFileWrittenWithCrLf) {
    Array<STRING> errors;
    auto document = readXmlFile(SONOLUX_TEST_DATA "/foundation/settings_crlf.xml", &errors);
    EXPECT_EQ(errors.count(), 0u);
    Element* settings = document->getElement("MIDI_SETTINGS");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->getAttribute("name").str(), "Rock & Roll");
    ASSERT_EQ(settings->getNumObjects(), 4u);
    EXPECT_EQ(settings->getElement(0)->getAttribute("INSTRUMENT").str(), "Fl\xFCgel \xE4");
    EXPECT_EQ(settings->getElement(1)->getAttribute("INSTRUMENT").str(), "say \"hi\"");
    EXPECT_EQ(static_cast<PCData*>(settings->getElement("NOTE")->getElement(0))->getText().str(),
              "first line\n  second <line>");
    EXPECT_EQ(static_cast<CData*>(settings->getElement(3))->getText().str(), "raw <text> & more");
}

// Writing over a file that already exists replaces its content, and afterwards the folder holds
// only that one file.
TEST_F(XmlFileTest, SaveReplacesTheTargetAndLeavesNoTemporaryFile) {
    const std::string file = path("s.mset");
    { std::ofstream(file) << "old"; }
    Any root("MIDI_SETTINGS");
    ASSERT_TRUE(writeXmlFile(file.c_str(), root));
    EXPECT_EQ(readBytes(file), std::string("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<MIDI_SETTINGS />"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

// Both a path through missing folders and an empty path return false without throwing, and nothing
// is left in dir_.
TEST_F(XmlFileTest, FailedSaveReportsFalseAndCreatesNothing) {
    Any root("R");
    EXPECT_FALSE(writeXmlFile(path("missing/folder/x.xml").c_str(), root));
    EXPECT_FALSE(writeXmlFile("", root));
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// The message joins a fixed prefix, the path and the system's error text; constructing a Parser on
// a folder throws the same type.
TEST_F(XmlFileTest, UnreadableFileThrowsOpenReadError) {
    const std::string missing = path("none.xml");
    try {
        readXmlFile(missing.c_str());
        FAIL() << "no exception";
    } catch (const OpenReadError& e) {
        EXPECT_EQ(std::string(e.what()), "File Open For Read Failed: " + missing + ": Caused by: No such file or directory");
    }
    EXPECT_THROW(Parser parser(dir_.c_str()), OpenReadError);  // a folder opens but cannot be read
}

}  // namespace
