#pragma once
#include <cstdio>

// True when the stream is a terminal, so that progress lines make sense there.
bool IsTerminal(FILE *AStream);
