// The origins the GTK backend reports for its pages and schemes.
#include "framework/gtk/page_origins.h"

#include <gtest/gtest.h>

namespace tobri::fw::gtk {
namespace {

TEST(GtkPageOrigins, PagesAreOnTheAppSchemeAndEachSchemeAnOriginOfItsOwn) {
  const PageOrigins origins = gtk_page_origins({"qx-0", "qx-15"});
  EXPECT_EQ(origins.app, "tobri://localhost");
  EXPECT_EQ(origins.schemes, (std::vector<std::string>{"qx-0://localhost", "qx-15://localhost"}));
  EXPECT_TRUE(gtk_page_origins({}).schemes.empty());
}

}  // namespace
}  // namespace tobri::fw::gtk
