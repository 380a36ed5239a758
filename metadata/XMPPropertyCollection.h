#pragma once
// What schemas and properties share: a namespace and an ordered list of
// properties (a schema's top-level properties, a property's members or items).

namespace qm {

class TXMPNamespaceInfo;
class TXMPProperty;
class TXMPPropertyEnumerator;

class IXMPPropertyCollection {
public:
    virtual ~IXMPPropertyCollection() = default;

    virtual const TXMPNamespaceInfo& NamespaceInfo() const = 0;
    virtual int PropertyCount() const = 0;
    // Raises EXMPListIndexError outside 0 .. PropertyCount() - 1.
    virtual TXMPProperty& Properties(int index) const = 0;

    TXMPPropertyEnumerator GetEnumerator() const;
};

// Walks a collection by index; starts before the first property.
class TXMPPropertyEnumerator {
public:
    explicit TXMPPropertyEnumerator(const IXMPPropertyCollection& source) : FSource(&source) {}

    bool MoveNext() { return ++FIndex < FSource->PropertyCount(); }
    TXMPProperty& Current() const { return FSource->Properties(FIndex); }

private:
    const IXMPPropertyCollection* FSource;
    int FIndex = -1;
};

inline TXMPPropertyEnumerator IXMPPropertyCollection::GetEnumerator() const
{
    return TXMPPropertyEnumerator(*this);
}

} // namespace qm
