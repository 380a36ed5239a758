// Caption lists: RFC 4180 CSV with a file and a caption column; each broken
// record is named by its line and the others are kept.

#include "batch/CaptionList.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(CaptionList, ReadsQuotedFieldsAnyColumnOrderAndLineBreaks)
{
    const TCaptionList list = ParseCaptionList("\xEF\xBB\xBFid,Caption,File\r\n"
                                               "1,\"Harbour, at dawn\",a.jpg\r\n"
                                               "\r\n"
                                               "2,\"Two\r\nlines with \"\"quotes\"\"\",b.jpg\r\n"
                                               "3,,c d.jpg");
    // Errors[0] is evaluated only when the assertion fails, so an empty list is not indexed.
    ASSERT_TRUE(list.Errors.empty()) << list.Errors[0].Message;
    ASSERT_EQ(list.Rows.size(), 3u);
    EXPECT_EQ(list.Rows[0].File, "a.jpg");
    EXPECT_EQ(list.Rows[0].Caption, "Harbour, at dawn");
    EXPECT_EQ(list.Rows[0].Line, 2);
    // The CRLF inside the quotes arrives as a single "\n", and each doubled quote as one.
    EXPECT_EQ(list.Rows[1].Caption, "Two\nlines with \"quotes\"");
    EXPECT_EQ(list.Rows[1].Line, 4);
    EXPECT_EQ(list.Rows[2].File, "c d.jpg");
    EXPECT_EQ(list.Rows[2].Caption, "");
    EXPECT_EQ(list.Rows[2].Line, 6) << "the line numbers count the line break inside the quotes";
}

struct TBrokenRecord {
    const char* Name;
    const char* Record;
    const char* Message;
};

// Each record of the table must give exactly one error and leave both neighbours readable.
class BrokenRecord : public ::testing::TestWithParam<TBrokenRecord> {};

TEST_P(BrokenRecord, IsNamedByItsLineAndTheRestIsKept)
{
    const std::string text = std::string("file,caption\na.jpg,first\n") + GetParam().Record + "\nz.jpg,last\n";
    const TCaptionList list = ParseCaptionList(text);
    ASSERT_EQ(list.Errors.size(), 1u);
    EXPECT_EQ(list.Errors[0].Line, 3);
    EXPECT_NE(list.Errors[0].Message.find(GetParam().Message), std::string::npos) << list.Errors[0].Message;
    ASSERT_EQ(list.Rows.size(), 2u);
    EXPECT_EQ(list.Rows[0].File, "a.jpg");
    EXPECT_EQ(list.Rows[1].File, "z.jpg");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenRecord,
    ::testing::Values(TBrokenRecord{"QuoteInsideField", "b.jpg,say \"hi\"", "quote inside a field"},
                      TBrokenRecord{"TextAfterQuote", "b.jpg,\"hi\" there", "after the closing quote"},
                      TBrokenRecord{"TooManyFields", "b.jpg,one,two", "3 fields where the header has 2"},
                      TBrokenRecord{"TooFewFields", "b.jpg", "1 fields where the header has 2"},
                      TBrokenRecord{"NotUtf8", "b.jpg,Caf\xE9", "not UTF-8"},
                      TBrokenRecord{"NoFileName", ",caption", "no file name"},
                      TBrokenRecord{"NamedTwice", "a.jpg,again", "named a second time"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(CaptionList, QuoteNeverClosedIsAnErrorAtItsLine)
{
    const TCaptionList list = ParseCaptionList("file,caption\na.jpg,ok\nb.jpg,\"open\nc.jpg,lost\n");
    ASSERT_EQ(list.Rows.size(), 1u);
    ASSERT_EQ(list.Errors.size(), 1u);
    EXPECT_EQ(list.Errors[0].Line, 3);
    EXPECT_NE(list.Errors[0].Message.find("never closed"), std::string::npos);
}

TEST(CaptionList, WithoutTheColumnsIsRefusedAsAWhole)
{
    // A header that cannot be used throws instead of filling Errors, since no record can be read
    // without the columns. The three texts lack the file column, lack a header, and open a quote
    // in the header that nothing closes.
    EXPECT_THROW(ParseCaptionList("name,caption\na.jpg,x\n"), ECaptionListError);
    EXPECT_THROW(ParseCaptionList(""), ECaptionListError);
    EXPECT_THROW(ParseCaptionList("\"file,caption\na.jpg,x\n"), ECaptionListError);
}

} // namespace
} // namespace qm
