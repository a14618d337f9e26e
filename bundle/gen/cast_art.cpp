// Every bitmap member of the cast gets its picture; the names come from the
// game's cast table, and a picture the cast does not know is an error too.
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bundle/gen/art.h"
#include "bundle/gen/generator.h"
#include "bundle/gen/lists.h"
#include "game/cast_table.h"

BUNDLE_STEP(cast_art) {
  art::Writer out(ctx.resources);
  const std::vector<std::function<void(art::Writer&)>> painters = {
      art::paintMenus, art::paintLane, art::paintPlayers, art::paintSheet, art::paintMovies, art::paintSideLanes};
  // The painters draw separate pictures, so they run side by side.
  std::vector<std::thread> threads;
  std::vector<std::string> errors(painters.size());
  for (size_t i = 0; i < painters.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        painters[i](out);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& e : errors)
    if (!e.empty()) throw std::runtime_error(e);

  std::set<std::string> written = out.written();
  std::string missing;
  for (const game::CastMemberDef& def : game::castTable()) {
    if (def.isText) continue;
    if (written.erase(def.bitmap.name) == 0) missing += " " + def.bitmap.name;
  }
  if (!missing.empty()) throw std::runtime_error("cast pictures not drawn:" + missing);
  if (!written.empty()) throw std::runtime_error("pictures outside the cast: " + *written.begin());

  // The lists place pictures by their drawn sizes, so they come after them.
  bundle_gen::writeLists(ctx.resources);
}
