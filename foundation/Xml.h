// The XML document model (namespace tix::xml): node classes, the writer and the lenient parser.
//
// The settings, drum pattern and loop files and the GUI definition file are held as a tree of
// nodes. Containers own their children. The writer produces text in one of four modes; documents
// are written in mode 1 (XML) under the declared encoding "iso-8859-1". The parser never stops on
// bad input: it records "line.column: message" texts and repairs the tree.
//
// Threads: a tree belongs to one thread at a time (its STRINGs are not shareable across threads).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Array.h"
#include "foundation/String.h"

namespace tix::xml {

// Writer modes.
enum GenerateMode : int {
    modePlain = 0,  // no escaping, no line breaks
    modeXml = 1,    // XML entities, one child per line
    modeHtmlEntities = 2,  // HTML with named entities for accented letters
    modeHtml = 3,   // HTML: the five empty HTML elements have no end tag
};

enum class NodeKind {
    Any,
    Document,
    ProcInstruction,
    Declaration,
    StyleSheet,
    PCData,
    CData,
    Comment,
    DocType,
};

class XmlContainer;

// Every node.
class Element {
public:
    Element() = default;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    virtual ~Element() = default;

    virtual NodeKind kind() const = 0;
    XmlContainer* getParent() const { return parent_; }

    // The tag name (Any: its name; processing instructions: their name; others: empty).
    virtual STRING getTag() const { return STRING(); }
    // The prefix before the first ":" of the tag, or empty.
    STRING getNamespace() const;
    // The tag without its namespace prefix.
    STRING getLocalName() const;

    // Attribute access; nodes without attributes ignore the set and answer empty texts.
    virtual void setAttribute(const STRING& name, const STRING& value);
    virtual STRING getAttribute(const STRING& name) const;

    // Appends a child; the node takes ownership. A node that cannot hold children deletes the
    // given node and returns false.
    virtual bool addObject(Element* node);
    virtual size_t getNumObjects() const { return 0; }
    // The child at index, or nullptr past the end.
    virtual Element* getElement(size_t index) const;
    // The first direct child whose tag equals tag (exactly) and, when ns is given, whose namespace
    // prefix equals ns (the tag may then be given with or without the prefix); nullptr if none.
    virtual Element* getElement(const STRING& tag, const STRING& ns = STRING()) const;

    // Text of this node and its subtree in the given mode.
    STRING generate(int mode) const;
    // A complete document: declaration, optional document type and style-sheet lines, then this
    // node in mode 1. Text tagged UTF-8 is converted to Windows-1252 to match the declared encoding.
    STRING generateDoc(const STRING& docTypeName = STRING(), const STRING& styleSheetRef = STRING()) const;

    // HTML layout: inline nodes are not separated by line breaks outside mode 1.
    virtual bool isInline() const { return false; }

private:
    friend class XmlContainer;
    XmlContainer* parent_ = nullptr;
};

struct Attribute {
    STRING name;
    STRING value;
};

// A node with an ordered attribute list. Names are unique without regard to case.
class XmlWithAttributes : public Element {
public:
    // An existing name (any case) keeps its place and spelling and takes the new value; a new name
    // is appended.
    void setAttribute(const STRING& name, const STRING& value) override;
    // Missing: empty text.
    STRING getAttribute(const STRING& name) const override;
    bool hasAttribute(const STRING& name) const;
    size_t getNumAttributes() const { return attributes_.size(); }
    // index below getNumAttributes(), else IndexError.
    const Attribute& getAttributeAt(size_t index) const {
        if (index >= attributes_.size()) throw IndexError();
        return attributes_[index];
    }

private:
    long findAttribute(const STRING& name) const;
    std::vector<Attribute> attributes_;
};

// A node with owned children.
class XmlContainer : public XmlWithAttributes {
public:
    // Deletes the subtree without deep recursion.
    ~XmlContainer() override;

    bool addObject(Element* node) override;
    size_t getNumObjects() const override { return children_.size(); }
    Element* getElement(size_t index) const override;
    Element* getElement(const STRING& tag, const STRING& ns = STRING()) const override;
    // Deletes the child at index; an index past the end does nothing.
    void removeObject(size_t index);

    // Whether the parser may put a child node or character data here (always, without a schema;
    // the document itself takes no character data).
    virtual bool accepts(const Element& child) const;
    virtual bool acceptsText() const { return true; }

    bool noLineBreak = false;  // suppress the writer's line breaks inside this container

private:
    std::vector<Element*> children_;
};

// An element with a free tag name; the application builds all of its elements as Any.
class Any : public XmlContainer {
public:
    explicit Any(const STRING& tag) : tag_(tag) {}
    NodeKind kind() const override { return NodeKind::Any; }
    STRING getTag() const override { return tag_; }
    bool isInline() const override;

private:
    STRING tag_;
};

// The root of a parsed file; its children are the top-level nodes.
class Document : public XmlContainer {
public:
    explicit Document(const STRING& fileName = STRING()) : fileName_(fileName) {}
    NodeKind kind() const override { return NodeKind::Document; }
    bool acceptsText() const override { return false; }
    const STRING& getFileName() const { return fileName_; }

private:
    STRING fileName_;
};

// A node written as a processing instruction: "<?", name and attributes, " ?>".
class Mark : public XmlWithAttributes {
public:
    explicit Mark(const STRING& name) : name_(name) {}
    STRING getTag() const override { return name_; }

private:
    STRING name_;
};

class ProcInstruction : public Mark {
public:
    explicit ProcInstruction(const STRING& name) : Mark(name) {}
    NodeKind kind() const override { return NodeKind::ProcInstruction; }
};

class Special : public Mark {
protected:
    explicit Special(const STRING& name) : Mark(name) {}
};

// The XML declaration, "<?xml ... ?>".
class Declaration : public Special {
public:
    Declaration() : Special("xml") {}
    NodeKind kind() const override { return NodeKind::Declaration; }
};

// The style-sheet instruction, "<?xml-stylesheet ... ?>".
class StyleSheet : public Special {
public:
    StyleSheet() : Special("xml-stylesheet") {}
    NodeKind kind() const override { return NodeKind::StyleSheet; }
};

// A node holding one text.
class XmlText : public Element {
public:
    explicit XmlText(const STRING& text = STRING()) : text_(text) {}
    const STRING& getText() const { return text_; }
    void setText(const STRING& text) { text_ = text; }

private:
    STRING text_;
};

// Character data; escaped in mode 1 (XML table) and mode 2 (HTML table).
class PCData : public XmlText {
public:
    using XmlText::XmlText;
    NodeKind kind() const override { return NodeKind::PCData; }
    bool isInline() const override { return true; }
};

// A CDATA section: "<![CDATA[" text "]]>" in mode 1, the bare text otherwise.
class CData : public XmlText {
public:
    using XmlText::XmlText;
    NodeKind kind() const override { return NodeKind::CData; }
    bool isInline() const override { return true; }
};

// "<!--" text "-->".
class Comment : public XmlText {
public:
    using XmlText::XmlText;
    NodeKind kind() const override { return NodeKind::Comment; }
};

// A document type declaration: "<!DOCTYPE", its text (everything up to the closing ">"), ">".
class DocType : public XmlText {
public:
    using XmlText::XmlText;
    NodeKind kind() const override { return NodeKind::DocType; }
};

// Creates the element object for a tag while parsing.
class Factory {
public:
    virtual ~Factory() = default;
    // An Any with that tag, whatever the tag.
    virtual XmlContainer* createElement(const STRING& tag);
};

// Reads characters and counts line and column. CR LF and a lone CR read as one LF; NUL bytes are
// skipped. A leading UTF-8 byte order mark is skipped and reported by startsWithUtf8Mark().
class TextReader {
public:
    static constexpr int kEnd = -1;

    // Reads the whole file; a file that cannot be opened or read throws OpenReadError, one that is
    // not a regular file or is larger than maxXmlFileBytes its kinds NotRegularFileError and
    // FileTooLargeError (foundation/RegularFile.h).
    explicit TextReader(const STRING& fileName);
    TextReader(const char* data, size_t size, const STRING& name = STRING());

    // The next character (0..255) or kEnd.
    int get();
    int peek() const;
    // The character after the next one, or kEnd.
    int peekNext() const;
    // Whether the unread input starts with text (raw bytes; ignoreCase: ASCII letters in any case).
    bool lookingAt(std::string_view text, bool ignoreCase = false) const;
    bool atEnd() const { return pos_ >= data_.size(); }

    // Position of the last character read: line from 1, column from 1 (0 before the first).
    unsigned line() const { return line_; }
    unsigned column() const { return column_; }
    const STRING& fileName() const { return fileName_; }
    bool startsWithUtf8Mark() const { return utf8Mark_; }

private:
    void prepare();

    STRING fileName_;
    std::string data_;
    size_t pos_ = 0;
    unsigned line_ = 1;
    unsigned column_ = 0;
    bool utf8Mark_ = false;
};

// Builds a Document from a TextReader.
class Parser {
public:
    // Opens the file through TextReader; throws OpenReadError when it cannot be read.
    explicit Parser(const STRING& fileName, Factory* factory = nullptr);
    // Parses bytes held in memory; name is only reported as the document's file name.
    Parser(const char* data, size_t size, const STRING& name = STRING(), Factory* factory = nullptr);

    // Fills document with the parsed nodes; never throws for bad content.
    void readFile(Document& document);
    // "line.column: message" for every problem met so far.
    const Array<STRING>& parseErrors() const { return errors_; }
    // Keep character data untrimmed (white space between elements then becomes PCData).
    void setPreserveText(bool preserve) { preserveText_ = preserve; }

private:
    class Run;
    TextReader reader_;
    Factory* factory_;
    Array<STRING> errors_;
    bool preserveText_ = false;
};

// Parses a file into a new Document named after it; errors (optional) receives parseErrors().
// Throws OpenReadError when the file cannot be read.
std::unique_ptr<Document> readXmlFile(const STRING& fileName, Array<STRING>* errors = nullptr);
// Why a parsed file is not the document its reader expects.
enum class RootProblem {
    none,       // the root element is there
    empty,      // nothing in the file (or only white space)
    notXml,     // no element at all: not XML
    wrongRoot,  // XML whose root element has another tag
};
// Looks for the root element rootTag among document's top-level nodes; errors are the parser's.
RootProblem findRootProblem(const Document& document, const Array<STRING>& errors, const char* rootTag);

// A file that is not the document its reader expects; what() names the kind, the file and the
// problem, e.g. "Not a loop list: a.loop: the root element is <x>, not <MIDI_LOOP>".
class WrongDocumentError : public LibraryException {
public:
    WrongDocumentError(const STRING& fileName, const char* documentKind, RootProblem problem, const char* rootTag,
                       const STRING& foundTag = STRING());
    RootProblem problem() const { return problem_; }

private:
    RootProblem problem_;
};

// Parses fileName and returns the document with its root element rootTag in root. Throws
// WrongDocumentError when there is none (documentKind, e.g. "a settings file", names the kind in
// its message), and OpenReadError as readXmlFile does.
std::unique_ptr<Document> readXmlDocument(const STRING& fileName, const char* rootTag, const char* documentKind,
                                          const Element*& root);

// Parses bytes held in memory.
std::unique_ptr<Document> parseXml(std::string_view text, Array<STRING>* errors = nullptr);

// Writes root.generateDoc(...) to fileName with CR LF line ends, through a temporary file in the
// same folder that is renamed over the target. False with errno set to the cause (the target
// untouched) on any failure; a replaced file keeps its mode.
bool writeXmlFile(const STRING& fileName, const Element& root, const STRING& docTypeName = STRING(),
                  const STRING& styleSheetRef = STRING());

}  // namespace tix::xml
