// "quillmark caption" on damaged TIFF and PNG files: the user reads one line
// that names the file and says why, with nothing of the codec libraries'
// own console messages before it.

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

namespace qm {
namespace {

namespace fs = std::filesystem;

std::string BigEndian32(std::uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string PngChunk(const std::string& type, const std::string& data)
{
    const std::string typeAndData = type + data;
    const auto crc = std::uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), uInt(typeAndData.size())));
    return BigEndian32(std::uint32_t(data.size())) + typeAndData + BigEndian32(crc);
}

// A 4 x 4 RGB picture, its compressed rows damaged on request in the
// deflate stream's block header, where the codec stumbles before it gets to
// the chunk's checksum.
std::string Png(bool damaged)
{
    std::string rows;
    for (int y = 0; y < 4; ++y)
        rows += '\0' + std::string(12, '\x80');
    std::string packed(compressBound(uLong(rows.size())), '\0');
    uLongf size = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
             uLong(rows.size()));
    packed.resize(size);
    std::string idat = PngChunk("IDAT", packed);
    if (damaged)
        idat[8 + 2] = char(idat[8 + 2] ^ 0xFF);
    const std::string header = BigEndian32(4) + BigEndian32(4) + std::string("\x08\x02\0\0\0", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + idat + PngChunk("IEND", "");
}

// A TIFF header whose first directory lies far behind the end of the file.
const std::string kTiffWithoutDirectory = std::string("II*\0", 4) + std::string("\xE8\x03\0\0", 4) + std::string(8, '\0');

struct TDamaged {
    const char* Name;
    const char* File;
    std::string Bytes;
    const char* Reason;
};

class DamagedPicture : public ::testing::TestWithParam<TDamaged> {
protected:
    void SetUp() override { FFolder = test::MakeScratchFolder("qm-batch-library"); }
    void TearDown() override { fs::remove_all(FFolder); }

    // Standard error of the program run in the folder.
    std::string Errors(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {QM_PROGRAM, "caption"});
        const fs::path err = FFolder / "stderr.txt";
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(FFolder.c_str()) != 0)
                ::_exit(127);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        std::ifstream in(err);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path FFolder;
};

TEST_P(DamagedPicture, IsToldInOneLineThatNamesTheFile)
{
    const TDamaged& c = GetParam();
    std::ofstream(FFolder / c.File, std::ios::binary) << c.Bytes;
    fs::create_directories(FFolder / "out");

    const std::string errors = Errors({"--text", "x", "--output", "out", c.File});

    const std::string first = errors.substr(0, errors.find('\n'));
    EXPECT_EQ(first, std::string("Cannot open picture ") + c.File + ": " + c.Reason) << errors;
    EXPECT_EQ(errors.substr(first.size() + 1).rfind("0 of 1 photo captioned", 0), 0u) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedPicture,
    ::testing::Values(TDamaged{"TiffWithoutDirectory", "bad.tif", kTiffWithoutDirectory, "Unable to read image data"},
                      TDamaged{"PngDataAgainstItsChecksum", "bad.png", Png(true),
                               "the PNG file is damaged: its IDAT chunk at byte 33 does not match its checksum"},
                      TDamaged{"PngCutShort", "cut.png", Png(false).substr(0, Png(false).size() - 12),
                               "the PNG file is damaged: it ends before its last chunk; it was cut short"}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

} // namespace
} // namespace qm
