#pragma once
#include <functional>

// Runs AWork in a copy of this process and waits up to ATimeoutMs for it to end. True when the
// copy ended normally; a crash, a time-out (the copy is then killed) or a failure to start it
// gives false. AWork works on a copy of the memory: nothing it changes comes back.
bool RunIsolated(const std::function<void()> &AWork, int ATimeoutMs);
