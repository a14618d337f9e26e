#pragma once
// Runs a built program in a child process with no display, its standard
// output (and standard error, when a path is given) written to files.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace app_test {

struct ProgramEnv {
  std::vector<std::string> dropPrefixes;  // variables removed besides the display ones
  std::vector<std::string> add;           // "NAME=value" entries added
};

// The exit code, 128 + the signal when killed, or -1 when it could not start.
inline int runProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& outPath,
                      const std::string& errPath = {}, const ProgramEnv& extra = {}) {
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    bool drop = s.rfind("DISPLAY=", 0) == 0 || s.rfind("WAYLAND_DISPLAY=", 0) == 0;
    for (const std::string& p : extra.dropPrefixes) drop = drop || s.rfind(p, 0) == 0;
    // An added entry replaces the inherited one of the same name.
    for (const std::string& a : extra.add) drop = drop || s.substr(0, s.find('=') + 1) == a.substr(0, a.find('=') + 1);
    if (!drop) env.push_back(s);
  }
  env.insert(env.end(), extra.add.begin(), extra.add.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!errPath.empty())
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace app_test
