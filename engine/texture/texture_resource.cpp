#include "engine/texture/TextureGL.h"
#include "platform/foundation/bundle.h"

TextureGL* LoadTextureResource(const platform::Bundle* bundle, const std::string& name, const std::string& type,
                               int mipmaps) {
  const platform::Bundle& b = bundle ? *bundle : platform::Bundle::main();
  auto path = b.pathForResource(name, type);
  return LoadTextureFromPath(path ? std::optional<std::string>(path->string()) : std::nullopt, mipmaps);
}
