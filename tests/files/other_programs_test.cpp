// A captioned photo taken through what other programs do to its XMP
// (exiftool and exiv2 rewrites, packets laid out every way RDF allows), and
// then opened, saved again and undone: the record is found wherever it
// stands, the open cuts exactly the bar, a save writes one record and one
// dc:description, and the undo gives back the photo's pixels and its own
// descriptions.

#include "inspector/inspector_run.h"
#include "jpeg/support/JpegFixtures.h"

#include "common/ScratchFolder.h"
#include "description/PacketRecord.h"
#include "files/CaptionDocument.h"
#include "metadata/ExifData.h"
#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace qm::test {
namespace {

using inspector_test::HaveTool;
using inspector_test::Quote;
using inspector_test::RunCommand;

constexpr int kWidth = 96;
constexpr int kHeight = 64;
const std::string kCaption = "Tom & Jerry <b>\r\nline two";

void EnsureGuiApplication()
{
    static int argc = 1;
    static char name[] = "other_programs_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QGuiApplication(argc, argv);
}

std::string PacketOf(const std::filesystem::path& path)
{
    TExifData metadata;
    metadata.LoadFromGraphic(path.string());
    return metadata.XMPPacket().RawXML();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The JPEG with its XMP segment's packet replaced, written as it is: the
// engine's own packet writer would refuse some layouts that XMP allows.
std::vector<std::uint8_t> WithPacket(const std::vector<std::uint8_t>& jpeg, const std::string& packet)
{
    static const std::string kSignature("http://ns.adobe.com/xap/1.0/\0", 29);
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::size_t size = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        const std::string head(jpeg.begin() + std::ptrdiff_t(at + 4),
                               jpeg.begin() + std::ptrdiff_t(std::min(jpeg.size(), at + 4 + kSignature.size())));
        if (jpeg[at + 1] == 0xE1 && head == kSignature) {
            const std::string data = kSignature + packet;
            std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(at));
            out.insert(out.end(), {0xFF, 0xE1, std::uint8_t((data.size() + 2) >> 8), std::uint8_t(data.size() + 2)});
            out.insert(out.end(), data.begin(), data.end());
            out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(at + 2 + size), jpeg.end());
            return out;
        }
        at += 2 + size;
    }
    ADD_FAILURE() << "no XMP segment";
    return jpeg;
}

// The packet laid out again by hand and written as the file's XMP.
using TPacketEdit = std::function<std::string(const std::string&)>;

struct TRewrite {
    const char* Name;
    std::string Command; // run with the file's name behind it; empty for a packet edit
    TPacketEdit Edit;
    const char* Caption; // what the record's caption reads afterwards
    bool KeepsOwn;       // the photo's own descriptions survive the rewrite
};

std::ostream& operator<<(std::ostream& out, const TRewrite& c)
{
    return out << c.Name;
}

// The record's description split in two: the xmp: property first in a
// description of its own, then the dc: ones, then ours.
std::string DescriptionPerNamespace(const std::string& packet)
{
    std::string text = Replaced(packet, "<rdf:Description rdf:about=\"\"",
                                "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                                "xmp:Rating=\"3\"/>\n<rdf:Description rdf:about=\"\"");
    return text;
}

std::string OtherPrefixes(const std::string& packet)
{
    std::string text = packet;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"rdf:", "r:"}, {"xmlns:rdf=", "xmlns:r="}, {"dc:", "d:"}, {"xmlns:dc=", "xmlns:d="},
             {"x:xmpmeta", "xmp:xmpmeta"}, {"xmlns:x=", "xmlns:xmp="}, {"x:xmptk", "xmp:xmptk"}})
        text = Replaced(text, from, to);
    return text;
}

// The settings and our properties as elements, the wrapper the older one.
std::string OlderWrapper(const std::string& packet)
{
    return Replaced(packet, "x:xmpmeta", "x:xapmeta");
}

const TRewrite kRewrites[] = {
    {"ExiftoolRatingAndLens", "exiftool -q -overwrite_original -XMP-xmp:Rating=3 -XMP-aux:Lens=Zoom", nullptr,
     "Tom & Jerry <b>\r\nline two", true},
    {"ExiftoolKeywordAdded", "exiftool -q -overwrite_original '-XMP-dc:Subject+=harbour'", nullptr,
     "Tom & Jerry <b>\r\nline two", true},
    {"ExiftoolDescriptionChanged", "exiftool -q -overwrite_original '-XMP-dc:Description=Changed elsewhere'",
     nullptr, "Changed elsewhere", true},
    // exiftool copies only the namespaces it knows: ours does not survive.
    {"ExiftoolCopiedIntoItself", "exiftool -q -overwrite_original -all= -tagsfromfile @ -all:all", nullptr,
     "Tom & Jerry <b>\r\nline two", false},
    {"Exiv2Rating", "exiv2 -M'set Xmp.xmp.Rating 3'", nullptr, "Tom & Jerry <b>\r\nline two", true},
    {"DescriptionPerNamespace", "", DescriptionPerNamespace, "Tom & Jerry <b>\r\nline two", true},
    {"OtherPrefixes", "", OtherPrefixes, "Tom & Jerry <b>\r\nline two", true},
    {"OlderWrapper", "", OlderWrapper, "Tom & Jerry <b>\r\nline two", true},
};

class OtherPrograms : public ::testing::TestWithParam<TRewrite> {
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        if (!TJudges::Available() || !HaveTool("exiftool") || !HaveTool("exiv2"))
            GTEST_SKIP() << "djpeg, jpegtran, exiftool or exiv2 is not installed";
        folder_ = MakeScratchFolder("qm-other-programs");
        judges_ = std::make_unique<TJudges>(folder_ / "judges");
        std::filesystem::create_directories(folder_ / "judges");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path Path(const char* name) const { return folder_ / name; }

    // A photo that describes itself in all three places.
    std::filesystem::path Original()
    {
        const std::filesystem::path path = Path("original.jpg");
        WriteFile(path, MakeJpeg(DetailedPicture(kWidth, kHeight, 3), TJpegOptions()));
        EXPECT_EQ(RunCommand("exiftool -q -overwrite_original -EXIF:ImageDescription='Exif own' "
                             "-IPTC:Caption-Abstract='IPTC own' -XMP-dc:Description='XMP own' " +
                             Quote(path.string()))
                      .ExitCode,
                  0);
        return path;
    }

    void Save(TCaptionDocument document, const std::string& caption, const std::filesystem::path& to)
    {
        document.Caption = caption;
        SaveCaptionDocument(document, QString::fromStdString(to.string()));
    }

    QJsonObject Descriptions(const std::filesystem::path& path)
    {
        const auto run = RunCommand("exiftool -j -a -G1 -charset UTF8 -XMP-dc:Description -IFD0:ImageDescription "
                                    "-IPTC:Caption-Abstract " +
                                    Quote(path.string()));
        return QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).array().at(0).toObject();
    }

    std::filesystem::path folder_;
    std::unique_ptr<TJudges> judges_;
};

TEST_P(OtherPrograms, RecordIsFoundSavedOnceAndUndone)
{
    const TRewrite& rewrite = GetParam();
    const std::filesystem::path original = Original();
    const std::filesystem::path captioned = Path("captioned.jpg");
    Save(OpenCaptionDocument(QString::fromStdString(original.string())), kCaption, captioned);

    if (rewrite.Edit) {
        WriteFile(captioned, WithPacket(ReadFile(captioned), rewrite.Edit(PacketOf(captioned))));
    } else {
        ASSERT_EQ(RunCommand(rewrite.Command + " " + Quote(captioned.string())).ExitCode, 0);
    }

    // Found wherever it stands.
    const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(PacketOf(captioned));
    ASSERT_TRUE(record && record->HasSettings()) << PacketOf(captioned);
    EXPECT_EQ(record->Caption, rewrite.Caption);

    // The open cuts exactly the bar.
    const TCaptionDocument opened = OpenCaptionDocument(QString::fromStdString(captioned.string()));
    EXPECT_TRUE(opened.Restored.BarCut);
    EXPECT_EQ(opened.OriginalPicture.size(), QSize(kWidth, kHeight));
    EXPECT_EQ(opened.SourcePictureTop, 0);

    // A save writes one record and one dc:description, valid XMP.
    const std::filesystem::path resaved = Path("resaved.jpg");
    Save(opened, "Again", resaved);
    const std::string packet = PacketOf(resaved);
    const std::unique_ptr<TItemList> items = [&] {
        xml::Document document;
        document.LoadFromXML(packet);
        return ReadSettingsItems(document.DocumentNode());
    }();
    ASSERT_TRUE(items);
    EXPECT_EQ(std::count(items->Items().begin(), items->Items().end(), "software=Quillmark v0.0.0.2b"), 1);
    const auto validation = RunCommand("exiftool -validate -warning -a " + Quote(resaved.string()));
    EXPECT_EQ(validation.Out.find("Duplicate"), std::string::npos) << validation.Out;
    EXPECT_EQ(Descriptions(resaved).value("XMP-dc:Description").toString(), "Again");

    // The undo gives the photo back, with its own descriptions when the
    // rewrite kept them.
    const std::filesystem::path restored = Path("restored.jpg");
    const auto run = RunCommand(Quote(QM_INSPECTOR) + " restore " + Quote(resaved.string()) + " " +
                                Quote(restored.string()) + " 2>&1");
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_TRUE(judges_->Djpeg(ReadFile(restored)) == judges_->Djpeg(ReadFile(original))) << "pixels differ";
    const QJsonObject own = Descriptions(restored);
    if (rewrite.KeepsOwn) {
        EXPECT_EQ(own.value("XMP-dc:Description").toString(), "XMP own");
        EXPECT_EQ(own.value("IFD0:ImageDescription").toString(), "Exif own");
        EXPECT_EQ(own.value("IPTC:Caption-Abstract").toString(), "IPTC own");
    } else {
        EXPECT_FALSE(own.contains("IFD0:ImageDescription")) << "no caption is left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Rewrites, OtherPrograms, ::testing::ValuesIn(kRewrites),
                         [](const auto& test) { return std::string(test.param.Name); });

class OwnDescriptions : public OtherPrograms {};

TEST_F(OwnDescriptions, AnEmptyCaptionGivesThemBackAndARecaptionKeepsThem)
{
    const std::filesystem::path original = Original();
    const std::filesystem::path first = Path("first.jpg");
    Save(OpenCaptionDocument(QString::fromStdString(original.string())), kCaption, first);
    const std::filesystem::path second = Path("second.jpg");
    Save(OpenCaptionDocument(QString::fromStdString(first.string())), "Second caption", second);
    const std::filesystem::path emptied = Path("emptied.jpg");
    Save(OpenCaptionDocument(QString::fromStdString(second.string())), "", emptied);

    const QJsonObject own = Descriptions(emptied);
    EXPECT_EQ(own.value("XMP-dc:Description").toString(), "XMP own");
    EXPECT_EQ(own.value("IFD0:ImageDescription").toString(), "Exif own");
    EXPECT_EQ(own.value("IPTC:Caption-Abstract").toString(), "IPTC own");
    const TCaptionDocument reopened = OpenCaptionDocument(QString::fromStdString(emptied.string()));
    EXPECT_TRUE(reopened.Restored.Caption);
    EXPECT_EQ(reopened.Caption, "") << "the caption stays empty";
    EXPECT_TRUE(reopened.Restored.BarCut);
}

} // namespace
} // namespace qm::test
