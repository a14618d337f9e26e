// Encoding speed of one report holding a session of 1,000 events, encoded
// again and again for a second. --quick encodes it once, only to show that
// it completes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analytics/TallyAnalytics.h"
#include "analytics/TallySession.h"
#include "platform/files/files.h"

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  // A directory named by the process id keeps parallel runs from sharing stored data. It is
  // removed before the results are printed.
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
  // Runs at least once even with --quick, because reports starts at 0. The average below therefore
  // never divides by zero reports.
  while (seconds < (quick ? 0.0 : 1.0) || reports == 0) {
    bytes += TallySession::dataForSessions(items, false, false, false, false).size();
    ++reports;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::filesystem::remove_all(dir);
  if (bytes == 0) {
    std::fprintf(stderr, "bench_report: the report is empty\n");
    return 1;
  }
  // Average encoded size of one report, in bytes.
  std::printf("report_bytes: %zu\n", bytes / reports);
  // Throughput in millions of bytes per second. Under --quick, seconds is the time of the single
  // encoding.
  std::printf("report_encode_mb_s: %.1f\n", bytes / seconds / 1e6);
  return 0;
}
