/*
 * Wraps libplist's C node trees in an owner that frees the whole tree and views that only borrow
 * from it. A list starts as an empty container, a parsed buffer or a deep copy, is filled by the
 * setters, and leaves as XML or binary text. Views point into the owner's tree, so they must not
 * be used after that list is destroyed or assigned over.
 */
#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <utility>

namespace ov::platform {
namespace {

plist_t raw(void* p) noexcept { return static_cast<plist_t>(p); }

} // namespace

PlistNode::Type PlistNode::type() const noexcept {
    if (!node) return Type::None;
    switch (plist_get_node_type(raw(node))) {
    case PLIST_BOOLEAN: return Type::Boolean;
    case PLIST_UINT: return Type::Integer;
    case PLIST_REAL: return Type::Real;
    case PLIST_STRING: return Type::String;
    case PLIST_ARRAY: return Type::Array;
    case PLIST_DICT: return Type::Dictionary;
    case PLIST_DATE: return Type::Date;
    case PLIST_DATA: return Type::Data;
    default: return Type::Other;
    }
}

// A missing key gives a null view, so lookups chain without checks between them: get("a").get("b")
// is null when "a" is absent.
PlistNode PlistNode::get(const char* key) const noexcept {
    if (!isDictionary() || !key) return PlistNode();
    return PlistNode(plist_dict_get_item(raw(node), key));
}

size_t PlistNode::size() const noexcept { return isArray() ? plist_array_get_size(raw(node)) : 0; }

PlistNode PlistNode::at(size_t index) const noexcept {
    // size() is 0 for anything but an array, so this one test rejects wrong types as well as
    // indexes past the end.
    if (index >= size()) return PlistNode();
    return PlistNode(plist_array_get_item(raw(node), uint32_t(index)));
}

bool PlistNode::integer(uint64_t& value) const noexcept {
    if (type() != Type::Integer) return false;
    plist_get_uint_val(raw(node), &value);
    return true;
}

bool PlistNode::stringEquals(const char* value) const noexcept {
    return type() == Type::String && value && plist_string_val_compare(raw(node), value) == 0;
}

bool PlistNode::string(std::string& value) const {
    if (type() != Type::String) return false;
    uint64_t length = 0;
    // The pointer belongs to the node, so the text is copied out and nothing is freed here.
    const char* p = plist_get_string_ptr(raw(node), &length);
    if (!p) return false;
    value.assign(p, size_t(length));
    return true;
}

PropertyList::~PropertyList() {
    if (root) plist_free(raw(root));
}

// Leaves the source empty, so its destructor does not free the tree a second time.
PropertyList::PropertyList(PropertyList&& other) noexcept : root(std::exchange(other.root, nullptr)) {}

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept {
    // Without this test, a self-move would free the tree and then keep the dangling pointer.
    if (this != &other) {
        if (root) plist_free(raw(root));
        root = std::exchange(other.root, nullptr);
    }
    return *this;
}

PropertyList PropertyList::dictionary() { return PropertyList(plist_new_dict()); }
PropertyList PropertyList::array() { return PropertyList(plist_new_array()); }

PropertyList PropertyList::parse(const void* data, size_t size) {
    // libplist takes a 32-bit length. A larger size would wrap in the cast below, 4294967297
    // becoming 1, so it is refused.
    if (!data || size == 0 || size > std::numeric_limits<uint32_t>::max()) return PropertyList();
    plist_t out = nullptr;
    // On failure `out` stays null, which makes the returned list empty.
    plist_from_memory(static_cast<const char*>(data), uint32_t(size), &out);
    return PropertyList(out);
}

PropertyList PropertyList::copyOf(PlistNode node) {
    if (node.isNull()) return PropertyList();
    return PropertyList(plist_copy(raw(node.handle())));
}

bool PropertyList::setString(const char* key, const char* value) {
    if (!node().isDictionary() || !key || !value) return false;
    plist_t item = plist_new_string(value);
    if (!item) return false;
    // The dictionary takes ownership of the item and replaces an earlier value under the same key,
    // so the item must not be freed here.
    plist_dict_set_item(raw(root), key, item);
    return true;
}

bool PropertyList::setInteger(const char* key, uint64_t value) {
    if (!node().isDictionary() || !key) return false;
    plist_t item = plist_new_uint(value);
    if (!item) return false;
    plist_dict_set_item(raw(root), key, item);
    return true;
}

bool PropertyList::setBoolean(const char* key, bool value) {
    if (!node().isDictionary() || !key) return false;
    plist_t item = plist_new_bool(value ? 1 : 0);
    if (!item) return false;
    plist_dict_set_item(raw(root), key, item);
    return true;
}

bool PropertyList::set(const char* key, PlistNode value) {
    if (!node().isDictionary() || !key || value.isNull()) return false;
    // The copy is needed because a node has one owner: attaching the original would leave two
    // trees freeing it. It also lets a list store its own node without forming a cycle.
    plist_t item = plist_copy(raw(value.handle()));
    if (!item) return false;
    plist_dict_set_item(raw(root), key, item);
    return true;
}

bool PropertyList::append(PlistNode value) {
    if (!node().isArray() || value.isNull()) return false;
    plist_t item = plist_copy(raw(value.handle()));
    if (!item) return false;
    plist_array_append_item(raw(root), item);
    return true;
}

bool PropertyList::toXML(std::string& out) const {
    if (!root) return false;
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(raw(root), &text, &length);
    if (!text) return false;
    // Copies the text before the library's buffer is released; `out` is not touched until the
    // conversion has succeeded.
    out.assign(text, length);
    plist_to_xml_free(text);
    return true;
}

bool PropertyList::toBinary(std::string& out) const {
    if (!root) return false;
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(raw(root), &data, &length);
    if (!data) return false;
    // The length must be passed because binary data can contain zero bytes.
    out.assign(data, length);
    plist_to_bin_free(data);
    return true;
}

} // namespace ov::platform
