#pragma once
// Property lists for the usbmux daemon: build a dictionary, write it as XML, read a reply that
// may be XML or binary. Only this layer sees the backend; callers get a node view and an owner.
//
// Thread safety: a PropertyList and the nodes taken from it belong to one thread at a time.
// Failure is a result: an empty list, a null node, or false.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ov::platform {

// A non-owning view of one node inside a PropertyList; null when the node does not exist.
// Every accessor is safe on a null node or on a node of another type.
class PlistNode {
public:
    enum class Type { None, Boolean, Integer, Real, String, Array, Dictionary, Date, Data, Other };

    PlistNode() = default;
    explicit PlistNode(void* handle) noexcept : node(handle) {}

    bool isNull() const noexcept { return node == nullptr; }
    Type type() const noexcept;
    bool isDictionary() const noexcept { return type() == Type::Dictionary; }
    bool isArray() const noexcept { return type() == Type::Array; }

    // Dictionary member, or null when this is no dictionary or the key is absent.
    PlistNode get(const char* key) const noexcept;
    // Array element count (0 unless an array) and element (null when out of range).
    size_t size() const noexcept;
    PlistNode at(size_t index) const noexcept;

    // Scalar values: true and the value when the node has that type.
    bool integer(uint64_t& value) const noexcept;
    bool stringEquals(const char* value) const noexcept;
    bool string(std::string& value) const;

    void* handle() const noexcept { return node; }

private:
    void* node = nullptr;
};

// Owns a whole property list (its root node).
class PropertyList {
public:
    PropertyList() = default;
    ~PropertyList();
    PropertyList(PropertyList&& other) noexcept;
    PropertyList& operator=(PropertyList&& other) noexcept;
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;

    // An empty dictionary (empty list if the backend cannot allocate one).
    static PropertyList dictionary();
    static PropertyList array();
    // Parses an XML or binary property list; empty on any failure.
    static PropertyList parse(const void* data, size_t size);
    // A deep copy of a node (empty if the node is null).
    static PropertyList copyOf(PlistNode node);

    bool empty() const noexcept { return root == nullptr; }
    PlistNode node() const noexcept { return PlistNode(root); }
    PropertyList copy() const { return copyOf(node()); }

    // Dictionary setters; false when this is no dictionary or a node cannot be made.
    bool setString(const char* key, const char* value);
    bool setInteger(const char* key, uint64_t value);
    bool setBoolean(const char* key, bool value);
    // Stores a deep copy of `value` under key.
    bool set(const char* key, PlistNode value);
    // Array append of a deep copy; false when this is no array.
    bool append(PlistNode value);

    // Serialisers; false (and `out` unchanged) on failure.
    bool toXML(std::string& out) const;
    bool toBinary(std::string& out) const;

private:
    explicit PropertyList(void* handle) noexcept : root(handle) {}
    void* root = nullptr;
};

} // namespace ov::platform
