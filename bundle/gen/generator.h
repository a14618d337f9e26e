#pragma once
// The bundle generator: each source file registers the resources it writes.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bundle_gen {

struct Context {
  std::filesystem::path resources;  // the bundle's resource folder, written into
};

using Step = std::function<void(const Context&)>;

struct Registry {
  static std::vector<std::pair<std::string, Step>>& steps();
};

struct Register {
  Register(std::string name, Step step) { Registry::steps().emplace_back(std::move(name), std::move(step)); }
};

}  // namespace bundle_gen

// BUNDLE_STEP(lane_textures) { write files under ctx.resources }
#define BUNDLE_STEP(name)                                                              \
  static void bundle_step_##name(const bundle_gen::Context& ctx);                      \
  static bundle_gen::Register bundle_register_##name(#name, &bundle_step_##name);      \
  static void bundle_step_##name([[maybe_unused]] const bundle_gen::Context& ctx)
