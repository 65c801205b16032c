/*
 * Hands control to the shell's run and returns its exit code.
 */
#include "shell/start_up.h"

int main() { return scrivlane::shell::run(); }
