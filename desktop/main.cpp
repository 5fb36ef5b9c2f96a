// Process entry.
#include <string>
#include <vector>

#include "desktop/app.h"

int main(int argc, char** argv) {
  return tobri::desktop::run_app(std::vector<std::string>(argv, argv + argc));
}
