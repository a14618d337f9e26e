#pragma once
// The game the program plays by itself (`--demo`, and `make run` without a
// display): strikes in a row from the title on a built-in script, its frames
// and its sound written to one run folder, the bowler's score printed at the end.

#include <cstdio>
#include <string>

#include "platform/input/app_main.h"

namespace demo {

// The built-in script.
std::string script();

// Fills in the script and where the run's files go: the run folder is
// --frames-dir when given, else a new folder under "demo-runs"; it holds
// frames/, sound.wav and the run's own data folder (the player's is never
// touched). False with `error` when the folder is not empty or cannot be made.
bool prepare(platform::input::RunOptions& options, std::string* error);

// After the run: the bowler's final score and where the files are.
void report(const platform::input::RunOptions& options, std::FILE* out);

}  // namespace demo
