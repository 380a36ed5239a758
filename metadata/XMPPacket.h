#pragma once
// The XMP metadata of one picture file. The packet keeps it in two forms:
// the raw text (RawXML, UTF-8) and a model of schemas and properties read
// from that text. Either may be missing; each is produced from the other
// when asked for. A file's XMP block can be handed over unparsed
// (DataToLazyLoad) and is read only when the model is first needed.

#include "metadata/MetadataBlock.h"
#include "metadata/XMPNamespaces.h"
#include "metadata/XMPProperty.h"
#include "metadata/XMPSchema.h"
#include "metadata/XMPSchemaList.h"
#include "metadata/XMPValueText.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// How the update operations treat a property that is missing or that gets
// an empty value.
enum class TXMPWritePolicy {
    xwAlwaysUpdate,   // create the schema and the property when missing
    xwUpdateIfExists, // change only what is already there
    xwRemove,         // remove the property
};

class TXMPPacket : public IStreamPersistEx {
public:
    using TNotifyEvent = std::function<void(TXMPPacket& sender)>;
    using TLoadErrorEvent = std::function<void(TXMPPacket& sender, TStream& source)>;

    TXMPPacket();
    ~TXMPPacket() override;
    TXMPPacket(const TXMPPacket&) = delete;
    TXMPPacket& operator=(const TXMPPacket&) = delete;

    // The stored text; without one, the packet's written form, which is then
    // stored. Never parses a held block and never raises for bad data.
    const std::string& RawXML();
    // Parses the text at once: an empty text clears the packet, a text that
    // is not a packet raises EInvalidXMPPacket (unless OnLoadError is set)
    // and leaves everything as it was. A text that starts with
    // "<?xpacket " is kept byte for byte (zero bytes become spaces).
    void SetRawXML(std::string_view value);
    // Empties the stored text, without notification.
    void ResetRawXMLCache() { FRawXMLCache.clear(); }

    // No held block and no schema; never parses a held block.
    bool Empty() override;
    void Clear() { ClearContents(false); }

    // Reads a packet from the stream's position to its end; on failure calls
    // DoLoadError.
    void LoadFromStream(TStream& stream) override;
    // The packet reader: true when the text was a packet and the packet now
    // holds it; false leaves the packet as it was. A text larger than the
    // XML layer parses raises EXMPPacketTooLarge before it is read.
    bool TryLoadFromStream(TStream& stream);
    // The stored text (plus a space when it does not end with one), else the
    // held block's bytes behind the XMP signature, else the written model.
    void SaveToStream(TStream& stream) override;

    // A whole file as packet text. Saving replaces the file only once the
    // new content is complete.
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path);

    const std::shared_ptr<IMetadataBlock>& DataToLazyLoad() const { return FDataToLazyLoad; }
    // Clears the packet and holds the block, unless it is already held.
    void SetDataToLazyLoad(std::shared_ptr<IMetadataBlock> block);

    const std::string& AboutAttributeValue() const { return FAboutAttributeValue; }
    void SetAboutAttributeValue(std::string_view value);

    int SchemaCount();
    // By position in the list sorted by URI; EXMPListIndexError outside it.
    TXMPSchema& Schemas(int index);
    TXMPSchema& Schemas(TXMPNamespace kind) { return FindOrAddSchema(kind); }
    TXMPSchema& Schemas(std::string_view namespaceURI) { return FindOrAddSchema(namespaceURI); }
    // URIs are compared with letter case ignored.
    TXMPSchema* FindSchema(std::string_view namespaceURI);
    TXMPSchema* FindSchema(TXMPNamespace kind);
    // Adding a schema is not a change.
    TXMPSchema& FindOrAddSchema(std::string_view namespaceURI);
    TXMPSchema& FindOrAddSchema(TXMPNamespace kind);

    // Walks the schemas by position; starts before the first.
    class TEnumerator {
    public:
        explicit TEnumerator(TXMPPacket& packet) : FPacket(&packet) {}
        bool MoveNext() { return ++FIndex < FPacket->SchemaCount(); }
        TXMPSchema& Current() const { return FPacket->Schemas(FIndex); }

    private:
        TXMPPacket* FPacket;
        int FIndex = -1;
    };
    TEnumerator GetEnumerator() { return TEnumerator(*this); }

    // Null clears; another packet's held block is taken over, else its raw
    // text is assigned. The text lines are joined with line feeds.
    void Assign(TXMPPacket* source);
    void Assign(const std::vector<std::string>& lines);
    // The raw text split into lines (at line feeds, carriage returns and
    // their pairs).
    void AssignTo(std::vector<std::string>& lines);

    // Typed access by schema and property name. A read gives the default
    // when the schema or the property is missing; a write creates both.
    bool ReadBool(TXMPNamespace schema, std::string_view propertyName, bool defaultValue);
    bool ReadBool(std::string_view schemaURI, std::string_view propertyName, bool defaultValue);
    int ReadInteger(TXMPNamespace schema, std::string_view propertyName, int defaultValue);
    int ReadInteger(std::string_view schemaURI, std::string_view propertyName, int defaultValue);
    TXMPDateTime ReadDateTime(TXMPNamespace schema, std::string_view propertyName, TXMPDateTime defaultValue);
    TXMPDateTime ReadDateTime(std::string_view schemaURI, std::string_view propertyName, TXMPDateTime defaultValue);
    std::string ReadString(TXMPNamespace schema, std::string_view propertyName, std::string_view defaultValue);
    std::string ReadString(std::string_view schemaURI, std::string_view propertyName, std::string_view defaultValue);
    void WriteBool(TXMPNamespace schema, std::string_view propertyName, bool value);
    void WriteBool(std::string_view schemaURI, std::string_view propertyName, bool value);
    void WriteInteger(TXMPNamespace schema, std::string_view propertyName, int value);
    void WriteInteger(std::string_view schemaURI, std::string_view propertyName, int value);
    void WriteDateTime(TXMPNamespace schema, std::string_view propertyName, TXMPDateTime value);
    void WriteDateTime(std::string_view schemaURI, std::string_view propertyName, TXMPDateTime value);
    void WriteString(TXMPNamespace schema, std::string_view propertyName, std::string_view value);
    void WriteString(std::string_view schemaURI, std::string_view propertyName, std::string_view value);

    // Updates under the packet's update policy. An empty value (no values;
    // a date before year 1) removes the property. Values lose trailing blanks
    // and control characters.
    void UpdateProperty(TXMPNamespace schema, std::string_view propertyName, std::string_view value,
                        TXMPPropertyKind kind = TXMPPropertyKind::xpSimple);
    void UpdateBagProperty(TXMPNamespace schema, std::string_view propertyName, const std::vector<std::string>& values);
    void UpdateSeqProperty(TXMPNamespace schema, std::string_view propertyName, const std::vector<std::string>& values);
    void UpdateDateTimeProperty(TXMPNamespace schema, std::string_view propertyName, TXMPDateTime value,
                                bool withZoneOffset);
    bool RemoveProperty(TXMPNamespace schema, std::string_view propertyName);
    bool RemoveProperties(TXMPNamespace schema, const std::vector<std::string>& propertyNames);

    TXMPWritePolicy UpdatePolicy() const { return FUpdatePolicy; }
    void SetUpdatePolicy(TXMPWritePolicy policy) { FUpdatePolicy = policy; }

    // Called after every change, synchronously.
    TNotifyEvent OnChange;
    // Called instead of raising when a load fails.
    TLoadErrorEvent OnLoadError;

protected:
    // Empties the stored text when asked, then calls OnChange.
    virtual void Changed(bool resetRawXMLCache);
    // Calls OnLoadError, or raises EInvalidXMPPacket without a handler.
    virtual void DoLoadError(TStream& source);
    // Drops the held block and the stored text, then the about value and the
    // schemas; a packet that had either reports the change unless quiet.
    void ClearContents(bool quiet);
    // Reads the held block, if any; a failure leaves the packet empty and is
    // not passed on.
    void LoadLazyData();

private:
    friend class TXMPSchema;

    TXMPProperty* FindTypedProperty(std::string_view schemaURI, std::string_view propertyName);
    TXMPProperty* FindPropertyToUpdate(TXMPNamespace schema, std::string_view propertyName, TXMPWritePolicy policy);
    void UpdateSimpleProperty(TXMPNamespace schema, std::string_view propertyName, std::string_view value,
                              TXMPPropertyKind kind, TXMPWritePolicy policy);
    void UpdateArrayProperty(TXMPNamespace schema, std::string_view propertyName,
                             const std::vector<std::string>& values, TXMPPropertyKind kind);

    std::string FAboutAttributeValue;
    std::shared_ptr<IMetadataBlock> FDataToLazyLoad;
    std::string FRawXMLCache;
    TXMPSchemaList FSchemas;
    TXMPWritePolicy FUpdatePolicy = TXMPWritePolicy::xwAlwaysUpdate;
};

// The packet a metadata container owns.
class TContainedXMPPacket final : public TXMPPacket {
};

} // namespace qm
