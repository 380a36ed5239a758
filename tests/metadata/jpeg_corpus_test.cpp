// Walks every sample file: every marker of every JPEG, every Photoshop block
// of every APP13 segment and of every Photoshop file. Real files must give
// consistent answers from memory and from disk; malformed ones must end with
// one of the documented errors, never anything else.

#include "metadata/AdobeResBlockEnumerator.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/JpegWriter.h"
#include "metadata/MetadataErrors.h"
#include "metadata/PsdHeader.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace qm {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Plain values copied out of a segment, so that walks over different streams can be compared after
// their parsers are gone.
struct FoundSegment {
    std::uint8_t marker;
    std::int64_t offset;
    // Counts the marker and the length field as well as the data.
    int totalSize;
    bool exif, xmp, iptc;
    std::vector<std::uint16_t> blockTypes; // of its Photoshop blocks
    // Compares every member, the list of block types included, so a difference in a single block
    // makes two walks unequal.
    bool operator==(const FoundSegment&) const = default;
};

// The segments found before an error are kept beside its text; two walks are equal only if they
// got equally far and failed in the same way.
struct WalkResult {
    std::vector<FoundSegment> segments;
    std::string error; // empty when the walk ended with false
    bool operator==(const WalkResult&) const = default;
};

TJPEGMarkers EveryMarker()
{
    TJPEGMarkers every;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the
    // loop.
    for (int marker = 0; marker < 256; ++marker)
        every.Include(static_cast<std::uint8_t>(marker));
    return every;
}

// Runs through the blocks to the end and returns their types in order. Errors raised by the
// enumerator pass to the caller, which decides which of them are acceptable.
std::vector<std::uint16_t> CheckBlocks(IAdobeResBlockEnumerator& enumerator, const std::string& where)
{
    std::vector<std::uint16_t> types;
    while (enumerator.MoveNext()) {
        const auto block = enumerator.Current();
        types.push_back(block->TypeID());
        // The answers are dropped; the three calls are here so that the recognising code runs over
        // every block, damaged ones included.
        block->IsExifBlock();
        block->IsXMPBlock();
        block->IsIPTCBlock();
        // Only a block that loaded cleanly has to write back as many bytes as its TotalSize says.
        if (block->LoadedCleanly()) {
            TMemoryStream written;
            block->SaveToStream(written);
            EXPECT_EQ(written.Size(), block->TotalSize()) << where;
        }
    }
    return types;
}

// Walks the stream with every marker wanted and checks each segment against
// the file's bytes.
WalkResult Walk(TStream& stream, const Bytes& file, const std::string& where)
{
    WalkResult result;
    try {
        for (const auto& segment : Enumerate(ParseJPEGSegments(stream, EveryMarker()))) {
            EXPECT_GE(segment->Offset(), 0) << where;
            // Offsets are used as indexes into the file's bytes, so the stream must start at the
            // first byte of the file.
            EXPECT_LE(segment->Offset() + segment->TotalSize(), static_cast<std::int64_t>(file.size())) << where;
            TDataStream& data = segment->Data();
            // An empty segment may have no memory behind it, and memcmp must not be given a null
            // pointer.
            if (data.Size() > 0) {
                EXPECT_EQ(std::memcmp(data.Memory(), file.data() + segment->DataOffset(),
                                      static_cast<std::size_t>(data.Size())),
                          0)
                    << where;
            }
            // Writing the segment gives back the bytes of the file (fill
            // bytes aside).
            TMemoryStream written;
            // These markers have no length field and no data, so there is no segment body to write
            // back and compare.
            if (!IsParameterlessMarker(segment->MarkerNum())) {
                WriteSegment(written, *segment);
                EXPECT_EQ(written.Size(), segment->TotalSize()) << where;
                EXPECT_EQ(std::memcmp(written.Memory(), file.data() + segment->Offset(),
                                      static_cast<std::size_t>(written.Size())),
                          0)
                    << where;
            }
            FoundSegment found{segment->MarkerNum(), segment->Offset(), segment->TotalSize(), segment->IsExifBlock(),
                               segment->IsXMPBlock(), segment->IsIPTCBlock(), {}};
            found.blockTypes = CheckBlocks(*segment->GetEnumerator(), where);
            result.segments.push_back(found);
        }
    } catch (const EReadError& error) {
        // Only the two documented errors are turned into text. Any other exception leaves Walk and
        // fails the test.
        result.error = error.what();
    } catch (const EInvalidJPEGSegmentLength& error) {
        result.error = error.what();
    }
    return result;
}

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an empty
    // vector, not an exception.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> files;
    // A missing directory gives an empty list, which makes SetUp skip the tests instead of failing
    // them.
    if (fs::is_directory(QM_CORPUS_DIR))
        for (const auto& entry : fs::directory_iterator(QM_CORPUS_DIR))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    // The order of a directory iterator is unspecified; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

class CorpusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFiles = CorpusFiles();
        if (FFiles.empty())
            GTEST_SKIP() << "no sample files in " << QM_CORPUS_DIR;
    }

    // Walk results of every JPEG, by file name.
    static std::map<std::string, WalkResult>& Results()
    {
        // GoogleTest builds a new fixture for each test, so the results live in a function static
        // to be shared between the tests of one process.
        static std::map<std::string, WalkResult> results;
        return results;
    }

    WalkResult& ResultOf(const std::string& name)
    {
        // Fills the map on first need, so a test works when run alone or in another order. A name
        // that is missing, or whose file is not a JPEG, makes at() throw and the test fail.
        if (Results().empty())
            WalkEverything();
        return Results().at(name);
    }

    void WalkEverything()
    {
        for (const fs::path& path : FFiles) {
            const std::string name = path.filename().string();
            const Bytes file = ReadFile(path);
            TUserMemoryStream memory(file.data(), file.size());
            if (!IsJPEGStream(memory)) {
                // What IsJPEGStream rejects must also be refused by the parser, at creation and
                // before any segment is asked for.
                EXPECT_THROW(ParseJPEGSegments(memory, EveryMarker()), Exception) << name;
                continue;
            }
            WalkResult fromMemory = Walk(memory, file, name);
            TFileStream disk(path.string(), TFileStream::TFileMode::fmOpenReadDenyWrite);
            EXPECT_EQ(Walk(disk, file, name), fromMemory) << name;
            // Moved only after the comparison with the disk walk has used it.
            Results()[name] = std::move(fromMemory);
        }
    }

    std::vector<fs::path> FFiles;
};

TEST_F(CorpusTest, EveryJPEGWalksTheSameFromMemoryAndFromDisk)
{
    WalkEverything();
    // Guards against a corpus that is there but holds hardly any JPEGs, with which the walk above
    // would prove little.
    EXPECT_GT(Results().size(), 50u);
}

TEST_F(CorpusTest, KnownFilesGiveTheirSegments)
{
    // A camera JPEG with an Exif and an XMP segment.
    const WalkResult& exifAndXMP = ResultOf("exiv2-bug1026.jpg");
    // Points into the stored result, whose vector is not changed afterwards.
    std::vector<const FoundSegment*> app1;
    for (const FoundSegment& segment : exifAndXMP.segments)
        if (segment.marker == jmAPP1)
            app1.push_back(&segment);
    // Stops the test before the two elements are indexed.
    ASSERT_EQ(app1.size(), 2u);
    EXPECT_TRUE(app1[0]->exif);
    EXPECT_TRUE(app1[1]->xmp);
    // Two marker bytes and two length bytes, then 3446 bytes of data.
    EXPECT_EQ(app1[1]->totalSize, 4 + 3446);
    EXPECT_EQ(exifAndXMP.segments.back().marker, jmEOI);

    // IPTC in Photoshop blocks of an APP13 segment, and none without one.
    const WalkResult& iptc = ResultOf("iptc-psAPP13-wIPTCbeg.jpg");
    // The emptiness test has to come before front(), which is undefined on an empty vector.
    EXPECT_TRUE(std::any_of(iptc.segments.begin(), iptc.segments.end(), [](const FoundSegment& s) {
        return s.marker == jmAPP13 && s.iptc && !s.blockTypes.empty() && s.blockTypes.front() == AdobeIPTCTypeID;
    }));
    const WalkResult& noIPTC = ResultOf("iptc-noAPP13.jpg");
    EXPECT_TRUE(std::none_of(noIPTC.segments.begin(), noIPTC.segments.end(),
                             [](const FoundSegment& s) { return s.marker == jmAPP13 || s.iptc; }));
}

TEST_F(CorpusTest, PhotoshopFilesGiveTheirBlocksOrTheDocumentedErrors)
{
    std::size_t parsed = 0;
    for (const fs::path& path : FFiles) {
        const Bytes file = ReadFile(path);
        TUserMemoryStream stream(file.data(), file.size());
        if (!IsPSDStream(stream))
            continue;
        try {
            auto parser = std::make_shared<TAdobeResBlockParser>(BorrowStream(stream));
            CheckBlocks(*parser, path.filename().string());
            // Reached only when the parser was created and all blocks were enumerated without an
            // error. The check behind the loop then makes sure that not every file ended in one of
            // the tolerated exceptions.
            ++parsed;
        } catch (const EReadError&) {
        } catch (const EInvalidPSDHeader&) {
        }
    }
    EXPECT_GT(parsed, 0u);

    const Bytes psd = ReadFile(fs::path(QM_CORPUS_DIR) / "20110626_213900.psd");
    TUserMemoryStream stream(psd.data(), psd.size());
    bool iptc = false;
    std::int64_t xmpSize = 0;
    for (const auto& block : Enumerate(std::make_shared<TAdobeResBlockParser>(BorrowStream(stream)))) {
        // Keeps a hit from an earlier block, since the IPTC block may stand anywhere among the
        // others.
        iptc = iptc || block->IsIPTCBlock();
        if (block->IsXMPBlock())
            xmpSize = block->Data().Size();
    }
    EXPECT_TRUE(iptc);
    EXPECT_EQ(xmpSize, 4182);
}

// Inputs that once broke the segment walk: each must walk without a fault,
// and every segment found must write back and read back unchanged.
TEST(FuzzFindings, SegmentWalkRegressions)
{
    const std::vector<Bytes> findings = {
        // An empty segment read back with the single-segment reader took the
        // whole rest of the stream as its data.
        {0xff, 0xd8, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0xff, 0xff, 0xff, 0x5b, 0x00, 0x02, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0x01, 0x02, 0x00, 0x00, 0x64, 0x00, 0x64, 0x00, 0x00, 0xff, 0xd9, 0x15, 0x00, 0x00, 0x00, 0x00,
         0x00, 0x00, 0x00},
    };
    for (const Bytes& input : findings) {
        TUserMemoryStream stream(input.data(), input.size());
        // Walk already compares each segment with the input; the loop below adds the reader for
        // single segments.
        const WalkResult result = Walk(stream, input, "finding");
        for (const FoundSegment& found : result.segments) {
            if (IsParameterlessMarker(found.marker))
                continue;
            // A fresh stream for each segment, placed at its marker, so that nothing depends on
            // where the walk left off.
            TUserMemoryStream at(input.data(), input.size());
            at.SetPosition(found.offset);
            TUserJPEGSegment reread;
            reread.LoadFromStream(at);
            EXPECT_EQ(reread.MarkerNum(), found.marker);
            // The marker and the length field take four bytes. A segment of total size 4 must
            // therefore read back with 0 bytes of data, however much of the stream follows.
            EXPECT_EQ(reread.Data().Size(), found.totalSize - 4);
        }
    }
}

} // namespace
} // namespace qm
