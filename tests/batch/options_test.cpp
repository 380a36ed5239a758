// The command line of "quillmark caption": what each option sets, and the
// usages that are refused with a message saying why.

#include "batch/BatchOptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

using TArgs = std::vector<std::string>;

// One accepted command line. Name ends up in the test's own name, so it has to be unique in the
// table and made of letters and digits. Args holds what follows the subcommand, without the
// program's name.
struct TAccepted {
    const char* Name;
    TArgs Args;
    // Each row's lambda has a type of its own; std::function gives them one type, so that rows
    // with different expectations fit in one table.
    std::function<void(const TBatchOptions&)> Check;
};

class AcceptedOptions : public ::testing::TestWithParam<TAccepted> {};

TEST_P(AcceptedOptions, SetWhatTheySay)
{
    // A refusal needs no check here: the EUsageError would leave the test body, and GoogleTest
    // reports an escaped exception as a failure.
    GetParam().Check(ParseBatchOptions(GetParam().Args));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedOptions,
    ::testing::Values(
        TAccepted{"Defaults", {"--text", "x", "--output", "out", "a.jpg", "b.jpg"},
                  [](const TBatchOptions& o) {
                      // The parentheses around the list keep the macro from splitting it at its
                      // comma. A list of a single name, as further down, does without them.
                      EXPECT_EQ(o.Files, (TArgs{"a.jpg", "b.jpg"}));
                      EXPECT_EQ(*o.OutputDir, "out");
                      // No layout option is given and the settings underneath are
                      // default-constructed, so the values expected below are the program's
                      // defaults.
                      const DescriptionSettings s = ApplyLayoutOptions(o, {});
                      EXPECT_EQ(s.BarPosition, EBarPosition::Below);
                      EXPECT_EQ(s.TextAlign, 0);
                      EXPECT_FLOAT_EQ(s.TextScale, 50);
                      EXPECT_FLOAT_EQ(s.Margins, 2);
                      EXPECT_FLOAT_EQ(s.BarRatio, 0.2f);
                      // One expectation for five flags: it fails as soon as one of them is set
                      // without having been asked for.
                      EXPECT_FALSE(o.Overwrite || o.InPlace || o.Quiet || o.DryRun || o.Strict);
                  }},
        TAccepted{"Layout",
                  {"--position", "above", "--align=right", "--scale", "100", "--margins", "30", "--bar-ratio",
                   "0.35", "--text", "x", "--in-place", "a.jpg"},
                  [](const TBatchOptions& o) {
                      // The row mixes both spellings, "--align=right" and "--scale 100", which
                      // have to parse alike. Its margins of 30 are the largest value allowed; the
                      // refused rows give the range as 1 to 30.
                      const DescriptionSettings s = ApplyLayoutOptions(o, {});
                      EXPECT_EQ(s.BarPosition, EBarPosition::Above);
                      EXPECT_EQ(s.TextAlign, 2);
                      EXPECT_FLOAT_EQ(s.TextScale, 100);
                      EXPECT_FLOAT_EQ(s.Margins, 30);
                      EXPECT_FLOAT_EQ(s.BarRatio, 0.35f);
                  }},
        TAccepted{"OptionsOverSavedSettings", {"--align", "center", "--text", "x", "--dry-run", "a.jpg"},
                  [](const TBatchOptions& o) {
                      // Both saved values differ from the defaults, Below and 0. A merge that fell
                      // back to a default instead of the saved value would therefore show.
                      DescriptionSettings saved;
                      saved.BarPosition = EBarPosition::Above;
                      saved.TextAlign = 2;
                      // The options are laid over the saved settings field by field: alignment
                      // goes from the saved 2 to the 1 of "center", while the position, which no
                      // option names, stays Above.
                      const DescriptionSettings s = ApplyLayoutOptions(o, saved);
                      EXPECT_EQ(s.BarPosition, EBarPosition::Above) << "not given: the saved file's";
                      EXPECT_EQ(s.TextAlign, 1) << "given: the option's";
                  }},
        TAccepted{"FileAfterDoubleDash", {"--text", "x", "--dry-run", "--", "--quiet"},
                  [](const TBatchOptions& o) {
                      // Behind "--" an argument is a file even when it is spelled like an option,
                      // so the name lands in Files and the flag of that name stays off.
                      EXPECT_EQ(o.Files, TArgs{"--quiet"});
                      EXPECT_FALSE(o.Quiet);
                  }},
        TAccepted{"CaptionList", {"--captions", "list.csv", "--output", "out", "--overwrite", "--quiet", "--strict"},
                  [](const TBatchOptions& o) {
                      // No photo is named on this command line. A caption list makes that
                      // acceptable, whereas --text without photos is refused in the NoFiles row.
                      EXPECT_EQ(*o.CaptionsFile, "list.csv");
                      EXPECT_TRUE(o.Overwrite && o.Quiet && o.Strict);
                  }},
        TAccepted{"ArchiveRun",
                  {"--text", "x", "-r", "--files-from", "-", "-0", "--skip-existing", "--shard=3/4", "--report", "r.jsonl",
                   "--output", "out", "photos"},
                  [](const TBatchOptions& o) {
                      EXPECT_TRUE(o.Recursive);
                      // A lone dash is taken as the value of --files-from, neither as an option
                      // nor as a missing value.
                      EXPECT_EQ(o.FilesFrom, "-");
                      EXPECT_TRUE(o.NulSeparated);
                      EXPECT_TRUE(o.SkipExisting);
                      // ASSERT leaves the lambda when there is no shard, before the lines below
                      // dereference it.
                      ASSERT_TRUE(o.Shard);
                      // The index is kept as typed, counted from 1: "3/4" gives 3 and 4, not 2 and
                      // 4.
                      EXPECT_EQ(o.Shard->Index, 3u);
                      EXPECT_EQ(o.Shard->Count, 4u);
                      EXPECT_EQ(o.Report, "r.jsonl");
                      // A photo or folder given directly is kept beside the list from
                      // --files-from; neither replaces the other.
                      EXPECT_EQ(o.Files, TArgs{"photos"});
                  }},
        TAccepted{"HelpAlone", {"--help"}, [](const TBatchOptions& o) { EXPECT_TRUE(o.Help); }}),
    [](const auto& row) { return std::string(row.param.Name); });

// One command line that has to be refused, with the words that tell its refusal from the others.
struct TRefused {
    const char* Name;
    TArgs Args;
    const char* Message; // part of it
};

class RefusedOptions : public ::testing::TestWithParam<TRefused> {};

TEST_P(RefusedOptions, SayWhy)
{
    try {
        ParseBatchOptions(GetParam().Args);
        // Reached only if the parser returns. FAIL records the failure and returns from the test,
        // so the handler below doesn't take part. An exception of another type passes the handler
        // and fails the test too.
        FAIL() << "accepted";
    } catch (const EUsageError& e) {
        // Only a part is compared, so the rest of a message can be reworded freely. On a mismatch
        // the full text is printed.
        EXPECT_NE(std::string(e.what()).find(GetParam().Message), std::string::npos) << e.what();
    }
}

// Keep the rest of a new row valid, or it may be refused for another reason than the one it is
// there for. The Unknown row has no caption either, which shows that a misspelled option is
// reported before a missing caption. Numbers sit just outside their range where they can: 201 for
// 1 to 200, 0 for 1 to 30, shards 0/4 and 5/4 on either side of 1 to 4. "5O" ends in a letter, so
// a number followed by other text must not pass as 5.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedOptions,
    ::testing::Values(
        TRefused{"Unknown", {"--txet", "x", "--in-place", "a.jpg"}, "Unknown option --txet"},
        TRefused{"MissingValue", {"--in-place", "a.jpg", "--text"}, "--text needs a value"},
        TRefused{"NoCaption", {"--in-place", "a.jpg"}, "either --text or --captions"},
        TRefused{"BothCaptions", {"--text", "x", "--captions", "c.csv", "--in-place"}, "either --text or --captions"},
        TRefused{"TwoLists", {"--captions", "c.csv", "--files-from", "l", "--in-place"}, "not both"},
        TRefused{"NulWithoutList", {"--text", "x", "-0", "--in-place", "a.jpg"}, "--files-from"},
        TRefused{"SkipInPlace", {"--text", "x", "--skip-existing", "--in-place", "a.jpg"}, "needs --output"},
        TRefused{"ShardBeyondCount", {"--shard", "5/4", "--text", "x", "--in-place", "a.jpg"}, "K from 1 to N"},
        TRefused{"ShardZero", {"--shard", "0/4", "--text", "x", "--in-place", "a.jpg"}, "K from 1 to N"},
        TRefused{"NoFiles", {"--text", "x", "--in-place"}, "No photo"},
        TRefused{"NoOutput", {"--text", "x", "a.jpg"}, "--output DIR or --in-place"},
        TRefused{"BothOutputs", {"--text", "x", "--output", "o", "--in-place", "a.jpg"}, "not both"},
        TRefused{"BadPosition", {"--position", "left", "--text", "x", "--in-place", "a.jpg"}, "below, above"},
        TRefused{"BadAlign", {"--align", "centre", "--text", "x", "--in-place", "a.jpg"}, "left, center, right"},
        TRefused{"ScaleNotNumber", {"--scale", "5O", "--text", "x", "--in-place", "a.jpg"}, "needs a number"},
        TRefused{"ScaleTooLarge", {"--scale", "201", "--text", "x", "--in-place", "a.jpg"}, "1 to 200"},
        TRefused{"MarginsZero", {"--margins", "0", "--text", "x", "--in-place", "a.jpg"}, "1 to 30"},
        TRefused{"RatioNegative", {"--bar-ratio", "-0.2", "--text", "x", "--in-place", "a.jpg"}, "0.01 to 10"},
        TRefused{"RatioNotFinite", {"--bar-ratio", "nan", "--text", "x", "--in-place", "a.jpg"}, "needs a number"},
        TRefused{"FlagWithValue", {"--quiet=yes", "--text", "x", "--in-place", "a.jpg"}, "takes no value"}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
} // namespace qm
