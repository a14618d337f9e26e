// Writes every generated resource of the application bundle into one folder.
#include <cstdio>
#include <exception>

#include "bundle/gen/generator.h"

namespace bundle_gen {
// A function-local static, built on its first call, so the step list exists whenever it is first
// reached, even from another file's static initialisation.
std::vector<std::pair<std::string, Step>>& Registry::steps() {
  static std::vector<std::pair<std::string, Step>> s;
  return s;
}
}  // namespace bundle_gen

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RESOURCE_DIR\n", argv[0]);
    return 2;
  }
  // The resource folder is created before any step runs, so each step can write straight into
  // ctx.resources.
  bundle_gen::Context ctx{argv[1]};
  std::filesystem::create_directories(ctx.resources);
  // Steps run in list order, and the first one that throws ends the run with status 1, so later
  // steps are skipped.
  for (auto& [name, step] : bundle_gen::Registry::steps()) {
    try {
      step(ctx);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bundle step %s failed: %s\n", name.c_str(), e.what());
      return 1;
    }
  }
  return 0;
}
