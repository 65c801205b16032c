#pragma once

namespace scrivlane::shell {

// Builds the application on the platform, runs it until its main window is destroyed and answers the
// process's exit code. Start-up failures end the process with code 101.
int run();

}  // namespace scrivlane::shell
