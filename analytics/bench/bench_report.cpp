// Encoding speed of one report holding a session of 1,000 events.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "analytics/TallyAnalytics.h"
#include "analytics/TallySession.h"
#include "platform/files/files.h"

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("bench-report-" + std::to_string(::getpid()));
  platform::files::setDataDir(dir);
  auto session = TallySession::createActiveTallySession("QK4TZ8WNRP2HVD7XCM3B");
  for (int i = 0; i < 1000; ++i)
    session->recordEventWithParametersTimed(i % 2 ? "PLAY_CLASSIC" : "PLAY_STRIKES_IN_A_ROW",
                                            platform::Dictionary{{"frame", platform::Value(i % 10)},
                                                                 {"mode", platform::Value("classic")}},
                                            true);
  session->endTimedEvents();
  const std::vector<TallySessionItem> items{session};

  size_t bytes = 0;
  int reports = 0;
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  while (seconds < 1.0) {
    bytes += TallySession::dataForSessions(items, false, false, false, false).size();
    ++reports;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::printf("report_bytes: %zu\n", bytes / reports);
  std::printf("report_encode_mb_s: %.1f\n", bytes / seconds / 1e6);
  std::filesystem::remove_all(dir);
  return 0;
}
