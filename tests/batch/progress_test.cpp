// The progress bar's line: count, bar, rate and time left, within the
// terminal's width.

#include "batch/Progress.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Seconds is the time spent so far and Columns the terminal's width; rate and time left are
// derived from them and the counts.
struct TBarCase {
    const char* Name;
    std::size_t Done, Total;
    double Seconds;
    int Columns;
    const char* Expected;
};

class ProgressBar : public ::testing::TestWithParam<TBarCase> {};

TEST_P(ProgressBar, ShowsCountRateAndTimeLeft)
{
    const TBarCase& c = GetParam();
    const std::string line = TProgress::BarText(c.Done, c.Total, c.Seconds, c.Columns);
    EXPECT_EQ(line, c.Expected);
    EXPECT_LT(int(line.size()), c.Columns) << "the cursor stays on the line";
    // A line without a bar may be shorter; one with a bar must fill all columns but the last.
    if (line.find('[') != std::string::npos) {
        EXPECT_EQ(int(line.size()), c.Columns - 1) << "the bar takes the room there is";
    }
}

// In Half, 12 photos in 4 s make 3.0/s, and the other 12 need 4 s more. Half of 15 cells is 7.5,
// drawn as 7. In Hours, 2999 photos at 0.5/s take 5998 s, which is 1:39:58.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressBar,
    ::testing::Values(TBarCase{"Start", 0, 24, 0.0, 40, "0/24 [................] --/s --:-- left"},
                      TBarCase{"Half", 12, 24, 4.0, 40, "12/24 [#######........] 3.0/s 0:04 left"},
                      TBarCase{"Done", 24, 24, 8.0, 40, "24/24 [###############] 3.0/s 0:00 left"},
                      TBarCase{"Hours", 1, 3000, 2.0, 40, "1/3000 [...........] 0.5/s 1:39:58 left"},
                      TBarCase{"NarrowTerminalDropsTheBar", 12, 24, 4.0, 26, "12/24  3.0/s 0:04 left"}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
} // namespace qm
