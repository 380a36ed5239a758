#pragma once
// Pictures, JPEGs made by libjpeg itself, and the outside judges (djpeg,
// jpegtran) for the kept-blocks tests.

#include "jpeg/JpegWrite.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace qm::test {

// Pixels in the B, G, R, X order the library takes.
struct TPicture
{
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Bgrx;

    jpeg::TPixelRows Rows() const;
    std::uint8_t* Row(int y) { return Bgrx.data() + std::size_t(y) * Width * 4; }
};

// Colour edges, gradients and noise: detail that a wrong block shows.
TPicture DetailedPicture(int width, int height, unsigned seed);
// A white bar with dark specks where a caption would be.
TPicture BarPicture(int width, int height);
// top on top of bottom.
TPicture Stacked(const TPicture& top, const TPicture& bottom);

struct TJpegOptions
{
    int Quality = 90;
    // Sampling of the first component; the others are 1 x 1.
    int LumaH = 2;
    int LumaV = 2;
    J_COLOR_SPACE Space = JCS_YCbCr;
    bool Progressive = false;
    bool Arithmetic = false;
    bool ForceBaseline = true;
    // A restart marker after every this many MCUs; 0 for none.
    int RestartInterval = 0;
    // Huffman tables made for this picture, which lack the codes it does
    // not use.
    bool OptimizedTables = false;
};

std::vector<std::uint8_t> MakeJpeg(const TPicture& picture, const TJpegOptions& options);
// As Qt would hand the decoded photo over: fancy upsampling, B, G, R, X.
TPicture DecodeJpeg(const std::vector<std::uint8_t>& jpeg);

// The markers of the segments before the first scan, SOI excluded.
std::vector<int> MarkersBeforeScan(const std::vector<std::uint8_t>& jpeg);
// Offset of the SOF0..SOF2 segment's marker byte FF.
std::size_t FrameOffset(const std::vector<std::uint8_t>& jpeg);

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Runs an outside tool on a JPEG in folder; empty when the tool fails.
class TJudges
{
public:
    // Owns folder and removes it at the end.
    explicit TJudges(std::filesystem::path folder) : FFolder(std::move(folder)) {}
    ~TJudges() { std::filesystem::remove_all(FFolder); }
    TJudges(const TJudges&) = delete;
    TJudges& operator=(const TJudges&) = delete;
    static bool Available();
    // The PPM (or PGM) djpeg writes; options such as "-nosmooth".
    std::vector<std::uint8_t> Djpeg(const std::vector<std::uint8_t>& jpeg, const std::string& options = "");
    std::vector<std::uint8_t> JpegtranCrop(const std::vector<std::uint8_t>& jpeg, int width, int height, int top);
    // jpegtran with options such as "-rotate 90".
    std::vector<std::uint8_t> Jpegtran(const std::vector<std::uint8_t>& jpeg, const std::string& options);

private:
    std::vector<std::uint8_t> Run(const std::string& command, const std::vector<std::uint8_t>& jpeg);

    std::filesystem::path FFolder;
    int FRuns = 0;
};

// The pixel bytes of a binary PPM/PGM (header cut), and rows [0, rows) of them.
std::vector<std::uint8_t> PnmRows(const std::vector<std::uint8_t>& pnm, int width, int channels, int rows);

} // namespace qm::test
