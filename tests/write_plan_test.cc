#include "write_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace chordsiphonator {
namespace {

struct ProcessorsCase {
  unsigned processors;
  unsigned writers;
};

// One processor is the scan's; the rest write, up to the cap.
TEST(WritePlanTest, AsksForOneWriterFewerThanTheProcessorsAndAtMostEight) {
  const ProcessorsCase cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {8, 7}, {9, 8}, {10, 8}, {64, 8}};
  for (const ProcessorsCase& c : cases) {
    EXPECT_EQ(WritePlan::writersFor(c.processors), c.writers) << c.processors << " processors";
  }
}

struct PlanCase {
  const char* what;
  WriteConditions conditions;
  WritePlan plan;
};

constexpr auto kStay = AppendedBytes::kStayValid;
constexpr auto kGo = AppendedBytes::kOnlyDuringCall;
constexpr auto kChunks = Batching::kChunks;
constexpr auto kAtOnce = Batching::kAtOnce;

WriteConditions conditions(AppendedBytes appended, unsigned asked, bool temporaryNames,
                           std::optional<unsigned> made) {
  return {.appended = appended,
          .writersAsked = asked,
          .temporaryNames = temporaryNames,
          .threadsMade = made};
}

std::vector<PlanCase> planCases() {
  return {
      // Before the pool has made its threads: what it is to make.
      {"mapped_3_asked", conditions(kStay, 3, false, {}), {3, kChunks}},
      {"mapped_1_asked", conditions(kStay, 1, false, {}), {1, kChunks}},
      {"mapped_8_asked", conditions(kStay, 8, false, {}), {8, kChunks}},
      {"mapped_none_asked", conditions(kStay, 0, false, {}), {0, kAtOnce}},
      {"read_3_asked", conditions(kGo, 3, false, {}), {0, kAtOnce}},
      {"read_none_asked", conditions(kGo, 0, false, {}), {0, kAtOnce}},
      // Once it has: those made, and chunks still where the system made fewer, or none.
      {"mapped_3_made", conditions(kStay, 3, false, 3u), {3, kChunks}},
      {"mapped_2_of_3_made", conditions(kStay, 3, false, 2u), {2, kChunks}},
      {"mapped_none_of_3_made", conditions(kStay, 3, false, 0u), {0, kChunks}},
      {"mapped_none_asked_none_made", conditions(kStay, 0, false, 0u), {0, kAtOnce}},
      {"read_3_asked_none_made", conditions(kGo, 3, false, 0u), {0, kAtOnce}},
      // Tracks under temporary names: the caller's thread alone, at once.
      {"temporary_mapped_3_made", conditions(kStay, 3, true, 3u), {0, kAtOnce}},
      {"temporary_mapped_none_of_3_made", conditions(kStay, 3, true, 0u), {0, kAtOnce}},
      {"temporary_mapped_none_asked", conditions(kStay, 0, true, 0u), {0, kAtOnce}},
      {"temporary_read_3_asked", conditions(kGo, 3, true, 0u), {0, kAtOnce}},
      {"temporary_before_any_made", conditions(kStay, 3, true, {}), {0, kAtOnce}},
  };
}

class WritePlanChoiceTest : public ::testing::TestWithParam<PlanCase> {};

// Threads only where appended bytes stay where they lie and names are given when tracks are
// whole; chunks wherever threads were asked for, even where the system made none.
TEST_P(WritePlanChoiceTest, ChoosesTheWritersAndTheBatching) {
  const PlanCase& c = GetParam();
  const WritePlan plan = WritePlan::choose(c.conditions);
  EXPECT_EQ(plan.writers, c.plan.writers);
  EXPECT_EQ(plan.batching, c.plan.batching);
}

INSTANTIATE_TEST_SUITE_P(Conditions, WritePlanChoiceTest, ::testing::ValuesIn(planCases()),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace chordsiphonator
