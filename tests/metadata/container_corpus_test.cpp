// Every third-party sample, the malformed ones included, must load or fail
// with a documented error, and a save into a copy must either succeed
// completely or leave the copy as it was.

#include "container_fixtures.h"

#include "metadata/ExifData.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/MetadataErrors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace qm {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> files;
    const fs::path folder(QM_CORPUS_DIR);
    if (!fs::is_directory(folder))
        return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The errors a load or save of a bad file may raise.
bool IsDocumentedError(const std::exception& error)
{
    return dynamic_cast<const EOstrelExifException*>(&error) || dynamic_cast<const EReadError*>(&error);
}

TEST(ContainerCorpus, EveryFileLoadsOrFailsWithADocumentedError)
{
    const auto files = CorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no sample folder at " << QM_CORPUS_DIR;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        TExifData container;
        try {
            container.LoadFromGraphic(file.string());
        } catch (const std::exception& error) {
            EXPECT_TRUE(IsDocumentedError(error)) << error.what();
        }
        // Neither the raw text nor the model may fail on what was loaded.
        EXPECT_NO_THROW(container.XMPPacket().RawXML());
        EXPECT_NO_THROW(container.XMPPacket().SchemaCount());
    }
}

TEST(ContainerCorpus, SavingIntoACopyOfEveryJpegSucceedsWholeOrChangesNothing)
{
    const auto files = CorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no sample folder at " << QM_CORPUS_DIR;
    const fs::path folder = fs::temp_directory_path() / ("qm-corpus-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string packet = Packet("corpus");
    int saved = 0;
    for (const auto& file : files) {
        const Bytes original = ReadFile(file);
        TUserMemoryStream probe(original.data(), original.size());
        if (!IsJPEGStream(probe))
            continue;
        SCOPED_TRACE(file.filename().string());
        const fs::path copy = folder / file.filename();
        WriteFile(copy, original);
        TExifData container;
        container.XMPPacket().SetRawXML(packet);
        try {
            container.SaveToGraphic(copy.string());
        } catch (const std::exception& error) {
            EXPECT_TRUE(IsDocumentedError(error)) << error.what();
            EXPECT_EQ(ReadFile(copy), original);
            continue;
        }
        ++saved;
        const Bytes rewritten = ReadFile(copy);
        EXPECT_EQ(CompressedData(rewritten), CompressedData(original));
        TExifData reloaded;
        EXPECT_TRUE(reloaded.LoadFromGraphic(copy.string()));
        EXPECT_EQ(reloaded.XMPPacket().RawXML(), packet + " ");
    }
    fs::remove_all(folder);
    EXPECT_GT(saved, 0);
}

} // namespace
} // namespace qm
