// The lenient XML reader: TextReader and Parser.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "foundation/Exceptions.h"
#include "foundation/RegularFile.h"
#include "foundation/Xml.h"

namespace tix::xml {

// ---------------------------------------------------------------- TextReader

TextReader::TextReader(const STRING& fileName)
    : fileName_(fileName), data_(readRegularFile(fileName.str(), maxXmlFileBytes, "an XML document")) {
    // The whole file is loaded before any character is handed out, so line and column counting
    // starts only once prepare has removed the NULs and any byte order mark.
    prepare();
}

// A null data pointer is read as empty input, whatever size says.
TextReader::TextReader(const char* data, size_t size, const STRING& name)
    : fileName_(name), data_(data ? std::string(data, size) : std::string()) {
    prepare();
}

void TextReader::prepare() {
    // A STRING cannot hold NUL bytes; they carry nothing in a text file.
    data_.erase(std::remove(data_.begin(), data_.end(), '\0'), data_.end());
    // NULs are removed before this test, so a mark with NUL bytes between its three bytes is still
    // recognised; skipping it by moving pos_ leaves line and column untouched.
    if (data_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        utf8Mark_ = true;
        pos_ = 3;
    }
}

// Column counts bytes, not characters: a two-byte UTF-8 letter advances it by 2.
int TextReader::get() {
    if (pos_ >= data_.size()) return kEnd;
    auto c = static_cast<unsigned char>(data_[pos_++]);
    // A CR swallows an immediately following LF, so CR LF, lone CR and lone LF each count as one
    // line break.
    if (c == '\r') {
        if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
        c = '\n';
    }
    if (c == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    return c;
}

// A CR is only reported as LF here; its partner LF stays unread until get() consumes both.
int TextReader::peek() const {
    if (pos_ >= data_.size()) return kEnd;
    auto c = static_cast<unsigned char>(data_[pos_]);
    return c == '\r' ? '\n' : c;
}

// When the next character is a CR LF pair, both bytes are stepped over: for input "\r\nx" this
// returns 'x', matching what two get() calls would yield.
int TextReader::peekNext() const {
    size_t next = pos_ + 1;
    if (pos_ < data_.size() && data_[pos_] == '\r' && next < data_.size() && data_[next] == '\n') ++next;
    if (next >= data_.size()) return kEnd;
    auto c = static_cast<unsigned char>(data_[next]);
    return c == '\r' ? '\n' : c;
}

// Compares raw bytes with no CR folding; the length check comes first so the loop never reads past
// the data.
bool TextReader::lookingAt(std::string_view text, bool ignoreCase) const {
    if (data_.size() - pos_ < text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char a = data_[pos_ + i];
        char b = text[i];
        if (ignoreCase && a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (ignoreCase && b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

// ---------------------------------------------------------------- Parser

namespace {

bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Characters that end a name token.
bool endsName(int c) {
    if (c == TextReader::kEnd || isSpace(c)) return true;
    switch (c) {
        case '?': case '=': case '&': case '<': case '>': case '"': case '\'': case '/':
            return true;
        default:
            return false;
    }
}

// Whether "<" followed by c opens markup; otherwise the "<" is text.
bool startsMarkup(int c) {
    // "a < b", "<=" and a "<" at the very end of input do not open markup, because the following
    // character ends a name; "<!" does, since '!' is not a name terminator.
    return c == '/' || c == '?' || !endsName(c);
}

// Encodes in one to three bytes; for example 0xA0 gives 0xC0|(0xA0>>6) = 0xC2, then
// 0x80|(0xA0&0x3F) = 0xA0.
void appendUtf8(std::string& out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// One shared Factory, built on first use, serves every Parser that is given no factory.
Factory& defaultFactory() {
    static Factory factory;
    return factory;
}

}  // namespace

// One pass over the reader. The open containers are tracked through parent links instead of
// recursion, so arbitrarily deep input cannot exhaust the stack.
class Parser::Run {
public:
    // UTF-8 tagging starts from the byte order mark; an XML declaration naming UTF-8 can switch it
    // on later, but nothing switches it off.
    Run(Parser& parser, Document& document)
        : in_(parser.reader_), parser_(parser), document_(document), current_(&document),
          utf8_(parser.reader_.startsWithUtf8Mark()) {}

    void parse();

private:
    enum class TagEnd { Open, Empty, End, Interrupted };

    void error(const std::string& message);
    // The bytes are tagged with the state of utf8_ at the moment of the call, so text read before
    // a UTF-8 declaration keeps the unknown character set.
    STRING make(const std::string& bytes) const {
        return STRING(bytes.data(), bytes.size(), utf8_ ? csUtf8 : csUnknown);
    }
    std::string tagOf(const Element& node) const { return node.getTag().str(); }

    void add(Element* node);
    void text();
    void appendByte(std::string& out, unsigned byte) const;
    void entity(std::string& out, int quote);
    std::string name();
    void skipSpace();
    void skipPast(char terminator);
    void markup();
    void comment();
    void cdata();
    void docType();
    void instruction();
    void endTag();
    void startTag();
    TagEnd attributes(XmlWithAttributes& node, bool instruction);
    std::string value(bool instruction);

    TextReader& in_;
    Parser& parser_;
    Document& document_;
    XmlContainer* current_;
    bool utf8_;
};

// The position is that of the last character read, so a message usually points just past the
// offending text.
void Parser::Run::error(const std::string& message) {
    std::string text = std::to_string(in_.line()) + "." + std::to_string(in_.column()) + ": " + message;
    parser_.errors_.append(make(text));
}

// The result of addObject is not looked at; every container in this tree accepts children.
void Parser::Run::add(Element* node) {
    current_->addObject(node);
}

// Text and markup alternate: text() stops only at a "<" that opens markup or at the end, and the
// "<" is consumed here before markup() is dispatched.
void Parser::Run::parse() {
    while (!in_.atEnd()) {
        text();
        if (in_.peek() == '<') {
            in_.get();
            markup();
        }
    }
    // Unclosed elements are reported innermost first: "<a><b>" gives one error for b and then one
    // for a.
    for (XmlContainer* open = current_; open && open != &document_; open = open->getParent()) {
        error(tagOf(*open) + " was not terminated correctly");
    }
}

void Parser::Run::text() {
    std::string bytes;
    for (int c = in_.peek(); c != TextReader::kEnd; c = in_.peek()) {
        if (c == '<') {
            // A "<" that does not start markup is kept as a literal character, with an error, and
            // reading continues.
            if (startsMarkup(in_.peekNext())) break;
            in_.get();
            bytes += '<';
            error("< is not followed by a tag name");
        } else if (c == '&') {
            in_.get();
            entity(bytes, TextReader::kEnd);
        } else {
            bytes += static_cast<char>(in_.get());
        }
    }
    STRING content = make(bytes);
    // Trimming drops white space between elements, so indentation produces no PCData nodes unless
    // preserveText_ is set.
    if (!parser_.preserveText_) content.trim();
    if (content.empty()) return;
    // The Document itself refuses text, so stray text at top level is dropped and reported;
    // findRootProblem relies on that error.
    if (current_->acceptsText()) {
        add(new PCData(content));
    } else {
        error("PCDATA not allowed here");
    }
}

// In UTF-8 mode a byte of 0x80 or more is taken as a Windows-1252 character and re-encoded, so the
// result stays valid UTF-8.
void Parser::Run::appendByte(std::string& out, unsigned byte) const {
    if (byte == 0) return;  // no NUL inside a STRING
    if (byte >= 0x80 && utf8_) {
        appendUtf8(out, cp1252ToUnicode(static_cast<unsigned char>(byte)));
    } else {
        out += static_cast<char>(byte);
    }
}

// After "&": a named entity of the XML table, "#" and decimal digits, or an unknown name (dropped).
// An entity cut short by white space (or anything else that cannot be inside one) stays as text.
void Parser::Run::entity(std::string& out, int quote) {
    // quote is the delimiter of the surrounding attribute value, or kEnd in text, so an unfinished
    // entity never runs past the closing quote.
    std::string entityName;
    for (;;) {
        int c = in_.peek();
        if (c == ';') {
            in_.get();
            break;
        }
        // On failure the "&" and the name read so far are written back unchanged; "a & b" stays "a
        // & b" and one error is recorded.
        if (c == TextReader::kEnd || isSpace(c) || c == '<' || c == '>' || c == '&' || c == quote) {
            error("Invalid entity &" + entityName);
            out += '&';
            out += entityName;
            return;
        }
        entityName += static_cast<char>(in_.get());
    }
    // A name outside this list, or "#" with a non-digit, is consumed and adds nothing to the text.
    if (entityName == "amp") {
        out += '&';
    } else if (entityName == "lt") {
        out += '<';
    } else if (entityName == "gt") {
        out += '>';
    } else if (entityName == "nbsp") {
        appendByte(out, 0xA0);
    } else if (entityName.size() > 1 && entityName[0] == '#' &&
               std::all_of(entityName.begin() + 1, entityName.end(), [](char d) { return d >= '0' && d <= '9'; })) {
        unsigned byte = 0;
        // The value is reduced modulo 256 at each digit: "&#300;" gives 300 % 256 = 44, a comma,
        // and "&#0;" adds nothing because appendByte drops a zero.
        for (size_t i = 1; i < entityName.size(); ++i) byte = (byte * 10 + unsigned(entityName[i] - '0')) % 256;
        appendByte(out, byte);
    }
}

// May return an empty token when the next character already ends a name; callers treat that case
// separately.
std::string Parser::Run::name() {
    std::string token;
    while (!endsName(in_.peek())) token += static_cast<char>(in_.get());
    return token;
}

void Parser::Run::skipSpace() {
    while (isSpace(in_.peek())) in_.get();
}

// Consumes the terminator too; at end of input it simply stops.
void Parser::Run::skipPast(char terminator) {
    for (int c = in_.get(); c != TextReader::kEnd && c != terminator; c = in_.get()) {
    }
}

// Called with the "<" already consumed; the character after it selects the kind of markup.
void Parser::Run::markup() {
    int c = in_.peek();
    if (c == '!') {
        in_.get();
        if (in_.lookingAt("--")) {
            in_.get();
            in_.get();
            comment();
        } else if (in_.lookingAt("[CDATA[")) {
            for (int i = 0; i < 7; ++i) in_.get();
            cdata();
        } else if (in_.lookingAt("DOCTYPE", true)) {
            for (int i = 0; i < 7; ++i) in_.get();
            docType();
        } else {
            // For unknown "<!" markup everything up to the next ">" is thrown away.
            std::string token = name();
            skipPast('>');
            error("unknown markup <!" + token + " ignored");
        }
    } else if (c == '?') {
        in_.get();
        instruction();
    } else if (c == '/') {
        in_.get();
        endTag();
    } else {
        startTag();
    }
}

// Bytes are collected until they end in "-->", which is then cut off; an unterminated comment
// keeps all remaining input as its text.
void Parser::Run::comment() {
    std::string bytes;
    for (int c = in_.get(); c != TextReader::kEnd; c = in_.get()) {
        bytes += static_cast<char>(c);
        if (endsWith(bytes, "-->")) {
            bytes.resize(bytes.size() - 3);
            add(new Comment(make(bytes)));
            return;
        }
    }
    error("comment was not terminated correctly");
    add(new Comment(make(bytes)));
}

void Parser::Run::cdata() {
    std::string bytes;
    for (int c = in_.get(); c != TextReader::kEnd; c = in_.get()) {
        bytes += static_cast<char>(c);
        if (endsWith(bytes, "]]>")) {
            bytes.resize(bytes.size() - 3);
            add(new CData(make(bytes)));
            return;
        }
    }
    error("CDATA section was not terminated correctly");
    add(new CData(make(bytes)));
}

// The text runs to the first ">" outside quotes and outside the internal subset's brackets.
void Parser::Run::docType() {
    // For "<!DOCTYPE a [<!ENTITY x "y">]>" the ">" inside the brackets does not end it, and the
    // stored text is " a [<!ENTITY x "y">]", including the leading space.
    std::string bytes;
    int quote = 0;
    int depth = 0;
    for (int c = in_.get(); c != TextReader::kEnd; c = in_.get()) {
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth > 0) --depth;
        } else if (c == '>' && depth == 0) {
            add(new DocType(make(bytes)));
            return;
        }
        bytes += static_cast<char>(c);
    }
    // Written back with its ">" the unfinished text would read differently; it is dropped.
    error("DOCTYPE was not terminated correctly");
}

// The target name decides the node class, and the attributes are read in instruction mode, so "?>"
// or ">" closes the node.
void Parser::Run::instruction() {
    std::string target = name();
    Mark* node;
    if (target == "xml") {
        node = new Declaration;
    } else if (target == "xml-stylesheet") {
        node = new StyleSheet;
    } else {
        node = new ProcInstruction(make(target));
    }
    attributes(*node, true);
    const bool switchesToUtf8 =
        node->kind() == NodeKind::Declaration && node->getAttribute("encoding").equalsIgnoreCase(STRING("UTF-8"));
    add(node);
    // The switch takes effect after the declaration has been read, so its own attribute values
    // keep the earlier tagging; "utf-8" in any case counts.
    if (switchesToUtf8) utf8_ = true;
}

void Parser::Run::endTag() {
    std::string endName = name();
    skipPast('>');
    STRING tag = make(endName);
    // End tags match in any letter case, and no end tag can close the document itself.
    if (current_ != &document_ && current_->getTag().equalsIgnoreCase(tag)) {
        current_ = current_->getParent();
        return;
    }
    error("end tag </" + endName + "> does not match start tag <" + tagOf(*current_) + ">");
    // One level of recovery: in "<a><b></a>" the end tag closes both b and a, after two errors;
    // any deeper mismatch is ignored and the current element stays open.
    XmlContainer* parent = current_ != &document_ ? current_->getParent() : nullptr;
    if (parent && parent != &document_ && parent->getTag().equalsIgnoreCase(tag)) {
        error("--> terminating parent");
        current_ = parent->getParent();
    } else {
        error("--> ignoring");
    }
}

// The element is placed before its attributes are read, so a tag cut short by the end of input
// still appears in the tree.
void Parser::Run::startTag() {
    std::string tag = name();
    XmlContainer* node = parser_.factory_->createElement(make(tag));
    XmlContainer* parent = current_->getParent();
    // A child the current container refuses goes to the grandparent if that accepts it, otherwise
    // into the current container anyway, so no element is lost.
    if (!current_->accepts(*node)) {
        error("<" + tag + "> is not allowed within <" + tagOf(*current_) + ">");
        if (parent && parent->accepts(*node)) {
            parent->addObject(node);
        } else {
            add(node);
        }
    } else {
        add(node);
    }
    // An unterminated tag still becomes the current container, so what follows lands inside it and
    // the end of parse reports it as unclosed.
    switch (attributes(*node, false)) {
        case TagEnd::Empty:
            break;
        case TagEnd::Interrupted:
            error("start tag <" + tag + "> was not closed by >");
            current_ = node;
            break;
        case TagEnd::Open:
        case TagEnd::End:
            current_ = node;
            break;
    }
}

// Attributes up to ">" or "/>" (instructions: "?>" or ">"). A "<" ends the tag without being read.
Parser::Run::TagEnd Parser::Run::attributes(XmlWithAttributes& node, bool instruction) {
    for (;;) {
        skipSpace();
        int c = in_.peek();
        // End of input inside a tag gives End, which startTag handles as an open element.
        if (c == TextReader::kEnd) return TagEnd::End;
        if (c == '>') {
            in_.get();
            // An instruction has no content, so its ">" counts as self-closing.
            return instruction ? TagEnd::Empty : TagEnd::Open;
        }
        if ((c == '/' && !instruction) || (c == '?' && instruction)) {
            if (in_.peekNext() == '>') {
                in_.get();
                in_.get();
                return TagEnd::Empty;
            }
        }
        // The "<" is left unread so the main loop can parse it as the next tag.
        if (c == '<') return TagEnd::Interrupted;
        std::string attributeName = name();
        // A character that can neither begin a name nor end the tag, such as a stray "=" or quote,
        // is skipped with an error.
        if (attributeName.empty()) {
            in_.get();
            error(std::string("unexpected ") + static_cast<char>(c) + " in <" + tagOf(node) + ">");
            continue;
        }
        skipSpace();
        std::string attributeValue;
        // An attribute without "=" gets an empty value, as in the HTML form <input checked>.
        if (in_.peek() == '=') {
            in_.get();
            skipSpace();
            attributeValue = value(instruction);
        }
        // A repeated name, in any case, overwrites the earlier value in its first position.
        node.setAttribute(make(attributeName), make(attributeValue));
    }
}

std::string Parser::Run::value(bool instruction) {
    std::string bytes;
    int quote = in_.peek();
    if (quote == '"' || quote == '\'') {
        in_.get();
        // Entities are decoded inside the value; without a closing quote the rest of the input
        // becomes the value.
        for (int c = in_.peek(); c != quote; c = in_.peek()) {
            if (c == TextReader::kEnd) {
                error("attribute value was not terminated correctly");
                break;
            }
            in_.get();
            if (c == '&') {
                entity(bytes, quote);
            } else {
                bytes += static_cast<char>(c);
            }
        }
        if (in_.peek() == quote) in_.get();
        return bytes;
    }
    // Unquoted, as HTML allows: up to white space or the end of the tag.
    for (int c = in_.peek(); c != TextReader::kEnd && !isSpace(c) && c != '>' && c != '<'; c = in_.peek()) {
        // "<a href=x/>" yields the value "x" and an empty tag, while "x/y" is kept whole.
        if ((c == '/' && !instruction) || (c == '?' && instruction)) {
            if (in_.peekNext() == '>') break;
        }
        in_.get();
        if (c == '&') {
            entity(bytes, TextReader::kEnd);
        } else {
            bytes += static_cast<char>(c);
        }
    }
    return bytes;
}

// Throws from the TextReader constructor when the file cannot be read.
Parser::Parser(const STRING& fileName, Factory* factory)
    : reader_(fileName), factory_(factory ? factory : &defaultFactory()) {}

Parser::Parser(const char* data, size_t size, const STRING& name, Factory* factory)
    : reader_(data, size, name), factory_(factory ? factory : &defaultFactory()) {}

// The reader is not rewound, so a second call finds the input consumed and only appends to
// nothing.
void Parser::readFile(Document& document) {
    Run(*this, document).parse();
}

// The document records fileName; the parse errors are copied out only when errors is given.
std::unique_ptr<Document> readXmlFile(const STRING& fileName, Array<STRING>* errors) {
    Parser parser(fileName);
    auto document = std::make_unique<Document>(fileName);
    parser.readFile(*document);
    if (errors) *errors = parser.parseErrors();
    return document;
}

RootProblem findRootProblem(const Document& document, const Array<STRING>& errors, const char* rootTag) {
    // The root tag is compared exactly, so <midi_loop> does not count as a match for MIDI_LOOP.
    if (document.getElement(STRING(rootTag))) return RootProblem::none;
    // Any element at top level other than the root makes the file XML of the wrong kind.
    for (size_t i = 0; i < document.getNumObjects(); ++i)
        if (document.getElement(i)->kind() == NodeKind::Any) return RootProblem::wrongRoot;
    // Text without any element is dropped by the reader with an error; nothing at all is empty.
    return document.getNumObjects() == 0 && errors.count() == 0 ? RootProblem::empty : RootProblem::notXml;
}

namespace {

// none has no problem text and yields an empty string.
STRING rootProblemText(RootProblem problem, const char* rootTag, const STRING& foundTag) {
    switch (problem) {
        case RootProblem::empty: return "the file is empty";
        case RootProblem::notXml: return "not an XML document";
        case RootProblem::wrongRoot: return STRING("the root element is <") + foundTag + ">, not <" + rootTag + ">";
        case RootProblem::none: break;
    }
    return STRING();
}

}  // namespace

// The message starts with "Not " and the kind; the file name and the problem text follow as
// details.
WrongDocumentError::WrongDocumentError(const STRING& fileName, const char* documentKind, RootProblem problem,
                                       const char* rootTag, const STRING& foundTag)
    // The kind begins the message: "Not a loop list".
    : LibraryException((STRING("Not ") + documentKind).c_str()), problem_(problem) {
    addDetail(fileName);
    addDetail(rootProblemText(problem, rootTag, foundTag));
}

std::unique_ptr<Document> readXmlDocument(const STRING& fileName, const char* rootTag, const char* documentKind,
                                          const Element*& root) {
    Array<STRING> errors;
    std::unique_ptr<Document> document = readXmlFile(fileName, &errors);
    // Only a direct child of the document can be the root; the first one with the matching tag is
    // used.
    root = document->getElement(STRING(rootTag));
    if (root) return document;
    // The errors gathered while parsing decide between empty and notXml.
    const RootProblem problem = findRootProblem(*document, errors, rootTag);
    STRING found;
    for (size_t i = 0; i < document->getNumObjects() && found.empty(); ++i)
        if (document->getElement(i)->kind() == NodeKind::Any) found = document->getElement(i)->getTag();
    // found is the tag of the first top-level element, or empty when there is none.
    throw WrongDocumentError(fileName, documentKind, problem, rootTag, found);
}

// No file name is attached, so the resulting Document has an empty file name.
std::unique_ptr<Document> parseXml(std::string_view text, Array<STRING>* errors) {
    Parser parser(text.data(), text.size());
    auto document = std::make_unique<Document>();
    parser.readFile(*document);
    if (errors) *errors = parser.parseErrors();
    return document;
}

}  // namespace tix::xml
