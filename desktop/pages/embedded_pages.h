// The pages compiled into the program: the five page shells and their
// scripts and style sheets, as the web build made them. The definition is
// generated at build time from the web build's output.
#pragma once

#include "desktop/pages/page_table.h"

namespace tobri::desktop::pages {

const PageTable& embedded_pages();

}  // namespace tobri::desktop::pages
