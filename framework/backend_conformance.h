// The behaviour every backend owes the framework, as one value-parameterised
// test suite. A backend's test file instantiates it once:
//   INSTANTIATE_TEST_SUITE_P(Gtk, BackendConformance,
//                            ::testing::Values(BackendFactory{"gtk", make_gtk_under_test}),
//                            BackendFactoryName);
// and compiles framework/backend_conformance.cpp into the same test program.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/backend.h"

namespace tobri::fw::testing {

// A fresh backend and a way to see what reached a window's page.
struct BackendUnderTest {
  std::unique_ptr<Backend> backend;
  // The events the window's page has received so far, oldest first, each
  // {"event": name, "payload": value, "handlers": [numbers]}.
  std::function<std::vector<Json>(const std::string& label)> page_events;
};

struct BackendFactory {
  std::string name;
  std::function<BackendUnderTest()> make;
};

std::string BackendFactoryName(const ::testing::TestParamInfo<BackendFactory>& info);
void PrintTo(const BackendFactory& factory, std::ostream* out);

class BackendConformance : public ::testing::TestWithParam<BackendFactory> {};

}  // namespace tobri::fw::testing
