/*
 * Puts the cursor report filter over a fake line and checks which of the caller's bytes still
 * reach the door and which leave the stream as row and column answers. A test typically feeds
 * bytes, drains what the door can read, then takes the reports. Hold times are tested by moving a
 * fake clock, so nothing sleeps. The last test builds the filter through its factory and uses it
 * only as a plain line.
 */
#include "src/line/line_cursor_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/line/line_settings.h"
#include "tests/support/fakes.h"

namespace gatepass::line {
namespace {

using Report = std::pair<int, int>;  // row, column

// The filter over a fake line, on a clock the test moves by hand.
class CursorFilterTest : public ::testing::Test {
 protected:
  CursorFilterTest() {
    auto fake = std::make_unique<testing::FakeLine>();
    // Taken before the move: from then on the filter owns the fake, so this pointer is good only
    // while filter_ lives.
    caller_ = fake.get();
    // The clock reads now_ms_ afresh at each call, so a test moves time just by adding to it.
    filter_ = std::make_unique<CursorReportFilter>(std::move(fake), [this] { return now_ms_; });
    int16_t irq = 0;
    filter_->Open(1, irq, 0, 0, 0, 3, 0);
  }

  // Everything the door can read now, NUL bytes included.
  std::string Drain() {
    // CharsWaiting has to end the loop, because ReadByte returns 0 both for a NUL byte and for
    // nothing to read.
    std::string got;
    while (filter_->CharsWaiting() != 0) got.push_back(static_cast<char>(filter_->ReadByte()));
    return got;
  }

  // Taking the reports empties the filter's list, so a test that needs them twice must keep the
  // result.
  std::vector<Report> Reports() {
    std::vector<Report> got;
    for (const CursorReport& r : filter_->TakeCursorReports()) got.emplace_back(r.row, r.column);
    return got;
  }

  testing::FakeLine* caller_ = nullptr;
  std::unique_ptr<CursorReportFilter> filter_;
  int64_t now_ms_ = 1000;
};

struct FilterCase {
  const char* name;
  std::vector<std::string> reads;  // what the caller's side delivers, read by read
  std::string passed;              // what the door reads, with no time passing
  std::vector<Report> reports;
};

class FilterTable : public CursorFilterTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTable, AnswersAreTakenOutAndEverythingElsePassesInOrder) {
  const FilterCase& c = GetParam();
  std::string passed;
  // Draining after each chunk makes the filter carry a partial answer from one read to the next:
  // "\x1b", "[1", "2;", "40", "R" drains empty five times and then yields one report, (12, 40).
  for (const std::string& chunk : c.reads) {
    caller_->Feed(chunk);
    passed += Drain();
  }
  EXPECT_EQ(passed, c.passed);
  EXPECT_EQ(Reports(), c.reports);
  EXPECT_TRUE(Reports().empty()) << "answers are given out once";
}

// Numbers may have four digits: 9999 is taken, while 12345 makes the whole sequence pass as keys.
// A sequence that breaks is released at once, and an escape that breaks it can start a new answer.
// The NUL case gives its length because a plain literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTable,
    ::testing::Values(
        FilterCase{"WholeAnswer", {"\x1b[12;40R"}, "", {{12, 40}}},
        FilterCase{"SplitAcrossReads", {"\x1b", "[1", "2;", "40", "R"}, "", {{12, 40}}},
        FilterCase{"BetweenKeys", {"ab\x1b[4;2Rc\r"}, "abc\r", {{4, 2}}},
        FilterCase{"TwoAnswersInARow", {"\x1b[1;2R\x1b[1;5R"}, "", {{1, 2}, {1, 5}}},
        FilterCase{"LargestNumbers", {"\x1b[9999;9999R"}, "", {{9999, 9999}}},
        FilterCase{"ArrowKey", {"\x1b[A"}, "\x1b[A", {}},
        FilterCase{"ArrowKeyInTwoReads", {"\x1b[", "Ax"}, "\x1b[Ax", {}},
        FilterCase{"ModifiedArrowKey", {"\x1b[1;5A"}, "\x1b[1;5A", {}},
        FilterCase{"EscapeThenLetter", {"\x1bq"}, "\x1bq", {}},
        FilterCase{"RowOnly", {"\x1b[5R"}, "\x1b[5R", {}},
        FilterCase{"NoRowDigits", {"\x1b[;5R"}, "\x1b[;5R", {}},
        FilterCase{"NoColumnDigits", {"\x1b[5;R"}, "\x1b[5;R", {}},
        FilterCase{"SecondSemicolon", {"\x1b[5;6;7R"}, "\x1b[5;6;7R", {}},
        FilterCase{"RowTooLong", {"\x1b[12345;1R"}, "\x1b[12345;1R", {}},
        FilterCase{"ColumnTooLong", {"\x1b[1;12345R"}, "\x1b[1;12345R", {}},
        FilterCase{"EscapeStartsAnswerAfterEscape", {"\x1b\x1b[3;7R"}, "\x1b", {{3, 7}}},
        FilterCase{"BrokenAnswerThenAnswer", {"\x1b[1;\x1b[2;3R"}, "\x1b[1;", {{2, 3}}},
        FilterCase{"NulBytesPass", {std::string("a\0\x1b\0", 4)}, std::string("a\0\x1b\0", 4), {}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// Every beginning of an answer that stops there: held for the hold time,
// then given to the door as it came.
class HeldPrefix : public CursorFilterTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HeldPrefix, GoesOnAfterTheHoldTime) {
  const std::string prefix = GetParam();
  caller_->Feed(prefix);
  EXPECT_EQ(Drain(), "");
  EXPECT_EQ(filter_->ReadByte(), 0);
  // The limit is exact: one millisecond short still holds the bytes, and kHoldMs itself lets them
  // go.
  now_ms_ += CursorReportFilter::kHoldMs - 1;
  EXPECT_EQ(Drain(), "");
  now_ms_ += 1;
  EXPECT_EQ(Drain(), prefix);
  EXPECT_TRUE(Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Stages, HeldPrefix,
                         ::testing::Values("\x1b", "\x1b[", "\x1b[12", "\x1b[12;", "\x1b[12;4"));

TEST_F(CursorFilterTest, HoldCountsFromTheEscapeNotFromTheLastByte) {
  // A caller trickling digits cannot keep bytes back for ever.
  caller_->Feed("\x1b[");
  EXPECT_EQ(Drain(), "");
  now_ms_ += CursorReportFilter::kHoldMs - 10;
  caller_->Feed("1");
  EXPECT_EQ(Drain(), "");
  // Now kHoldMs since the escape but only 10 ms since the "1", so a timer restarted by each byte
  // would still drain empty.
  now_ms_ += 10;
  EXPECT_EQ(Drain(), "\x1b[1");
  // The rest of that answer then comes as plain keys.
  caller_->Feed(";2R");
  EXPECT_EQ(Drain(), ";2R");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CursorFilterTest, AnswerFinishedBeforeTheNextReadIsTakenHoweverLate) {
  caller_->Feed("\x1b[4;");
  EXPECT_EQ(Drain(), "");
  now_ms_ += CursorReportFilter::kHoldMs + 500;  // nobody read in between
  // The hold has run out, yet the bytes that complete the answer must be looked at before the held
  // ones are given up.
  caller_->Feed("2R");
  EXPECT_EQ(Drain(), "");
  EXPECT_EQ(Reports(), (std::vector<Report>{{4, 2}}));
}

TEST_F(CursorFilterTest, PurgeDropsHeldBytesAndUntakenAnswers) {
  caller_->Feed("\x1b[1;2R\x1b[3");
  EXPECT_EQ(Drain(), "");
  filter_->PurgeInput();
  // Past the hold time, any held bytes that survived the purge would show up in the next drain.
  now_ms_ += CursorReportFilter::kHoldMs;
  EXPECT_EQ(Drain(), "");
  EXPECT_TRUE(Reports().empty());
  // Had the parser still been inside the "\x1b[3" sequence, this key would bring those bytes out
  // with it.
  caller_->Feed("x");
  EXPECT_EQ(Drain(), "x");
}

TEST_F(CursorFilterTest, KeepsTheOldestAnswersUpToTheLimit) {
  std::string flood;
  // The column numbers the answers, so the first and last reports show which were kept. The five
  // over the limit are dropped but still taken out of the stream, leaving only "k" to read.
  for (size_t i = 1; i <= CursorReportFilter::kMaxReports + 5; ++i) {
    flood += "\x1b[1;" + std::to_string(i) + "R";
  }
  caller_->Feed(flood + "k");
  EXPECT_EQ(Drain(), "k");
  std::vector<Report> reports = Reports();
  ASSERT_EQ(reports.size(), CursorReportFilter::kMaxReports);
  EXPECT_EQ(reports.front(), Report(1, 1));
  EXPECT_EQ(reports.back(), Report(1, static_cast<int>(CursorReportFilter::kMaxReports)));
}

TEST_F(CursorFilterTest, PassesTheCarrierNoticeUp) {
  caller_->DropCarrier();
  EXPECT_EQ(filter_->CharsWaiting(), 0);
  EXPECT_TRUE(filter_->TakeCarrierNotice());
}

TEST(CursorFilterFactory, FilterSitsOnTheLineItIsGiven) {
  auto fake = std::make_unique<testing::FakeLine>();
  testing::FakeLine* caller = fake.get();
  std::unique_ptr<Line> line = MakeCursorReportFilter(std::move(fake));
  caller->Feed("\x1b[7;9RQ");
  // One ReadByte must swallow the whole answer and return the key behind it, with no CharsWaiting
  // call first.
  EXPECT_EQ(line->ReadByte(), 'Q');
  std::vector<CursorReport> reports = line->TakeCursorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].row, 7);
  EXPECT_EQ(reports[0].column, 9);
}

}  // namespace
}  // namespace gatepass::line
