/*
 * Rewrites a JPEG's metadata segments and puts rewritten pictures in the place of the old ones.
 * RewriteApp1Segments scans the input once, noting which segments to cut, writes the new head,
 * then copies the input around the cuts. The two other functions run a chosen save method into a
 * separate output first, so the source is still whole while it is being read.
 */
#include "metadata/ExifDataRewrite.h"

#include "metadata/FormatConstants.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/JpegWriter.h"
#include "metadata/MetadataErrors.h"
#include "metadata/XMPSegmentPlace.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qm {

namespace {

// Copies the bytes from in's position up to (not including) end.
void CopyUpTo(TStream& in, TStream& out, std::int64_t end)
{
    // Adjacent cuts leave a count of 0, and then nothing is copied.
    const std::int64_t count = end - in.Position();
    if (count > 0)
        out.CopyFrom(in, count);
}

// Writes source as an APP1 segment: as it is when it is a segment of the
// file, else behind the given header.
void WriteApp1(TStream& out, IStreamPersistEx& source, std::string_view header)
{
    // A segment already carries its header in its data, so adding the given one would double it.
    if (auto* segment = dynamic_cast<IJPEGSegment*>(&source)) {
        WriteSegment(out, *segment);
        return;
    }
    TMemoryStream data;
    data.WriteBuffer(header.data(), header.size());
    source.SaveToStream(data);
    WriteSegment(out, jmAPP1, data);
}

// A stretch of the input that the final copy skips, either because it is dropped or because it was
// already written at the head.
struct TCut {
    std::int64_t Offset;
    std::int64_t TotalSize;
};

} // namespace

void RewriteApp1Segments(TStream& in, TStream& out, IStreamPersistEx* exifSource, IStreamPersistEx* xmpSource)
{
    if (!IsJPEGStream(in))
        throw EInvalidJPEGHeader();
    const std::int64_t start = in.Position();
    WriteJPEGStart(out);

    std::vector<TCut> cuts;
    std::size_t app0s = 0;
    // The APP1 segments that stay where they are, with where each ends.
    std::vector<THeadSegment> staying;
    std::vector<std::int64_t> stayingEnds;
    bool exifMet = false;
    for (const auto& segment : Enumerate(ParseJPEGSegments(in, jmsRewrite))) {
        if (segment->MarkerNum() == jmAPP0) {
            // APP0 segments go out during the scan, which places them ahead of the new Exif and
            // XMP segments; the cut noted below keeps them from being copied again.
            WriteSegment(out, *segment);
            ++app0s;
        } else if (exifSource && !exifMet && segment->IsExifBlock(true)) {
            // Only the first Exif segment is replaced; a further one stays and is listed as
            // hsExif.
            exifMet = true;
        } else if (xmpSource && segment->IsXMPBlock(true)) {
            // Every standard packet goes: a file with two leaves readers
            // to guess which one counts.
        } else {
            staying.push_back(segment->IsExifBlock(true) ? THeadSegment::hsExif : THeadSegment::hsOther);
            stayingEnds.push_back(segment->Offset() + segment->TotalSize());
            continue;
        }
        cuts.push_back({segment->Offset(), segment->TotalSize()});
    }

    // The output's segments as far as the XMP segment's place goes: those
    // written at its start, then those that stay.
    std::vector<THeadSegment> roles(app0s, THeadSegment::hsApp0);
    if (exifSource && !exifSource->Empty()) {
        WriteApp1(out, *exifSource, ExifHeader);
        roles.push_back(THeadSegment::hsExif);
    }
    const std::size_t written = roles.size();
    roles.insert(roles.end(), staying.begin(), staying.end());
    std::optional<std::int64_t> xmpAt; // where in the input; nothing: here
    if (xmpSource && !xmpSource->Empty()) {
        // The index is used as the number of segments ahead of the XMP one. With 2 written and an
        // index of 3, stayingEnds[0] is chosen, so XMP follows the first segment that stays.
        const std::size_t index = XMPSegmentIndex(roles);
        if (index <= written)
            WriteApp1(out, *xmpSource, XMPSignature);
        else
            xmpAt = stayingEnds[index - written - 1];
    }

    // Skips the two-byte start marker, which WriteJPEGStart has already written.
    in.SetPosition(start + 2);
    for (const TCut& cut : cuts) {
        // Cuts are in file order, so XMP goes in before the first cut at or behind its place. With
        // a place of 500 and cuts at 20 and 500, the first is passed and XMP is written ahead of
        // the second.
        if (xmpAt && *xmpAt <= cut.Offset) {
            CopyUpTo(in, out, *xmpAt);
            WriteApp1(out, *xmpSource, XMPSignature);
            xmpAt.reset();
        }
        CopyUpTo(in, out, cut.Offset);
        in.SetPosition(cut.Offset + cut.TotalSize);
    }
    // No cut lay behind the place, so XMP is still due.
    if (xmpAt) {
        CopyUpTo(in, out, *xmpAt);
        WriteApp1(out, *xmpSource, XMPSignature);
    }
    CopyUpTo(in, out, in.Size());
    // Drops what an output that was longer before still holds behind the new end.
    out.SetSize(out.Position());
}

void RewriteGraphicInPlace(TStream& stream, const TChooseSaveMethod& chooseSaveMethod)
{
    stream.SetPosition(0);
    const TSaveMethod saveMethod = chooseSaveMethod(stream);
    if (!saveMethod)
        throw EUnsupportedGraphicFormat();

    std::unique_ptr<TMemoryStream> memory;
    std::unique_ptr<TTemporaryFile> temporary;
    TStream* output = nullptr;
    if (stream.Size() < InMemoryRewriteLimit) {
        memory = std::make_unique<TMemoryStream>();
        output = memory.get();
    } else {
        temporary = std::make_unique<TTemporaryFile>();
        output = &temporary->Stream();
    }
    // The stream is overwritten only after the save method has returned; if that raises, the old
    // bytes are still there.
    stream.SetPosition(0);
    saveMethod(stream, *output);

    const std::int64_t size = output->Size();
    stream.SetPosition(0);
    if (memory) {
        stream.WriteBuffer(memory->Memory(), static_cast<std::size_t>(size));
    } else {
        output->SetPosition(0);
        if (size > 0)
            stream.CopyFrom(*output, size);
    }
    // Needed when the picture shrinks: going from 5000 to 4200 bytes would otherwise leave 800 old
    // bytes at the end.
    stream.SetSize(size);
}

void RewriteGraphicFile(const std::string& fileName, const TChooseSaveMethod& chooseSaveMethod)
{
    TFileStream original(fileName, TFileStream::TFileMode::fmOpenReadWrite);
    const TSaveMethod saveMethod = chooseSaveMethod(original);
    if (!saveMethod)
        throw EUnsupportedGraphicFormat();
    // Created only once the format is known, so an unsupported file causes no replacement. Commit
    // comes last, because an exception in the save method must not put a partial file in place.
    TAtomicFile replacement(fileName);
    original.SetPosition(0);
    saveMethod(original, replacement.Stream());
    replacement.Commit();
}

} // namespace qm
