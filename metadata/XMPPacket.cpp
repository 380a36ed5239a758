/*
 * Keeps one XMP packet as an unparsed block, a text cache and a schema model, and moves between
 * them on demand. The schema accessors call LoadLazyData first, which parses the held block
 * through LoadFromStream; text output takes the cache, then the held block, then the writer. A
 * model change has to reach Changed(true), which drops the cached text, or RawXML would go on
 * returning the old one. The typed reads and writes sit on the schema accessors, and the Update
 * methods add the write policy and removal on empty values.
 */
#include "metadata/XMPPacket.h"

#include "metadata/FormatConstants.h"
#include "metadata/XMPErrors.h"
#include "metadata/XMPWriter.h"
#include "platform/AsciiCase.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"

namespace qm {

namespace {

// The bytes of a held block that belong to the packet: all of them, less the
// XMP signature of a JPEG segment when they start with it.
std::string_view HeldBlockText(IMetadataBlock& block)
{
    // The view points into the block's own memory, so it is good only while the block lives and
    // its data stays unchanged.
    auto& data = block.Data();
    std::string_view bytes(reinterpret_cast<const char*>(data.Memory()), static_cast<std::size_t>(data.Size()));
    if (bytes.size() >= XMPSignature.size() && bytes.substr(0, XMPSignature.size()) == XMPSignature)
        bytes.remove_prefix(XMPSignature.size());
    return bytes;
}

} // namespace

TXMPPacket::TXMPPacket() = default;

TXMPPacket::~TXMPPacket() = default;

const std::string& TXMPPacket::RawXML()
{
    // An empty cache means that there is no stored text. Filling it from the held block leaves
    // that block in place, so the model can still be read from it later.
    if (FRawXMLCache.empty()) {
        if (FDataToLazyLoad)
            FRawXMLCache = HeldBlockText(*FDataToLazyLoad);
        else
            WriteXMPPacket(FRawXMLCache, FAboutAttributeValue, FSchemas);
    }
    return FRawXMLCache;
}

void TXMPPacket::SetRawXML(std::string_view value)
{
    if (value.empty()) {
        Clear();
        return;
    }
    TUserMemoryStream stream(value.data(), value.size());
    LoadFromStream(stream);
}

bool TXMPPacket::Empty()
{
    // A held block counts as content before anyone knows whether it parses, so the answer can turn
    // from false to true once a bad block has been read. An about value alone does not count.
    return !FDataToLazyLoad && FSchemas.IsEmpty();
}

void TXMPPacket::LoadFromStream(TStream& stream)
{
    // With an OnLoadError handler set, DoLoadError can return normally, so coming back from here
    // does not prove that a packet was loaded.
    if (!TryLoadFromStream(stream))
        DoLoadError(stream);
}

void TXMPPacket::SaveToStream(TStream& stream)
{
    // Unlike RawXML, saving never fills the cache: the written model goes into a temporary string.
    // The extra space goes to the stream only, so the cached text keeps its exact bytes.
    if (!FRawXMLCache.empty()) {
        stream.WriteBuffer(FRawXMLCache.data(), FRawXMLCache.size());
        if (FRawXMLCache.back() != ' ')
            stream.WriteBuffer(" ", 1);
    } else if (FDataToLazyLoad) {
        const auto bytes = HeldBlockText(*FDataToLazyLoad);
        stream.WriteBuffer(bytes.data(), bytes.size());
    } else {
        std::string text;
        WriteXMPPacket(text, FAboutAttributeValue, FSchemas);
        stream.WriteBuffer(text.data(), text.size());
    }
}

void TXMPPacket::LoadFromFile(const std::string& path)
{
    TFileStream file(path, TFileStream::TFileMode::fmOpenReadDenyWrite);
    LoadFromStream(file);
}

void TXMPPacket::SaveToFile(const std::string& path)
{
    TAtomicFile file(path);
    SaveToStream(file.Stream());
    // An exception from SaveToStream skips this call, and that is what leaves the existing file in
    // place.
    file.Commit();
}

void TXMPPacket::SetDataToLazyLoad(std::shared_ptr<IMetadataBlock> block)
{
    // Compares pointers, not contents. Null on a packet without a held block also returns here and
    // leaves the model alone, while null on a packet with one clears it.
    if (block == FDataToLazyLoad)
        return;
    // Has to come before the assignment, because clearing also releases the held block. An
    // OnChange handler called from here sees an empty packet without the new block.
    Clear();
    FDataToLazyLoad = std::move(block);
}

void TXMPPacket::SetAboutAttributeValue(std::string_view value)
{
    // The held block must be read first; parsed later, it would replace the value set here.
    LoadLazyData();
    if (value == FAboutAttributeValue)
        return;
    FAboutAttributeValue = value;
    Changed(true);
}

int TXMPPacket::SchemaCount()
{
    // Even counting can trigger the parse, and so can each step of the enumerator until the block
    // has been read.
    LoadLazyData();
    return FSchemas.Count();
}

TXMPSchema& TXMPPacket::Schemas(int index)
{
    LoadLazyData();
    return FSchemas.At(index);
}

TXMPSchema* TXMPPacket::FindSchema(std::string_view namespaceURI)
{
    LoadLazyData();
    return FSchemas.Find(namespaceURI);
}

TXMPSchema* TXMPPacket::FindSchema(TXMPNamespace kind)
{
    // xsUnknown turns into an empty URI, so a custom namespace can only be reached through the
    // overload that takes the URI.
    return FindSchema(KnownNamespaceURI(kind));
}

TXMPSchema& TXMPPacket::FindOrAddSchema(std::string_view namespaceURI)
{
    LoadLazyData();
    return FSchemas.FindOrAdd(this, namespaceURI);
}

TXMPSchema& TXMPPacket::FindOrAddSchema(TXMPNamespace kind)
{
    return FindOrAddSchema(KnownNamespaceURI(kind));
}

void TXMPPacket::Assign(TXMPPacket* source)
{
    // A held block is shared by both packets, and each parses it for itself when its model is
    // needed. Otherwise RawXML may write the source's model to text and store it there, which is
    // why the source is not const.
    if (!source)
        Clear();
    else if (source->FDataToLazyLoad)
        SetDataToLazyLoad(source->FDataToLazyLoad);
    else
        SetRawXML(source->RawXML());
}

void TXMPPacket::Assign(const std::vector<std::string>& lines)
{
    // Each line gets a line feed, the last one too: "a" and "b" give "a\nb\n". An empty list gives
    // an empty text, which clears the packet.
    std::string text;
    for (const auto& line : lines)
        text.append(line).push_back('\n');
    SetRawXML(text);
}

void TXMPPacket::AssignTo(std::vector<std::string>& lines)
{
    lines.clear();
    const std::string_view text = RawXML();
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // A carriage return with a line feed behind it is skipped as one break. "a\r\nb\n\nc"
        // moves start from 0 to 3, 5 and 6 and gives "a", "b", "" and "c". A break at the very end
        // adds no empty line, since start then equals the size.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
}

bool TXMPPacket::ReadBool(TXMPNamespace schema, std::string_view propertyName, bool defaultValue)
{
    return ReadBool(KnownNamespaceURI(schema), propertyName, defaultValue);
}

bool TXMPPacket::ReadBool(std::string_view schemaURI, std::string_view propertyName, bool defaultValue)
{
    // The lookup does not create anything, but it can parse the held block.
    auto* property = FindTypedProperty(schemaURI, propertyName);
    return property ? property->ReadValue(defaultValue) : defaultValue;
}

int TXMPPacket::ReadInteger(TXMPNamespace schema, std::string_view propertyName, int defaultValue)
{
    return ReadInteger(KnownNamespaceURI(schema), propertyName, defaultValue);
}

int TXMPPacket::ReadInteger(std::string_view schemaURI, std::string_view propertyName, int defaultValue)
{
    auto* property = FindTypedProperty(schemaURI, propertyName);
    return property ? property->ReadValue(defaultValue) : defaultValue;
}

TXMPDateTime TXMPPacket::ReadDateTime(TXMPNamespace schema, std::string_view propertyName, TXMPDateTime defaultValue)
{
    return ReadDateTime(KnownNamespaceURI(schema), propertyName, defaultValue);
}

TXMPDateTime TXMPPacket::ReadDateTime(std::string_view schemaURI, std::string_view propertyName,
                                      TXMPDateTime defaultValue)
{
    auto* property = FindTypedProperty(schemaURI, propertyName);
    return property ? property->ReadValue(defaultValue) : defaultValue;
}

std::string TXMPPacket::ReadString(TXMPNamespace schema, std::string_view propertyName, std::string_view defaultValue)
{
    return ReadString(KnownNamespaceURI(schema), propertyName, defaultValue);
}

std::string TXMPPacket::ReadString(std::string_view schemaURI, std::string_view propertyName,
                                   std::string_view defaultValue)
{
    auto* property = FindTypedProperty(schemaURI, propertyName);
    return property ? property->ReadValue(defaultValue) : std::string(defaultValue);
}

void TXMPPacket::WriteBool(TXMPNamespace schema, std::string_view propertyName, bool value)
{
    WriteBool(KnownNamespaceURI(schema), propertyName, value);
}

void TXMPPacket::WriteBool(std::string_view schemaURI, std::string_view propertyName, bool value)
{
    // The plain writes ignore the update policy: schema and property are created even under
    // xwRemove.
    FindOrAddSchema(schemaURI).FindOrAddProperty(propertyName).WriteValue(value);
}

void TXMPPacket::WriteInteger(TXMPNamespace schema, std::string_view propertyName, int value)
{
    WriteInteger(KnownNamespaceURI(schema), propertyName, value);
}

void TXMPPacket::WriteInteger(std::string_view schemaURI, std::string_view propertyName, int value)
{
    FindOrAddSchema(schemaURI).FindOrAddProperty(propertyName).WriteValue(value);
}

void TXMPPacket::WriteDateTime(TXMPNamespace schema, std::string_view propertyName, TXMPDateTime value)
{
    WriteDateTime(KnownNamespaceURI(schema), propertyName, value);
}

void TXMPPacket::WriteDateTime(std::string_view schemaURI, std::string_view propertyName, TXMPDateTime value)
{
    FindOrAddSchema(schemaURI).FindOrAddProperty(propertyName).WriteValue(value);
}

void TXMPPacket::WriteString(TXMPNamespace schema, std::string_view propertyName, std::string_view value)
{
    WriteString(KnownNamespaceURI(schema), propertyName, value);
}

void TXMPPacket::WriteString(std::string_view schemaURI, std::string_view propertyName, std::string_view value)
{
    // An empty value is passed on as it is here; only the Update methods turn it into a removal.
    FindOrAddSchema(schemaURI).FindOrAddProperty(propertyName).WriteValue(value);
}

void TXMPPacket::UpdateProperty(TXMPNamespace schema, std::string_view propertyName, std::string_view value,
                                TXMPPropertyKind kind)
{
    UpdateSimpleProperty(schema, propertyName, value, kind, FUpdatePolicy);
    // TIFF properties have also been written with lower-case names; a copy
    // under that name is kept in step where it exists.
    if (schema != TXMPNamespace::xsTIFF || kind != TXMPPropertyKind::xpSimple)
        return;
    // A name that already starts in lower case gets no second pass. The empty test must come
    // first, since front() needs at least one character.
    if (!propertyName.empty() && propertyName.front() >= 'a' && propertyName.front() <= 'z')
        return;
    const auto lowerName = LowerAscii(propertyName);
    if (lowerName == propertyName)
        return;
    // Weakens the policy so that the second pass cannot create the lower-case copy. Under
    // xwAlwaysUpdate a missing "Orientation" is created, but "orientation" changes only if
    // present; under xwRemove both are removed.
    const auto policy =
        FUpdatePolicy == TXMPWritePolicy::xwAlwaysUpdate ? TXMPWritePolicy::xwUpdateIfExists : FUpdatePolicy;
    UpdateSimpleProperty(schema, lowerName, value, kind, policy);
}

void TXMPPacket::UpdateBagProperty(TXMPNamespace schema, std::string_view propertyName,
                                   const std::vector<std::string>& values)
{
    UpdateArrayProperty(schema, propertyName, values, TXMPPropertyKind::xpBagArray);
}

void TXMPPacket::UpdateSeqProperty(TXMPNamespace schema, std::string_view propertyName,
                                   const std::vector<std::string>& values)
{
    UpdateArrayProperty(schema, propertyName, values, TXMPPropertyKind::xpSeqArray);
}

void TXMPPacket::UpdateDateTimeProperty(TXMPNamespace schema, std::string_view propertyName, TXMPDateTime value,
                                        bool withZoneOffset)
{
    // The empty string is the request for removal, honoured under each policy. Going through
    // UpdateProperty also covers the lower-case copy of a TIFF date.
    UpdateProperty(schema, propertyName, IsBeforeYearOne(value) ? std::string() : FormatXMPDateTime(value, withZoneOffset));
}

bool TXMPPacket::RemoveProperty(TXMPNamespace schema, std::string_view propertyName)
{
    // Looks the schema up without adding it, so removing from a missing schema creates nothing and
    // returns false.
    auto* found = FindSchema(schema);
    return found && found->RemoveProperty(propertyName);
}

bool TXMPPacket::RemoveProperties(TXMPNamespace schema, const std::vector<std::string>& propertyNames)
{
    auto* found = FindSchema(schema);
    return found && found->RemoveProperties(propertyNames);
}

TXMPProperty* TXMPPacket::FindTypedProperty(std::string_view schemaURI, std::string_view propertyName)
{
    const auto* schema = FindSchema(schemaURI);
    return schema ? schema->FindProperty(propertyName) : nullptr;
}

TXMPProperty* TXMPPacket::FindPropertyToUpdate(TXMPNamespace schema, std::string_view propertyName,
                                               TXMPWritePolicy policy)
{
    // Only this policy may create. Otherwise null means that there is nothing to update, and both
    // callers then return without a change.
    if (policy == TXMPWritePolicy::xwAlwaysUpdate)
        return &FindOrAddSchema(schema).FindOrAddProperty(propertyName);
    auto* found = FindSchema(schema);
    return found ? found->FindProperty(propertyName) : nullptr;
}

void TXMPPacket::UpdateSimpleProperty(TXMPNamespace schema, std::string_view propertyName, std::string_view value,
                                      TXMPPropertyKind kind, TXMPWritePolicy policy)
{
    // An empty value overrides the policy, so even xwUpdateIfExists removes the property.
    if (policy == TXMPWritePolicy::xwRemove || value.empty()) {
        RemoveProperty(schema, propertyName);
        return;
    }
    auto* property = FindPropertyToUpdate(schema, propertyName, policy);
    if (!property)
        return;
    property->SetKind(kind);
    property->WriteValue(TrimRightControls(value));
}

void TXMPPacket::UpdateArrayProperty(TXMPNamespace schema, std::string_view propertyName,
                                     const std::vector<std::string>& values, TXMPPropertyKind kind)
{
    if (FUpdatePolicy == TXMPWritePolicy::xwRemove || values.empty()) {
        RemoveProperty(schema, propertyName);
        return;
    }
    auto* property = FindPropertyToUpdate(schema, propertyName, FUpdatePolicy);
    if (!property)
        return;
    // Named sub-properties cannot serve as array items, so such a property is replaced by a fresh
    // one. The owner is fetched before the removal because the old pointer must not be used after
    // it.
    if (HasNamedSubProperties(property->Kind())) {
        auto& owner = property->Schema();
        owner.RemoveProperty(propertyName);
        property = &owner.AddProperty(propertyName);
    }
    property->SetKind(kind);
    // The count must be set before the loop, which addresses the items by positions 0 to size - 1.
    property->SetSubPropertyCount(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto& item = property->SubProperties(static_cast<int>(i));
        // An item kept from the earlier content may have had another kind, so it is made simple
        // before it gets its text.
        item.SetKind(TXMPPropertyKind::xpSimple);
        item.WriteValue(TrimRightControls(values[i]));
    }
}

void TXMPPacket::Changed(bool resetRawXMLCache)
{
    // The cache is emptied before the handler runs, so a handler that asks for RawXML gets the new
    // text.
    if (resetRawXMLCache)
        FRawXMLCache.clear();
    if (OnChange)
        OnChange(*this);
}

void TXMPPacket::DoLoadError(TStream& source)
{
    // Callers of SetRawXML and LoadFromFile see this exception, whereas LoadLazyData catches it.
    if (!OnLoadError)
        throw EInvalidXMPPacket();
    OnLoadError(*this, source);
}

void TXMPPacket::ClearContents(bool quiet)
{
    FDataToLazyLoad.reset();
    FRawXMLCache.clear();
    // A packet that had only a held block or cached text ends here, so dropping those calls no
    // OnChange.
    if (FSchemas.IsEmpty() && FAboutAttributeValue.empty())
        return;
    FAboutAttributeValue.clear();
    FSchemas.Clear();
    if (!quiet)
        Changed(true);
}

void TXMPPacket::LoadLazyData()
{
    if (!FDataToLazyLoad)
        return;
    // This second reference keeps the block alive if the load releases the packet's own, and it
    // identifies the block afterwards.
    const auto block = FDataToLazyLoad;
    try {
        auto& data = block->Data();
        // Loading reads from the current position to the end, so the block is rewound in case it
        // was read or written before.
        data.SetPosition(0);
        LoadFromStream(data);
    } catch (const std::exception&) {
        // A block that does not read as a packet leaves the packet empty.
    }
    // If the load did not release the block, it is dropped here so that the next access does not
    // parse it again, together with any text cached from it. A different block set in the
    // meantime, by a handler for example, is left alone.
    if (FDataToLazyLoad == block) {
        FDataToLazyLoad.reset();
        FRawXMLCache.clear();
    }
}

} // namespace qm
