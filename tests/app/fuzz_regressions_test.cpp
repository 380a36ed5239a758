// Inputs that once broke the open command under the fuzzer, opened again
// through it: each ends in a message and a window that still lays out and
// opens the next picture.

#include "app/support/CommandWindow.h"
#include "files/support/PictureFiles.h"

#include "platform/ui/ImageView.h"

#include <QLabel>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Resolved by name: the test data folder need not exist in a checkout.
const fs::path kRegressions =
    (fs::path(QM_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "regressions" / "picture_decode").lexically_normal();

std::vector<std::string> KeptInputs()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kRegressions, error))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FuzzRegressionFolder, HoldsTheKeptInputs)
{
    EXPECT_FALSE(KeptInputs().empty()) << kRegressions;
}

class KeptFuzzInput : public CommandTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(KeptFuzzInput, EndsInAMessageAndAUsableWindow)
{
    const QString name = QString::fromStdString(GetParam());
    const QImage before = Form().FDocument.OriginalPicture;
    Load(QString::fromStdString((kRegressions / GetParam()).string()));
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].startsWith("Cannot open picture " + name + ": ")) << Errors()[0].toStdString();
    EXPECT_EQ(Form().FDocument.OriginalPicture, before);

    ClearErrors();
    Form().ImageResized(Form().Image);
    WriteAll(Path("good.png"), Encoded(Stripes(64, 48), "PNG"));
    Load(Path("good.png"));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_EQ(Form().Label1->text(), "File loaded good.png");
}

INSTANTIATE_TEST_SUITE_P(PictureDecode, KeptFuzzInput, ::testing::ValuesIn(KeptInputs()),
                         [](const auto& testCase) {
                             std::string name = testCase.param;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

} // namespace
} // namespace qm::test
