/*
 * Parses the boxes of a HEIF file held in memory into a THeifFile, looks up items, properties and
 * pixel formats in it, and lays out new files from a THeifLayout. Reading runs from ReadHeifBoxes
 * through ReadMeta to one reader per child box, each with a TCursor confined to its box. Offsets
 * count from the start of the buffer, so HeifItemData and ReadHeifGrid need the same buffer that
 * was parsed. WriteHeifBoxes checks the layout first, then settles the field widths, and only then
 * computes offsets. Malformed input and impossible layouts both end in EInvalidHeifData.
 */
#include "metadata/HeifBoxes.h"

#include "metadata/MetadataErrors.h"

#include <algorithm>
#include <limits>
#include <set>

namespace qm {
namespace {

// Parsing and layout errors share one form: the place "box 'iloc'" and a text give "HEIF box
// 'iloc': " and the text.
[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    throw EInvalidHeifData("HEIF " + where + ": " + what);
}

// A run of bytes read front to back; every read is checked against its end
// and fails naming the box it is in.
class TCursor
{
public:
    // The offsets count from the start of data, not of the box, so positions taken from nested
    // boxes hold for the whole buffer. The caller guarantees begin <= end within data. Nothing is
    // copied, so data must outlive the cursor.
    TCursor(const std::uint8_t* data, std::size_t begin, std::size_t end, std::string box)
        : FData(data), FAt(begin), FEnd(end), FBox(std::move(box))
    {
    }

    std::size_t At() const { return FAt; }
    std::size_t End() const { return FEnd; }
    std::size_t Left() const { return FEnd - FAt; }
    const std::string& Box() const { return FBox; }

    // Big-endian: the bytes 01 02 give 258. With bytes 0 nothing is consumed and the result is 0,
    // which ReadIloc relies on for fields whose announced size is 0.
    std::uint64_t Uint(int bytes, const char* field)
    {
        Need(std::size_t(bytes), field);
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | FData[FAt++];
        return value;
    }
    std::uint8_t U8(const char* field) { return std::uint8_t(Uint(1, field)); }
    std::uint16_t U16(const char* field) { return std::uint16_t(Uint(2, field)); }
    std::uint32_t U32(const char* field) { return std::uint32_t(Uint(4, field)); }
    // Item ids take 2 or 4 bytes depending on the version of the box around them. Some entry
    // counts widen in the same way and are read through this too.
    std::uint32_t Id(bool wide, const char* field) { return std::uint32_t(Uint(wide ? 4 : 2, field)); }

    std::string FourCc(const char* field)
    {
        Need(4, field);
        std::string code(reinterpret_cast<const char*>(FData + FAt), 4);
        FAt += 4;
        return code;
    }

    // A string ended by a zero byte; one the box ends before is refused.
    std::string String(const char* field)
    {
        const std::uint8_t* begin = FData + FAt;
        const std::uint8_t* zero = std::find(begin, FData + FEnd, std::uint8_t(0));
        if (zero == FData + FEnd)
            qm::Fail(FBox, std::string(field) + " has no end before the box's end");
        // The zero byte is consumed but not returned: "ab" and its zero move the cursor by 3 and
        // yield 2 characters.
        FAt += std::size_t(zero - begin) + 1;
        return std::string(reinterpret_cast<const char*>(begin), std::size_t(zero - begin));
    }

    void Skip(std::size_t bytes, const char* field)
    {
        Need(bytes, field);
        FAt += bytes;
    }

    // Hides the free function of the same name inside the class, which is why the calls here are
    // written qm::Fail.
    [[noreturn]] void Fail(const std::string& what) const { qm::Fail(FBox, what); }

private:
    // FAt never passes FEnd, so Left() cannot wrap. Comparing with what is left also avoids a sum
    // that could overflow.
    void Need(std::size_t bytes, const char* field) const
    {
        if (Left() < bytes)
            qm::Fail(FBox, std::string(field) + " runs past the box's end");
    }

    const std::uint8_t* FData;
    std::size_t FAt, FEnd;
    std::string FBox;
};

// Offsets into the whole buffer. Payload lies 8 bytes behind Begin, or 16 when the box has a
// 64-bit size.
struct TBoxHeader {
    std::string Type;
    std::size_t Begin = 0;   // of the header
    std::size_t Payload = 0; // first byte behind the header
    std::size_t End = 0;
};

// The next box within the parent; its size may not leave the parent.
TBoxHeader NextBox(TCursor& parent)
{
    // A box at 24 with size 16 gives Payload 32 and End 40 and leaves the parent at 40. Every call
    // thus moves the parent on by at least a header, which is what ends the callers' loops.
    TBoxHeader box;
    box.Begin = parent.At();
    const std::uint64_t size32 = parent.U32("a box's size");
    box.Type = parent.FourCc("a box's type");
    std::uint64_t size = size32;
    // Size 1 announces a 64-bit size behind the type; size 0 means the box reaches to the end of
    // its parent.
    if (size32 == 1)
        size = parent.Uint(8, "a box's 64-bit size");
    else if (size32 == 0)
        size = parent.End() - box.Begin;
    box.Payload = parent.At();
    const std::size_t header = box.Payload - box.Begin;
    // Without this the End - Payload below would wrap around.
    if (size < header)
        parent.Fail("box '" + box.Type + "' is smaller than its own header");
    // Compared with the bytes left instead of added to Begin, since a 64-bit size could overflow
    // the sum.
    if (size > parent.End() - box.Begin)
        parent.Fail("box '" + box.Type + "' claims " + std::to_string(size) + " bytes, " +
                    std::to_string(parent.End() - box.Begin) + " are left");
    box.End = box.Begin + std::size_t(size);
    parent.Skip(box.End - box.Payload, "a box");
    return box;
}

// A box whose payload opens with a version byte and 24 bits of flags. Payload already stands
// behind them.
struct TFullBox {
    TCursor Payload;
    int Version;
    std::uint32_t Flags;
};

// Refuses versions above the highest one the caller can read, as their fields may be laid out
// differently.
TFullBox OpenFullBox(const std::uint8_t* data, const TBoxHeader& box, int maxVersion)
{
    TCursor payload(data, box.Payload, box.End, "box '" + box.Type + "'");
    const std::uint32_t head = payload.U32("version and flags");
    // The word 02000001 splits into version 2 and flags 1.
    const int version = int(head >> 24);
    if (version > maxVersion)
        payload.Fail("version " + std::to_string(version) + " is not read");
    return {payload, version, head & 0xFFFFFF};
}

void ReadFtyp(const std::uint8_t* data, const TBoxHeader& box, THeifFile& file)
{
    TCursor payload(data, box.Payload, box.End, "box 'ftyp'");
    file.MajorBrand = payload.FourCc("major brand");
    file.MinorVersion = payload.U32("minor version");
    if (payload.Left() % 4 != 0)
        payload.Fail("the compatible brands are not whole");
    while (payload.Left() > 0)
        file.CompatibleBrands.push_back(payload.FourCc("a compatible brand"));
}

// Appends one item. Which strings follow the name depends on the item type, so the type has to be
// read before them.
void ReadInfe(const std::uint8_t* data, const TBoxHeader& box, THeifFile& file)
{
    TFullBox infe = OpenFullBox(data, box, 3);
    // OpenFullBox sets the upper bound and this the lower one.
    if (infe.Version < 2)
        infe.Payload.Fail("version " + std::to_string(infe.Version) + " is not read (only 2 and 3 name item types)");
    THeifItem item;
    item.Hidden = (infe.Flags & 1) != 0;
    item.Id = infe.Payload.Id(infe.Version == 3, "item_ID");
    item.ProtectionIndex = infe.Payload.U16("protection_index");
    item.Type = infe.Payload.FourCc("item_type");
    item.Name = infe.Payload.String("item_name");
    if (item.Type == "mime") {
        item.ContentType = infe.Payload.String("content_type");
        // content_encoding is optional, and only the bytes left over tell that it is there.
        if (infe.Payload.Left() > 0)
            item.ContentEncoding = infe.Payload.String("content_encoding");
    } else if (item.Type == "uri ") {
        item.UriType = infe.Payload.String("item_uri_type");
    }
    file.Items.push_back(std::move(item));
}

// The bytes in the box steer the loop and the announced count is compared afterwards, so a huge
// count reserves no memory.
void ReadIinf(const std::uint8_t* data, const TBoxHeader& box, THeifFile& file)
{
    TFullBox iinf = OpenFullBox(data, box, 1);
    const std::uint32_t count = iinf.Payload.Id(iinf.Version >= 1, "entry_count");
    std::uint32_t read = 0;
    while (iinf.Payload.Left() > 0) {
        const TBoxHeader entry = NextBox(iinf.Payload);
        if (entry.Type != "infe")
            iinf.Payload.Fail("holds a box '" + entry.Type + "' among the item entries");
        ReadInfe(data, entry, file);
        ++read;
    }
    if (read != count)
        iinf.Payload.Fail("announces " + std::to_string(count) + " entries and holds " + std::to_string(read));
}

// The type of each child box is itself the kind of reference, such as 'dimg' from a grid to its
// tiles. The order of the targets is kept, as a grid's tile list is built from it.
void ReadIref(const std::uint8_t* data, const TBoxHeader& box, THeifFile& file)
{
    TFullBox iref = OpenFullBox(data, box, 1);
    const bool wide = iref.Version == 1;
    while (iref.Payload.Left() > 0) {
        const TBoxHeader refBox = NextBox(iref.Payload);
        TCursor entry(data, refBox.Payload, refBox.End, "reference '" + refBox.Type + "'");
        THeifReference reference;
        reference.Type = refBox.Type;
        reference.From = entry.Id(wide, "from_item_ID");
        const std::uint16_t count = entry.U16("reference_count");
        // Three narrow ids need exactly 6 bytes and three wide ones 12; too many bytes are refused
        // as well as too few.
        if (entry.Left() != std::size_t(count) * (wide ? 4 : 2))
            entry.Fail("holds " + std::to_string(entry.Left()) + " bytes for " + std::to_string(count) + " item ids");
        for (std::uint16_t i = 0; i < count; ++i)
            reference.To.push_back(entry.Id(wide, "to_item_ID"));
        file.References.push_back(std::move(reference));
    }
}

// Works in two passes: the properties are collected and the ipma boxes only noted, then the
// associations are read.
void ReadIprp(const std::uint8_t* data, const TBoxHeader& box, THeifFile& file)
{
    TCursor iprp(data, box.Payload, box.End, "box 'iprp'");
    bool seenIpco = false;
    std::vector<TBoxHeader> ipmas;
    while (iprp.Left() > 0) {
        const TBoxHeader child = NextBox(iprp);
        if (child.Type == "ipco") {
            if (seenIpco)
                iprp.Fail("holds two boxes 'ipco'");
            seenIpco = true;
            TCursor ipco(data, child.Payload, child.End, "box 'ipco'");
            while (ipco.Left() > 0) {
                // The copy includes the box header, which THeifProperty::Payload strips again. A
                // property's position in ipco, counted from 1, is the index by which ipma names
                // it, so none may be left out or reordered.
                const TBoxHeader property = NextBox(ipco);
                file.Properties.push_back({property.Type, THeifBytes(data + property.Begin, data + property.End)});
            }
        } else if (child.Type == "ipma") {
            ipmas.push_back(child);
        }
    }
    // The associations are checked against the properties, wherever ipco stands.
    std::set<std::uint32_t> associated;
    for (const TBoxHeader& child : ipmas) {
        TFullBox ipma = OpenFullBox(data, child, 1);
        const bool wideIndex = (ipma.Flags & 1) != 0;
        const std::uint32_t count = ipma.Payload.U32("entry_count");
        // Each entry takes at least three bytes; a count beyond that is a lie.
        if (count > ipma.Payload.Left() / 3)
            ipma.Payload.Fail("announces " + std::to_string(count) + " entries in " +
                              std::to_string(ipma.Payload.Left()) + " bytes");
        for (std::uint32_t i = 0; i < count; ++i) {
            THeifItemProperties entry;
            entry.ItemId = ipma.Payload.Id(ipma.Version >= 1, "item_ID");
            const std::uint8_t associations = ipma.Payload.U8("association_count");
            for (std::uint8_t a = 0; a < associations; ++a) {
                // Both widths are brought to one form with the essential flag in bit 15. A narrow
                // 0x83 becomes 0x8300: essential, and 0x0300 >> 8 gives index 3. A wide 0x8003
                // means the same.
                const std::uint16_t raw = wideIndex ? ipma.Payload.U16("property_index")
                                                    : std::uint16_t(ipma.Payload.U8("property_index") << 8);
                const std::uint16_t index = std::uint16_t(raw & 0x7FFF) >> (wideIndex ? 0 : 8);
                // Index 0 passes and stands for no property. The upper bound is what lets
                // PropertyOf use the index on Properties without a check of its own.
                if (index > file.Properties.size())
                    ipma.Payload.Fail("item " + std::to_string(entry.ItemId) + " is given property " +
                                      std::to_string(index) + " of " + std::to_string(file.Properties.size()));
                entry.Associations.push_back({index, (raw & 0x8000) != 0});
            }
            // The set spans all ipma boxes, so an item has one entry at most and PropertyOf finds
            // its properties together.
            if (!associated.insert(entry.ItemId).second)
                ipma.Payload.Fail("item " + std::to_string(entry.ItemId) + " is given properties twice");
            file.Associations.push_back(std::move(entry));
        }
    }
}

// Returns a width fit for TCursor::Uint. A width of 0 means that the field is absent and reads as
// 0.
int FieldSize(TCursor& iloc, unsigned nibble, const char* field)
{
    if (nibble != 0 && nibble != 4 && nibble != 8)
        iloc.Fail(std::string(field) + " is " + std::to_string(nibble) + " bytes (0, 4 or 8 are read)");
    return int(nibble);
}

void ReadIloc(const std::uint8_t* data, const TBoxHeader& box, THeifFile& file)
{
    TFullBox iloc = OpenFullBox(data, box, 2);
    TCursor& in = iloc.Payload;
    // Four widths of 4 bits each: 0x4400 means 4-byte offsets and lengths, no base offset and no
    // extent index.
    const std::uint16_t sizes = in.U16("field sizes");
    const int offsetSize = FieldSize(in, sizes >> 12, "offset_size");
    const int lengthSize = FieldSize(in, (sizes >> 8) & 15, "length_size");
    const int baseSize = FieldSize(in, (sizes >> 4) & 15, "base_offset_size");
    // Version 0 has no extent index, so its low four bits are ignored rather than checked.
    const int indexSize = iloc.Version >= 1 ? FieldSize(in, sizes & 15, "index_size") : 0;
    const std::uint32_t count = iloc.Version == 2 ? in.U32("item_count") : in.U16("item_count");
    // An entry takes at least an id, a reference index and an extent count.
    if (count > in.Left() / 6)
        in.Fail("announces " + std::to_string(count) + " items in " + std::to_string(in.Left()) + " bytes");
    // HeifItemData takes the first location with a matching id, so a second one for the same item
    // would be silently passed over.
    std::set<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        THeifLocation location;
        location.ItemId = in.Id(iloc.Version == 2, "item_ID");
        if (!seen.insert(location.ItemId).second)
            in.Fail("item " + std::to_string(location.ItemId) + " is located twice");
        if (iloc.Version >= 1) {
            // Method 0 counts offsets from the start of the file, 1 from the payload of box idat,
            // 2 from another item's data. Only the low 4 bits hold the method.
            location.ConstructionMethod = std::uint8_t(in.U16("construction_method") & 15);
            if (location.ConstructionMethod > 2)
                in.Fail("item " + std::to_string(location.ItemId) + " has construction method " +
                        std::to_string(location.ConstructionMethod));
        }
        location.DataReferenceIndex = in.U16("data_reference_index");
        location.BaseOffset = in.Uint(baseSize, "base_offset");
        const std::uint16_t extents = in.U16("extent_count");
        const std::size_t extentBytes = std::size_t(indexSize + offsetSize + lengthSize);
        // The first test keeps the division from being by zero. With 4-byte offsets and lengths,
        // 80 bytes left admit at most 10 extents.
        if (extentBytes > 0 && extents > in.Left() / extentBytes)
            in.Fail("item " + std::to_string(location.ItemId) + " announces " + std::to_string(extents) +
                    " extents in " + std::to_string(in.Left()) + " bytes");
        for (std::uint16_t e = 0; e < extents; ++e) {
            // The index only matters for construction method 2, whose data HeifItemData refuses,
            // so it is stepped over.
            in.Skip(std::size_t(indexSize), "extent_index");
            THeifExtent extent;
            extent.Offset = in.Uint(offsetSize, "extent_offset");
            extent.Length = in.Uint(lengthSize, "extent_length");
            location.Extents.push_back(extent);
        }
        file.Locations.push_back(std::move(location));
    }
}

// Fills file from the children in whatever order they stand and checks them against one another
// only when the loop is done, since iref may come ahead of iinf. Children of other types are
// passed over.
void ReadMeta(const std::uint8_t* data, const TBoxHeader& box, THeifFile& file)
{
    TFullBox meta = OpenFullBox(data, box, 0);
    std::set<std::string> seen;
    bool hasPitm = false;
    while (meta.Payload.Left() > 0) {
        const TBoxHeader child = NextBox(meta.Payload);
        // A second box of one of these types would add to what the first gave or overwrite it.
        static const std::set<std::string> once = {"hdlr", "pitm", "iinf", "iref", "iprp", "iloc", "idat"};
        if (once.count(child.Type) && !seen.insert(child.Type).second)
            meta.Payload.Fail("holds two boxes '" + child.Type + "'");
        if (child.Type == "hdlr") {
            TFullBox hdlr = OpenFullBox(data, child, 0);
            hdlr.Payload.Skip(4, "pre_defined");
            file.Handler = hdlr.Payload.FourCc("handler_type");
        } else if (child.Type == "pitm") {
            TFullBox pitm = OpenFullBox(data, child, 1);
            file.Primary = pitm.Payload.Id(pitm.Version == 1, "item_ID");
            hasPitm = true;
        } else if (child.Type == "iinf") {
            ReadIinf(data, child, file);
        } else if (child.Type == "iref") {
            ReadIref(data, child, file);
        } else if (child.Type == "iprp") {
            ReadIprp(data, child, file);
        } else if (child.Type == "iloc") {
            ReadIloc(data, child, file);
        } else if (child.Type == "idat") {
            // Only the position is noted; HeifItemData later takes the bytes from the buffer.
            file.Idat = THeifSpan{child.Payload, child.End - child.Payload};
        }
    }
    // The handler is still empty here when there was no hdlr box.
    if (file.Handler != "pict")
        meta.Payload.Fail(file.Handler.empty() ? "has no handler" : "has handler '" + file.Handler + "', not 'pict'");
    if (!hasPitm)
        meta.Payload.Fail("names no primary item");
    // Built while looking for duplicates, then used to look up the primary item and both ends of
    // the references.
    std::set<std::uint32_t> described;
    for (const THeifItem& item : file.Items)
        if (!described.insert(item.Id).second)
            meta.Payload.Fail("item " + std::to_string(item.Id) + " is described twice");
    if (!described.count(file.Primary))
        meta.Payload.Fail("the primary item " + std::to_string(file.Primary) + " is not described");
    // From here on both ends of a reference can be found with Item(), and no item refers directly
    // to itself.
    for (const THeifReference& reference : file.References) {
        if (!described.count(reference.From))
            meta.Payload.Fail("reference '" + reference.Type + "' is from item " + std::to_string(reference.From) +
                              ", which is not described");
        for (const std::uint32_t to : reference.To)
            if (!described.count(to) || to == reference.From)
                meta.Payload.Fail("reference '" + reference.Type + "' of item " + std::to_string(reference.From) +
                                  " is to item " + std::to_string(to) +
                                  (to == reference.From ? ", itself" : ", which is not described"));
    }
}

// Does not check the range: the caller makes sure that four bytes from at on exist.
std::uint64_t ReadPayloadU32(const THeifBytes& payload, std::size_t at)
{
    return std::uint64_t(payload[at]) << 24 | std::uint64_t(payload[at + 1]) << 16 |
           std::uint64_t(payload[at + 2]) << 8 | payload[at + 3];
}

// Writes the low bytes of value, highest first: 258 in 2 bytes gives 01 02. Higher bits are
// dropped without an error, so the caller has to choose a width that holds the value.
void PutUint(THeifBytes& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

void PutFourCc(THeifBytes& out, const std::string& code)
{
    // A code of any other length would shift the fields behind it.
    if (code.size() != 4)
        Fail("layout", "box or item type '" + code + "' is not four characters");
    out.insert(out.end(), code.begin(), code.end());
}

void PutString(THeifBytes& out, const std::string& text)
{
    // TCursor::String would end the text at such a byte and take the rest for the next field.
    if (text.find('\0') != std::string::npos)
        Fail("layout", "a name or content type holds a zero byte");
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// A box around the payload, with a 64-bit size when it needs one.
THeifBytes Box(const std::string& type, const THeifBytes& payload)
{
    THeifBytes out;
    // The size counts the 8-byte header. The long form puts 8 more bytes behind the type, hence
    // the second + 8 below.
    const std::uint64_t size = std::uint64_t(payload.size()) + 8;
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        PutUint(out, 1, 4);
        PutFourCc(out, type);
        PutUint(out, size + 8, 8);
    } else {
        PutUint(out, size, 4);
        PutFourCc(out, type);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

THeifBytes FullBox(const std::string& type, int version, std::uint32_t flags, const THeifBytes& payload)
{
    THeifBytes body;
    // Version 2 with flags 1 is written as 02000001, the form that OpenFullBox takes apart.
    PutUint(body, std::uint32_t(version) << 24 | flags, 4);
    body.insert(body.end(), payload.begin(), payload.end());
    return Box(type, body);
}

void Append(THeifBytes& out, const THeifBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

} // namespace

THeifBytes THeifProperty::Payload() const
{
    // Box() came from NextBox, so the header is whole; a 64-bit size is
    // not expected on a property but followed all the same.
    std::size_t header = 8;
    if (Box.size() >= 16 && ReadPayloadU32(Box, 0) == 1)
        header = 16;
    // These types have version and flags ahead of their fields, so 4 more bytes are cut off: an
    // ispe box of 20 bytes leaves 8, the width and the height.
    static const std::set<std::string> full = {"ispe", "pixi", "auxC", "rloc", "lsel", "a1op", "a1lx"};
    if (full.count(Type))
        header += 4;
    // A box too short for its headers counts as empty, so callers need only check the payload's
    // size.
    if (Box.size() < header)
        return {};
    return THeifBytes(Box.begin() + std::ptrdiff_t(header), Box.end());
}

// Null when no item has the id. The pointer leads into Items and holds only as long as that vector
// is unchanged.
const THeifItem* THeifFile::Item(std::uint32_t id) const
{
    for (const THeifItem& item : Items)
        if (item.Id == id)
            return &item;
    return nullptr;
}

// Joins the targets of several matching references in file order; empty when there are none.
std::vector<std::uint32_t> THeifFile::ReferencedBy(std::uint32_t from, const std::string& type) const
{
    std::vector<std::uint32_t> to;
    for (const THeifReference& reference : References)
        if (reference.From == from && reference.Type == type)
            to.insert(to.end(), reference.To.begin(), reference.To.end());
    return to;
}

// The reverse of ReferencedBy. An item is listed once for each matching reference, even if that
// reference names the target twice.
std::vector<std::uint32_t> THeifFile::Referring(std::uint32_t to, const std::string& type) const
{
    std::vector<std::uint32_t> from;
    for (const THeifReference& reference : References)
        if (reference.Type == type && std::find(reference.To.begin(), reference.To.end(), to) != reference.To.end())
            from.push_back(reference.From);
    return from;
}

// Gives the first match in the order of the item's associations, or null. The index counts from 1
// and 0 means none, hence the test ahead of the subtraction. The pointer holds as long as
// Properties is unchanged.
const THeifProperty* THeifFile::PropertyOf(std::uint32_t id, const std::string& type) const
{
    for (const THeifItemProperties& entry : Associations)
        if (entry.ItemId == id)
            for (const THeifAssociation& association : entry.Associations)
                if (association.Index > 0 && Properties[association.Index - 1].Type == type)
                    return &Properties[association.Index - 1];
    return nullptr;
}

// Needs ftyp as the first box and exactly one meta. Other top-level boxes are not interpreted, but
// NextBox still holds them to the buffer, so a cut-off mdat fails here too.
THeifFile ReadHeifBoxes(const std::uint8_t* data, std::size_t size)
{
    THeifFile file;
    TCursor top(data, 0, size, "file");
    bool first = true, hasMeta = false;
    while (top.Left() > 0) {
        const TBoxHeader box = NextBox(top);
        if (first && box.Type != "ftyp")
            Fail("file", "begins with box '" + box.Type + "', not 'ftyp'");
        if (box.Type == "ftyp") {
            if (!first)
                Fail("file", "holds a second box 'ftyp'");
            ReadFtyp(data, box, file);
        } else if (box.Type == "meta") {
            if (hasMeta)
                Fail("file", "holds two boxes 'meta'");
            hasMeta = true;
            ReadMeta(data, box, file);
        }
        first = false;
    }
    // Still set only when not a single box was read.
    if (first)
        Fail("file", "is empty");
    if (!hasMeta)
        Fail("file", "has no box 'meta'");
    return file;
}

// Returns a copy of the item's bytes, its extents joined in their order. An item located without
// extents yields no bytes, while one without a location is an error.
THeifBytes HeifItemData(const THeifFile& file, const std::uint8_t* data, std::size_t size, std::uint32_t id)
{
    const std::string where = "item " + std::to_string(id);
    const auto location = std::find_if(file.Locations.begin(), file.Locations.end(),
                                       [&](const THeifLocation& l) { return l.ItemId == id; });
    if (location == file.Locations.end())
        Fail(where, "has no location");
    if (location->DataReferenceIndex != 0)
        Fail(where, "lies in another file");
    if (location->ConstructionMethod == 2)
        Fail(where, "is made of another item's bytes");
    if (location->Extents.empty())
        return {};
    // The window that the item's offsets count in: the whole file, or for method 1 the payload of
    // box idat.
    std::size_t begin = 0, end = size;
    if (location->ConstructionMethod == 1) {
        if (!file.Idat)
            Fail(where, "lies in box 'idat', which the file does not have");
        begin = file.Idat->Offset;
        end = file.Idat->Offset + file.Idat->Size;
    }
    const std::uint64_t room = end - begin;
    THeifBytes bytes;
    for (const THeifExtent& extent : location->Extents) {
        // Arranged so that nothing can overflow: in a window of 100 bytes, extent offset 70 leaves
        // 30, so a base offset of 40 is refused before the two are added.
        if (extent.Offset > room || location->BaseOffset > room - extent.Offset)
            Fail(where, "has an extent starting past the end of its data");
        const std::uint64_t from = location->BaseOffset + extent.Offset;
        std::uint64_t length = extent.Length;
        // Length 0 stands for "up to the end of the window", which makes sense only for a lone
        // extent.
        if (length == 0) {
            if (location->Extents.size() != 1)
                Fail(where, "has an extent of length 0 among others");
            length = room - from;
        }
        if (length > room - from)
            Fail(where, "has an extent of " + std::to_string(length) + " bytes where " + std::to_string(room - from) +
                            " are left");
        // Extents may overlap, so each can fit while their sum does not. This caps the result at
        // the file's size and thereby keeps size - bytes.size() from wrapping.
        if (length > size - bytes.size())
            Fail(where, "has extents that add up to more than the file");
        bytes.insert(bytes.end(), data + begin + from, data + begin + from + length);
    }
    return bytes;
}

// The descriptor holds a version byte, flags, rows - 1, columns - 1 and the output size; the tiles
// come from the item's 'dimg' references. Throws unless both agree.
THeifGrid ReadHeifGrid(const THeifFile& file, const std::uint8_t* data, std::size_t size, std::uint32_t id)
{
    const std::string where = "grid item " + std::to_string(id);
    const THeifItem* item = file.Item(id);
    if (!item || item->Type != "grid")
        Fail(where, "is no grid");
    const THeifBytes descriptor = HeifItemData(file, data, size, id);
    if (descriptor.size() < 4 || descriptor[0] != 0)
        Fail(where, "has a descriptor of another version");
    // Flag bit 0 selects 32-bit output sizes, which make the descriptor 12 bytes long instead of
    // 8.
    const bool wide = (descriptor[1] & 1) != 0;
    if (descriptor.size() != (wide ? 12u : 8u))
        Fail(where, "has a descriptor of " + std::to_string(descriptor.size()) + " bytes");
    THeifGrid grid;
    // Stored less one, so a byte covers 1 to 256: the bytes 1 and 2 mean 2 rows of 3 columns, and
    // 6 tiles must be listed.
    grid.Rows = descriptor[2] + 1u;
    grid.Columns = descriptor[3] + 1u;
    if (wide) {
        grid.OutputWidth = std::uint32_t(ReadPayloadU32(descriptor, 4));
        grid.OutputHeight = std::uint32_t(ReadPayloadU32(descriptor, 8));
    } else {
        // The bytes 0F C0 give 15 * 256 + 192 = 4032.
        grid.OutputWidth = std::uint32_t(descriptor[4]) << 8 | descriptor[5];
        grid.OutputHeight = std::uint32_t(descriptor[6]) << 8 | descriptor[7];
    }
    if (grid.OutputWidth == 0 || grid.OutputHeight == 0)
        Fail(where, "has an output of no pixels");
    grid.Tiles = file.ReferencedBy(id, "dimg");
    if (grid.Tiles.size() != std::size_t(grid.Rows) * grid.Columns)
        Fail(where, "is " + std::to_string(grid.Rows) + " x " + std::to_string(grid.Columns) + " tiles and lists " +
                        std::to_string(grid.Tiles.size()));
    // Grids inside grids are refused, so a caller that decodes the tiles needs no recursion.
    std::set<std::uint32_t> grids;
    for (const THeifItem& other : file.Items)
        if (other.Type == "grid")
            grids.insert(other.Id);
    for (const std::uint32_t tile : grid.Tiles)
        if (grids.count(tile))
            Fail(where, "has a grid among its tiles");
    return grid;
}

// Writes what ReadHeifGrid reads. The tiles are not part of it; they go into the layout as 'dimg'
// references.
THeifBytes HeifGridDescriptor(const THeifGrid& grid)
{
    if (grid.Rows < 1 || grid.Rows > 256 || grid.Columns < 1 || grid.Columns > 256)
        Fail("layout", "a grid is 1 to 256 tiles each way");
    // One side above 65535 widens both, as a single flag covers the two fields.
    const bool wide = grid.OutputWidth > 0xFFFF || grid.OutputHeight > 0xFFFF;
    THeifBytes out = {0, std::uint8_t(wide ? 1 : 0), std::uint8_t(grid.Rows - 1), std::uint8_t(grid.Columns - 1)};
    PutUint(out, grid.OutputWidth, wide ? 4 : 2);
    PutUint(out, grid.OutputHeight, wide ? 4 : 2);
    return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> HeifImageSize(const THeifProperty& ispe)
{
    const THeifBytes payload = ispe.Payload();
    // Payload() has cut off version and flags, so the width stands at 0 and the height at 4.
    if (ispe.Type != "ispe" || payload.size() < 8)
        return std::nullopt;
    return std::make_pair(std::uint32_t(ReadPayloadU32(payload, 0)), std::uint32_t(ReadPayloadU32(payload, 4)));
}

// The result is 20 bytes: 8 of header, 4 of version and flags, and two sizes of 4.
THeifBytes HeifIspeBox(std::uint32_t width, std::uint32_t height)
{
    THeifBytes payload;
    PutUint(payload, width, 4);
    PutUint(payload, height, 4);
    return FullBox("ispe", 0, 0, payload);
}

// Only the low two bits count, so the result is 0 to 3. A property of another type or without
// payload gives 0, no turn.
int HeifQuarterTurns(const THeifProperty& irot)
{
    const THeifBytes payload = irot.Payload();
    return irot.Type == "irot" && !payload.empty() ? payload[0] & 3 : 0;
}

std::optional<THevcFormat> HevcFormatOf(const THeifProperty& hvcC)
{
    const THeifBytes payload = hvcC.Payload();
    // configurationVersion, the profile's 12 bytes, segmentation and
    // parallelism (3), then chroma_format_idc and the two bit depths.
    constexpr std::size_t kChromaAt = 16;
    // 1 + 12 + 3 bytes lie ahead of the chroma format, which puts it at 16 and the bit depths at
    // 17 and 18.
    if (hvcC.Type != "hvcC" || payload.size() < kChromaAt + 3)
        return std::nullopt;
    // The depths are stored less 8 in the low three bits: 0xFA gives 2 + 8 = 10 bits. The higher
    // bits are masked off.
    return THevcFormat{payload[kChromaAt] & 3, (payload[kChromaAt + 1] & 7) + 8, (payload[kChromaAt + 2] & 7) + 8};
}

// Returns a whole file: ftyp, meta, then mdat with the data of the items not kept in idat. The
// layout is checked before anything is built, so the code behind the checks can rely on unique
// ids, existing targets and counts that fit their fields.
THeifBytes WriteHeifBoxes(const THeifLayout& layout)
{
    std::set<std::uint32_t> ids;
    std::uint32_t largestId = 0;
    for (const THeifNewItem& item : layout.Items) {
        if (item.Info.Id == 0 || !ids.insert(item.Info.Id).second)
            Fail("layout", "item id " + std::to_string(item.Info.Id) + " is 0 or used twice");
        largestId = std::max(largestId, item.Info.Id);
    }
    if (!ids.count(layout.Primary))
        Fail("layout", "the primary item is not among the items");
    for (const THeifReference& reference : layout.References) {
        // The count of targets is written in 2 bytes, hence the limit.
        if (!ids.count(reference.From) || reference.To.empty() || reference.To.size() > 0xFFFF)
            Fail("layout", "a reference '" + reference.Type + "' is from no item or to none or too many");
        for (const std::uint32_t to : reference.To)
            if (!ids.count(to))
                Fail("layout", "a reference '" + reference.Type + "' is to no item");
    }
    bool wideIndex = false;
    for (const THeifItemProperties& entry : layout.Associations) {
        // association_count is a single byte.
        if (!ids.count(entry.ItemId) || entry.Associations.size() > 255)
            Fail("layout", "properties are given to no item, or too many");
        for (const THeifAssociation& association : entry.Associations) {
            if (association.Index == 0 || association.Index > layout.Properties.size() || association.Index > 0x7FFF)
                Fail("layout", "an item is given a property that is not there");
            // A one-byte association keeps its top bit for the essential flag, so a single index
            // above 127 widens the associations of all items.
            wideIndex = wideIndex || association.Index > 127;
        }
    }
    // One id above 65535 widens the ids in all boxes, and with them the box versions chosen below.
    // Otherwise the ids are unique and lie between 1 and 65535, so the item counts fit 2 bytes as
    // well.
    const bool wideIds = largestId > 0xFFFF;

    THeifBytes ftyp;
    PutFourCc(ftyp, layout.MajorBrand);
    PutUint(ftyp, layout.MinorVersion, 4);
    for (const std::string& brand : layout.CompatibleBrands)
        PutFourCc(ftyp, brand);
    const THeifBytes ftypBox = Box("ftyp", ftyp);

    // Four bytes of pre_defined, the handler that ReadMeta insists on, 12 reserved bytes and an
    // empty name.
    THeifBytes hdlr(4, 0);
    PutFourCc(hdlr, "pict");
    hdlr.insert(hdlr.end(), 12, 0);
    PutString(hdlr, "");
    THeifBytes pitm;
    PutUint(pitm, layout.Primary, wideIds ? 4 : 2);

    THeifBytes iinf;
    PutUint(iinf, layout.Items.size(), wideIds ? 4 : 2);
    for (const THeifNewItem& item : layout.Items) {
        THeifBytes infe;
        PutUint(infe, item.Info.Id, wideIds ? 4 : 2);
        PutUint(infe, item.Info.ProtectionIndex, 2);
        PutFourCc(infe, item.Info.Type);
        PutString(infe, item.Info.Name);
        if (item.Info.Type == "mime") {
            PutString(infe, item.Info.ContentType);
            if (!item.Info.ContentEncoding.empty())
                PutString(infe, item.Info.ContentEncoding);
        } else if (item.Info.Type == "uri ") {
            PutString(infe, item.Info.UriType);
        }
        // Version 3 has 4-byte ids and version 2 has 2-byte ones; flag bit 0 marks the item as
        // hidden.
        Append(iinf, FullBox("infe", wideIds ? 3 : 2, item.Info.Hidden ? 1 : 0, infe));
    }

    THeifBytes iref;
    for (const THeifReference& reference : layout.References) {
        THeifBytes entry;
        PutUint(entry, reference.From, wideIds ? 4 : 2);
        PutUint(entry, reference.To.size(), 2);
        for (const std::uint32_t to : reference.To)
            PutUint(entry, to, wideIds ? 4 : 2);
        Append(iref, Box(reference.Type, entry));
    }

    // The properties are already whole boxes and are joined in order, because the indexes in ipma
    // count their positions from 1.
    THeifBytes ipco;
    for (const THeifBytes& property : layout.Properties)
        Append(ipco, property);
    THeifBytes ipma;
    PutUint(ipma, layout.Associations.size(), 4);
    for (const THeifItemProperties& entry : layout.Associations) {
        PutUint(ipma, entry.ItemId, wideIds ? 4 : 2);
        PutUint(ipma, entry.Associations.size(), 1);
        // An essential property 3 is written as 0x83, or as 0x8003 in the wide form.
        for (const THeifAssociation& association : entry.Associations)
            PutUint(ipma, (association.Essential ? (wideIndex ? 0x8000u : 0x80u) : 0u) | association.Index,
                    wideIndex ? 2 : 1);
    }
    THeifBytes iprp = Box("ipco", ipco);
    Append(iprp, FullBox("ipma", wideIds ? 1 : 0, wideIndex ? 1 : 0, ipma));

    THeifBytes idat;
    std::uint64_t mdatBytes = 0;
    for (const THeifNewItem& item : layout.Items) {
        if (item.InIdat)
            Append(idat, item.Data);
        else
            mdatBytes += item.Data.size();
    }
    // The size in mdat's header counts the header itself, so the 8 bytes belong in the comparison.
    const bool mdatLarge = mdatBytes + 8 > std::numeric_limits<std::uint32_t>::max();

    // The offsets into mdat follow from the size of meta, which does not
    // depend on them: their field width is settled first.
    const auto meta = [&](std::uint64_t mdatData, int offsetSize) {
        // Builds the whole meta box. The length of the result depends on offsetSize but not on
        // mdatData, so it can be measured with a placeholder of 0.
        THeifBytes iloc;
        // The base offset and extent index get width 0 and are therefore left out of the entries
        // below: for 4-byte offsets the word is 0x4400.
        PutUint(iloc, std::uint32_t(offsetSize) << 12 | std::uint32_t(offsetSize) << 8, 2);
        PutUint(iloc, layout.Items.size(), wideIds ? 4 : 2);
        // Two running positions: inMdat counts from the start of the file, inIdat from the start
        // of the idat payload. They must advance in the order in which the data is joined into
        // idat above and into mdat at the end.
        std::uint64_t inMdat = mdatData, inIdat = 0;
        for (const THeifNewItem& item : layout.Items) {
            PutUint(iloc, item.Info.Id, wideIds ? 4 : 2);
            // Construction method 1 means idat, 0 the file. Version 0 of iloc lacks this field, so
            // 1 is the lowest version written.
            PutUint(iloc, item.InIdat ? 1 : 0, 2);
            PutUint(iloc, 0, 2); // this file
            // One extent; none for no bytes, as a length of 0 would mean
            // "to the end".
            PutUint(iloc, item.Data.empty() ? 0 : 1, 2);
            if (item.Data.empty())
                continue;
            std::uint64_t& at = item.InIdat ? inIdat : inMdat;
            PutUint(iloc, at, offsetSize);
            PutUint(iloc, item.Data.size(), offsetSize);
            at += item.Data.size();
        }
        THeifBytes body = FullBox("hdlr", 0, 0, hdlr);
        Append(body, FullBox("pitm", wideIds ? 1 : 0, 0, pitm));
        Append(body, FullBox("iinf", wideIds ? 1 : 0, 0, iinf));
        if (!iref.empty())
            Append(body, FullBox("iref", wideIds ? 1 : 0, 0, iref));
        Append(body, Box("iprp", iprp));
        if (!idat.empty())
            Append(body, Box("idat", idat));
        Append(body, FullBox("iloc", wideIds ? 2 : 1, 0, iloc));
        return FullBox("meta", 0, 0, body);
    };
    const std::size_t mdatHeader = mdatLarge ? 16 : 8;
    // Includes idat, which lies inside meta, so large idat data counts towards the choice of the
    // offset width as well.
    const std::size_t metaSize = meta(0, 4).size();
    const std::uint64_t mdatData = ftypBox.size() + metaSize + mdatHeader;
    // Judged by the end of the file, which no offset or length can exceed, so a single width
    // serves both.
    const int offsetSize = mdatData + mdatBytes > std::numeric_limits<std::uint32_t>::max() ? 8 : 4;

    THeifBytes out = ftypBox;
    // Wider fields lengthen meta and push mdat back, and the difference is added to the start.
    // Going from 4 to 8 bytes adds 8 for each item with data, so three such items move mdat by 24.
    Append(out, meta(mdatData + (offsetSize == 8 ? meta(0, 8).size() - metaSize : 0), offsetSize));
    // The header must be as long as mdatHeader assumed, 16 bytes in the long form or 8 in the
    // short, or the offsets already written would miss the data. An mdat without data is still
    // written.
    if (mdatLarge) {
        PutUint(out, 1, 4);
        PutFourCc(out, "mdat");
        PutUint(out, mdatBytes + 16, 8);
    } else {
        PutUint(out, mdatBytes + 8, 4);
        PutFourCc(out, "mdat");
    }
    for (const THeifNewItem& item : layout.Items)
        if (!item.InIdat)
            Append(out, item.Data);
    return out;
}

} // namespace qm
