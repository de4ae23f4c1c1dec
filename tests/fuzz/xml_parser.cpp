// Feeds arbitrary bytes to the XML parser, then writes the tree and parses the result again.
// Checks: every recorded error has the "line.column: " form; the written text of any tree reads
// back without errors and writes the same text again; every writer mode and the file form run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Xml.h"

namespace {

bool hasPositionPrefix(std::string_view error) {
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < error.size() && error[i] >= '0' && error[i] <= '9') ++i;
        return i > start;
    };
    if (!digits() || i >= error.size() || error[i++] != '.') return false;
    if (!digits()) return false;
    return error.substr(i, 2) == ": ";
}

// The reader skips NUL bytes and then a UTF-8 byte order mark, which switches it to UTF-8 from the
// start. The mark is not part of the tree, so the second pass gets it back from here.
bool startsWithUtf8Mark(const uint8_t* data, size_t size) {
    static const uint8_t mark[3] = {0xEF, 0xBB, 0xBF};
    size_t matched = 0;
    for (size_t i = 0; i < size && matched < 3; ++i) {
        if (data[i] == 0) continue;
        if (data[i] != mark[matched]) return false;
        ++matched;
    }
    return matched == 3;
}

// A declaration after other content switches the reader to UTF-8 part way through, so the same
// bytes before and after it are different texts: such a tree cannot be written back as one text.
bool hasLateDeclaration(const tix::xml::Document& document) {
    std::vector<const tix::xml::Element*> pending{&document};
    bool first = true;
    while (!pending.empty()) {
        const tix::xml::Element* node = pending.back();
        pending.pop_back();
        if (node != &document) {
            if (!first && dynamic_cast<const tix::xml::Declaration*>(node)) return true;
            first = false;
        }
        for (size_t i = node->getNumObjects(); i-- > 0;) pending.push_back(node->getElement(i));
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tix;
    using namespace tix::xml;

    Array<STRING> errors;
    std::unique_ptr<Document> first = parseXml(std::string_view(reinterpret_cast<const char*>(data), size), &errors);
    for (const STRING& error : errors) {
        if (!hasPositionPrefix(error.view())) std::abort();
    }

    STRING written = first->generate(modeXml);
    if (hasLateDeclaration(*first)) return 0;
    std::string again = startsWithUtf8Mark(data, size) ? "\xEF\xBB\xBF" : "";
    again.append(written.view());
    Array<STRING> secondErrors;
    std::unique_ptr<Document> second = parseXml(again, &secondErrors);
    if (secondErrors.count() != 0) std::abort();
    if (second->generate(modeXml).view() != written.view()) std::abort();

    for (int mode : {modePlain, modeHtmlEntities, modeHtml}) (void)first->generate(mode);
    if (Element* root = first->getElement(size_t{0})) (void)root->generateDoc("doc", "style.xsl");
    return 0;
}
