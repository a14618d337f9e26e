/*
 * Resolves named bundle resources to file paths and either loads each one as a texture or starts
 * decoding the pictures ahead of time.
 */
#include "engine/texture/TextureGL.h"
#include "platform/foundation/bundle.h"
#include "platform/image/image.h"

TextureGL* LoadTextureResource(const platform::Bundle* bundle, const std::string& name, const std::string& type,
                               int mipmaps) {
  // A null bundle means the main bundle.
  const platform::Bundle& b = bundle ? *bundle : platform::Bundle::main();
  auto path = b.pathForResource(name, type);
  // A resource that is not found reaches the loader as an empty optional and yields null.
  return LoadTextureFromPath(path ? std::optional<std::string>(path->string()) : std::nullopt, mipmaps);
}

// Looks only in the main bundle and skips resources it cannot find.
void PrefetchTextureResources(const std::vector<std::pair<std::string, std::string>>& resources) {
  std::vector<std::filesystem::path> paths;
  for (const auto& [name, type] : resources) {
    if (type == "pvr") continue;  // read raw, not decoded
    if (auto path = platform::Bundle::main().pathForResource(name, type)) paths.push_back(*path);
  }
  // The options LoadTextureFromPath decodes with.
  platform::image::prefetch(paths, {.premultiply = true});
}
