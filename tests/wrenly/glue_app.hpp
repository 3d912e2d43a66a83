#pragma once
// An application instance of the dictation app that is not running (its
// effects take requests; nothing is delivered), with the glue over a fresh
// stand-in session whose accessibility is granted. Requests go to a closed
// port on this machine, never out.
#include <gtest/gtest.h>

#include "standin/accessibility.hpp"
#include "standin/session_events.hpp"
#include "vorlin/app/loop.hpp"
#include "wrenly/glue/wrenly_glue.h"
#include "wrenly/main/app.hpp"

namespace wrenly::test {

class GlueAppTest : public ::testing::Test {
 protected:
  using UiApp = vorlin::runtime::ui_app::UiAppWithFeatures<main::Model, main::Msg>;

  void SetUp() override {
    vorlin::standin::session_events::resetRecords();
    vorlin::standin::accessibility::reset();
    vorlin::standin::accessibility::setTrusted(true);
    UiApp::Options options;
    options.update = &main::update;
    app = UiApp::create(options);
    ASSERT_NE(app, nullptr);
    app->model.serviceBase.set("https://127.0.0.1:9");
  }
  void TearDown() override {
    (void)wrenly_shutdown();
    platform::backend::sinkPost.store(nullptr);
    app->effects.deinit();
    UiApp::destroy(app);
    vorlin::standin::accessibility::reset();
  }

  UiApp* app = nullptr;
};

}  // namespace wrenly::test
