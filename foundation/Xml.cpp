// The XML node classes: attributes, children and lookup.

#include "foundation/Xml.h"

#include <vector>

namespace tix::xml {

namespace {

// Walks a null-terminated list of names and compares each with tag, ignoring case under the STRING
// case rules; a list whose first entry is null gives false.
bool tagIsOneOf(const STRING& tag, const char* const* names) {
    for (; *names; ++names) {
        if (tag.equalsIgnoreCase(STRING(*names))) return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- Element

STRING Element::getNamespace() const {
    // The namespace is the part before the first colon: "svg:rect" gives "svg", ":x" gives "", and
    // a tag without a colon gives the null handle.
    STRING tag = getTag();
    size_t colon = tag.view().find(':');
    return colon == std::string_view::npos ? STRING() : tag.left(colon);
}

// Only the first colon splits, so "a:b:c" gives "b:c"; a tag without a colon is returned whole.
STRING Element::getLocalName() const {
    STRING tag = getTag();
    size_t colon = tag.view().find(':');
    return colon == std::string_view::npos ? tag : tag.substr(colon + 1);
}

// A plain element keeps no attributes: setting is ignored and every lookup gives the null handle.
void Element::setAttribute(const STRING&, const STRING&) {}

STRING Element::getAttribute(const STRING&) const {
    return STRING();
}

// A plain element holds no children, yet it takes the node and deletes it, so the caller must not
// use it after the false return.
bool Element::addObject(Element* node) {
    delete node;
    return false;
}

Element* Element::getElement(size_t) const {
    return nullptr;
}

Element* Element::getElement(const STRING&, const STRING&) const {
    return nullptr;
}

// ---------------------------------------------------------------- XmlWithAttributes

long XmlWithAttributes::findAttribute(const STRING& name) const {
    for (size_t i = 0; i < attributes_.size(); ++i) {
        if (attributes_[i].name.equalsIgnoreCase(name)) return static_cast<long>(i);
    }
    return -1;
}

// A name differing only in case overwrites the value and keeps the stored spelling; a new name is
// appended, so insertion order is kept.
void XmlWithAttributes::setAttribute(const STRING& name, const STRING& value) {
    long index = findAttribute(name);
    if (index >= 0) {
        attributes_[static_cast<size_t>(index)].value = value;
    } else {
        attributes_.push_back(Attribute{name, value});
    }
}

STRING XmlWithAttributes::getAttribute(const STRING& name) const {
    long index = findAttribute(name);
    return index >= 0 ? attributes_[static_cast<size_t>(index)].value : STRING();
}

bool XmlWithAttributes::hasAttribute(const STRING& name) const {
    return findAttribute(name) >= 0;
}

// ---------------------------------------------------------------- XmlContainer

XmlContainer::~XmlContainer() {
    // Children are detached before they are deleted, so a deep tree never recurses.
    std::vector<Element*> pending(children_.begin(), children_.end());
    children_.clear();
    while (!pending.empty()) {
        Element* node = pending.back();
        pending.pop_back();
        // A container's children go onto the pending stack and are cleared before it is deleted,
        // so its own destructor finds nothing to free; the stack grows with the tree's breadth,
        // not its depth.
        if (auto* container = dynamic_cast<XmlContainer*>(node)) {
            pending.insert(pending.end(), container->children_.begin(), container->children_.end());
            container->children_.clear();
        }
        delete node;
    }
}

bool XmlContainer::addObject(Element* node) {
    // A node that already has a parent is refused, so no node is owned twice; unlike
    // Element::addObject, a false return leaves the node with the caller.
    if (node == nullptr || node->parent_ != nullptr) return false;
    // Adding an ancestor would make a cycle; only a node that has children can be one.
    if (node == this) return false;
    if (node->getNumObjects() > 0) {
        for (const XmlContainer* up = parent_; up; up = up->parent_) {
            if (up == node) return false;
        }
    }
    children_.push_back(node);
    node->parent_ = this;
    return true;
}

Element* XmlContainer::getElement(size_t index) const {
    return index < children_.size() ? children_[index] : nullptr;
}

// Without ns the whole tag must match byte for byte (case-sensitive, unlike attributes); with ns
// "svg", tag "rect" or "svg:rect" both find "svg:rect". The first match wins.
Element* XmlContainer::getElement(const STRING& tag, const STRING& ns) const {
    for (Element* child : children_) {
        STRING childTag = child->getTag();
        if (ns.empty()) {
            if (childTag == tag) return child;
        } else if (child->getNamespace() == ns && (childTag == tag || child->getLocalName() == tag)) {
            return child;
        }
    }
    return nullptr;
}

// An index out of range is ignored; the removed child is deleted, so any pointer to it becomes
// invalid.
void XmlContainer::removeObject(size_t index) {
    if (index >= children_.size()) return;
    Element* child = children_[index];
    children_.erase(children_.begin() + static_cast<long>(index));
    delete child;
}

bool XmlContainer::accepts(const Element&) const {
    return true;
}

// ---------------------------------------------------------------- Any, Factory

bool Any::isInline() const {
    static const char* const inlineTags[] = {"a", "abbr", "b", "big", "br", "cite", "code", "em", "font",
                                             "i", "img", "input", "kbd", "q", "s", "small", "span",
                                             "strike", "strong", "sub", "sup", "tt", "u", "var", nullptr};
    return tagIsOneOf(tag_, inlineTags);
}

// Every tag yields a generic Any node, which the caller owns.
XmlContainer* Factory::createElement(const STRING& tag) {
    return new Any(tag);
}

}  // namespace tix::xml
