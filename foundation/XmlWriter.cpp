// The XML writer: generate, generateDoc and writing a document file.

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/AtomicFile.h"
#include "foundation/Xml.h"

namespace tix::xml {

namespace {

// HTML names of the accented Latin letters of Windows-1252, by Unicode code point.
const char* htmlEntityName(uint32_t codePoint) {
    // Index is code point minus 0xC0, eight per row as the row labels show; the two null slots
    // give no entity, so those code points are written as their plain bytes.
    static const char* const latin1[64] = {
        "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",  // C0
        "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",    // C8
        "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   nullptr,   // D0
        "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",   // D8
        "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",  // E0
        "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",    // E8
        "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   nullptr,   // F0
        "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",    // F8
    };
    // Example: 0xE9 gives index 0x29, the second name of the E8 row, "eacute". Code points outside
    // this range and the switch below give null.
    if (codePoint >= 0xC0 && codePoint <= 0xFF) return latin1[codePoint - 0xC0];
    switch (codePoint) {
        case 0x152: return "OElig";
        case 0x153: return "oelig";
        case 0x160: return "Scaron";
        case 0x161: return "scaron";
        case 0x178: return "Yuml";
        case 0x17D: return "Zcaron";
        case 0x17E: return "zcaron";
        default: return nullptr;
    }
}

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when the bytes are not one.
size_t decodeUtf8(std::string_view text, size_t i, uint32_t& codePoint) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    // Any other lead byte (ASCII, a continuation byte, 0xC0, 0xC1 or above 0xF4) leaves length 0
    // and is refused.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    }
    // A sequence cut off by the end of the text is refused rather than read past the end.
    if (length == 0 || i + length > text.size()) return 0;
    // The mask keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    codePoint = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are not characters: an entity written for one would read back
    // as different bytes.
    const bool minimal = length == 2 || (length == 3 && codePoint >= 0x800) || (length == 4 && codePoint >= 0x10000);
    if (!minimal || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) return 0;
    return length;
}

bool isHtmlEmptyElement(const STRING& tag) {
    static const char* const names[] = {"img", "br", "hr", "link", "meta"};
    for (const char* name : names) {
        if (tag.equalsIgnoreCase(STRING(name))) return true;
    }
    return false;
}

class Writer {
public:
    // mode_ selects escaping and tag style; toAnsi_ makes prepare convert UTF-8 text to ANSI
    // before it is written.
    Writer(int mode, bool toAnsi) : mode_(mode), toAnsi_(toAnsi) {}

    void node(const Element& root);
    // raw copies bytes untouched and never marks the result as UTF-8; text goes through prepare
    // but is never escaped, so markup characters in it pass through.
    void raw(std::string_view text) { out_.append(text); }
    void text(const STRING& text) {
        STRING piece = prepare(text);
        out_.append(piece.c_str(), piece.length());
    }
    // The result is tagged UTF-8 as soon as any piece written through prepare was UTF-8; otherwise
    // its character set is left unknown.
    STRING result() const { return STRING(out_.data(), out_.size(), sawUtf8_ ? csUtf8 : csUnknown); }

private:
    // One open container: next is the index of the child to write next, and contentStart is the
    // output size when its content began, used to tell whether anything has been written inside it
    // yet.
    struct Frame {
        const XmlContainer* container;
        size_t next;
        size_t contentStart;
        bool wrapped;  // written with its own start and end tag
    };

    STRING prepare(const STRING& text) {
        // OEM text is always converted to ANSI; UTF-8 text only when the writer was made with
        // toAnsi.
        STRING piece = (toAnsi_ && text.charSet() == csUtf8) || text.charSet() == csOem ? text.toAnsi() : text;
        if (piece.charSet() == csUtf8) sawUtf8_ = true;
        return piece;
    }
    void escaped(const STRING& text, bool attribute);
    void escapeCodePoint(uint32_t codePoint, std::string_view bytes, bool attribute);
    void attributes(const XmlWithAttributes& node);
    void open(const Element& node, std::vector<Frame>& stack);
    bool lineBreaksInside(const XmlContainer& container) const {
        return mode_ == modeXml && !container.noLineBreak;
    }

    int mode_;
    bool toAnsi_;
    bool sawUtf8_ = false;
    std::string out_;
};

void Writer::escapeCodePoint(uint32_t codePoint, std::string_view bytes, bool attribute) {
    // Other modes skip all entity replacement; only the double-quote rule below applies to them.
    const bool escaping = mode_ == modeXml || mode_ == modeHtmlEntities;
    if (escaping) {
        const char* entity = nullptr;
        switch (codePoint) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case 0xA0: entity = "&nbsp;"; break;
            // A bare CR would come back as a line feed: the reader folds line ends.
            case '\r': entity = "&#13;"; break;
            default: break;
        }
        if (entity) {
            out_.append(entity);
            return;
        }
        // Named Latin entities are written only in modeHtmlEntities; XML mode writes those
        // characters as their bytes.
        if (mode_ == modeHtmlEntities) {
            if (const char* name = htmlEntityName(codePoint)) {
                out_.append("&").append(name).append(";");
                return;
            }
        }
    }
    // The writer never produces "&quot;": a double quote in a value becomes a single quote.
    if (attribute && codePoint == '"') {
        out_.push_back('\'');
        return;
    }
    // bytes is the whole source sequence, so a multi-byte UTF-8 character or a stray byte is
    // copied unchanged.
    out_.append(bytes);
}

void Writer::escaped(const STRING& text, bool attribute) {
    STRING piece = prepare(text);
    std::string_view bytes = piece.view();
    const bool utf8 = piece.charSet() == csUtf8;
    // i advances by the decoded length, so each character is looked up once with all of its bytes.
    for (size_t i = 0; i < bytes.size();) {
        auto c = static_cast<unsigned char>(bytes[i]);
        uint32_t codePoint = c;
        size_t length = 1;
        if (c >= 0x80) {
            if (utf8) {
                length = decodeUtf8(bytes, i, codePoint);
                if (length == 0) {
                    length = 1;
                    codePoint = 0xFFFD;  // a stray byte is copied as it is
                }
            } else {
                // The byte is mapped through cp1252ToUnicode only to pick an entity; when none
                // applies, the single original byte is written.
                codePoint = cp1252ToUnicode(c);
            }
        }
        escapeCodePoint(codePoint, bytes.substr(i, length), attribute);
        i += length;
    }
}

void Writer::attributes(const XmlWithAttributes& node) {
    for (size_t i = 0; i < node.getNumAttributes(); ++i) {
        const Attribute& attribute = node.getAttributeAt(i);
        // Attributes are separated by single spaces; the caller writes the space before the first
        // one.
        if (i > 0) raw(" ");
        text(attribute.name);
        raw("=\"");
        escaped(attribute.value, true);
        raw("\"");
    }
}

void Writer::open(const Element& node, std::vector<Frame>& stack) {
    switch (node.kind()) {
        case NodeKind::PCData: {
            const STRING& content = static_cast<const XmlText&>(node).getText();
            // Text content is escaped only in the two escaping modes; the other modes copy it as
            // it is.
            if (mode_ == modeXml || mode_ == modeHtmlEntities) {
                escaped(content, false);
            } else {
                text(content);
            }
            return;
        }
        case NodeKind::CData:
            // Only XML mode keeps the CDATA markers; other modes write the content bare and
            // unescaped.
            if (mode_ == modeXml) raw("<![CDATA[");
            text(static_cast<const XmlText&>(node).getText());
            if (mode_ == modeXml) raw("]]>");
            return;
        case NodeKind::Comment:
            raw("<!--");
            text(static_cast<const XmlText&>(node).getText());
            raw("-->");
            return;
        case NodeKind::DocType:
            raw("<!DOCTYPE");
            text(static_cast<const XmlText&>(node).getText());
            raw(">");
            return;
        case NodeKind::ProcInstruction:
        case NodeKind::Declaration:
        case NodeKind::StyleSheet: {
            const auto& mark = static_cast<const Mark&>(node);
            raw("<?");
            text(mark.getTag());
            if (mark.getNumAttributes() > 0) {
                raw(" ");
                attributes(mark);
            }
            raw(" ?>");
            return;
        }
        // Only containers fall through to the code below, which casts the node to XmlContainer.
        case NodeKind::Any:
        case NodeKind::Document:
            break;
    }

    const auto& container = static_cast<const XmlContainer&>(node);
    STRING tag = container.getTag();
    // A container with no tag and no attributes, such as a document, writes only its children,
    // with no tags around them.
    const bool wrapped = !tag.empty() || container.getNumAttributes() > 0;
    if (wrapped) {
        raw("<");
        text(tag);
        if (container.getNumAttributes() > 0) {
            raw(" ");
            attributes(container);
        }
        // An empty element pushes no frame: HTML writes an explicit end tag except for the names
        // in isHtmlEmptyElement, and other modes self-close it.
        if (container.getNumObjects() == 0) {
            if (mode_ == modeHtml) {
                raw(">");
                if (!isHtmlEmptyElement(tag)) {
                    raw("</");
                    text(tag);
                    raw(">");
                }
            } else {
                raw(" />");
            }
            return;
        }
        raw(">");
        if (lineBreaksInside(container)) raw("\n");
    }
    // A non-empty container is closed later by node, once this frame has run out of children.
    stack.push_back(Frame{&container, 0, out_.size(), wrapped});
}

void Writer::node(const Element& root) {
    // An explicit stack instead of recursion: parsed trees may nest arbitrarily deep.
    std::vector<Frame> stack;
    open(root, stack);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const XmlContainer& container = *frame.container;
        if (frame.next < container.getNumObjects()) {
            const Element* child = container.getElement(frame.next);
            // Between siblings, unless in plain mode or the container forbids breaks: XML always
            // breaks, other modes only when either neighbour is not inline. A line feed that
            // already ends the content written since contentStart is not doubled.
            if (frame.next > 0 && mode_ != modePlain && !container.noLineBreak) {
                const bool endsWithBreak = out_.size() > frame.contentStart && out_.back() == '\n';
                const Element* previous = container.getElement(frame.next - 1);
                const bool bothInline = previous->isInline() && child->isInline();
                if (!endsWithBreak && (mode_ == modeXml || !bothInline)) raw("\n");
            }
            ++frame.next;
            open(*child, stack);  // may push: `frame` is not used afterwards
        } else {
            // wrapped and the container reference are taken before pop_back destroys the frame.
            const bool wrapped = frame.wrapped;
            stack.pop_back();
            if (wrapped) {
                if (lineBreaksInside(container)) raw("\n");
                raw("</");
                text(container.getTag());
                raw(">");
            }
        }
    }
}

std::string withCrLf(std::string_view text) {
    std::string out;
    // Room for one CR per 16 bytes is a guess; the string still grows if more are needed.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

}  // namespace

STRING Element::generate(int mode) const {
    // No ANSI conversion here, so UTF-8 text stays UTF-8 and result() marks it so.
    Writer writer(mode, false);
    writer.node(*this);
    return writer.result();
}

STRING Element::generateDoc(const STRING& docTypeName, const STRING& styleSheetRef) const {
    // toAnsi is set so that UTF-8 text is converted to ANSI before it goes under the iso-8859-1
    // declaration written next.
    Writer writer(modeXml, true);
    writer.raw("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n");
    // An empty name writes no DOCTYPE; otherwise the name also gives the system DTD file, e.g.
    // "loop" gives SYSTEM "loop.dtd".
    if (!docTypeName.empty()) {
        writer.raw("<!DOCTYPE ");
        writer.text(docTypeName);
        writer.raw(" SYSTEM \"");
        writer.text(docTypeName);
        writer.raw(".dtd\">\n");
    }
    if (!styleSheetRef.empty()) {
        writer.raw("<?xml-stylesheet type=\"text/xsl\" href=\"");
        writer.text(styleSheetRef);
        writer.raw("\" ?>\n");
    }
    writer.node(*this);
    return writer.result();
}

bool writeXmlFile(const STRING& fileName, const Element& root, const STRING& docTypeName,
                  const STRING& styleSheetRef) {
    // The document gets CRLF line ends before the atomic write, and the result is whatever
    // tryWriteFileAtomically reports.
    return tryWriteFileAtomically(fileName.str(), withCrLf(root.generateDoc(docTypeName, styleSheetRef).view()));
}

}  // namespace tix::xml
