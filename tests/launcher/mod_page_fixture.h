// The fixture the mod page tests share: a scratch folder, the fake service
// table and a "gba" model that holds it, the theme and fresh page state.
#pragma once

#include <memory>

#include "launcher/extras/mod_listing.h"
#include "launcher/shell/theme.h"
#include "launcher_model_support.h"
#include "mod_fake_service.h"

namespace modfake {

class ModServiceTest : public launcher_test::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    table_ = make_table(true);
    d_ = launcher_test::gba_descriptor();
    model_ = launcher_test::make_model(&d_);
    model_->mod_provider = &table_;
    theme_ = launcher_theme_for_code("gba");
    mod_page_state() = ModPageState{};
  }
  TovrekLauncherCModProvider table_{};
  LauncherHostDescriptor d_{};
  std::unique_ptr<LauncherModel> model_;
  LauncherTheme theme_{};
};

}  // namespace modfake
