// With VELMORANT_NO_JT set, even to "0", no dispatch reaches a detector.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "selfheal/discovery.h"
#include "tests/support/scoped_switch.h"

namespace {

// Runs the function finder over a fixture program with detection switched off and checks that no
// table leaves a trace. Both switches are set during static initialisation, before a test can run
// code that reads them.
const bool kSwitchSet =
    (platform::set_switch("VELMORANT_NO_JT", "0"), platform::set_switch("VELMORANT_JT_REPORT", "1"), true);

TEST(NoJumpTables, SwitchTurnsDetectionOff) {
  ASSERT_TRUE(kSwitchSet);
  EXPECT_FALSE(selfheal::jump_tables_enabled());
  std::ifstream in(std::string(VELMORANT_TESTPROGS_DIR) + "/selfheal_arm.gba", std::ios::binary);
  const std::vector<uint8_t> image(std::istreambuf_iterator<char>(in), {});
  selfheal::FinderContext ctx(image.data(), image.size(), 0x08000000u);
  ctx.add_seed({0x08000000u, 0, "", 0, 0, 0});
  ::testing::internal::CaptureStderr();
  selfheal::find_functions(ctx, 256);
  // The report switch is on, so a detector that ran on a table would have a way to show itself
  // here.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(ctx.excluded_regions.empty());
  for (const auto& f : ctx.functions) EXPECT_EQ(f.name.rfind("autojt_", 0), std::string::npos) << f.name;
}

}  // namespace
