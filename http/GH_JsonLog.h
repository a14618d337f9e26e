#pragma once
// The JSON library and the HTTP client log behind the engagement SDK's log
// level (0 silent, 1 short lines, 3 detailed). The SDK installs its level
// source when it starts; until then nothing is logged.

#include <functional>
#include <string>

namespace gh_log {

void setLogLevelSource(std::function<int()> source);
int logLevel();
// Where the lines go; standard error when no sink is set.
void setLogSink(std::function<void(const std::string&)> sink);
void log(const std::string& line);

}  // namespace gh_log
