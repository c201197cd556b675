#include "platform/Terminal.h"
#include <unistd.h>

bool IsTerminal(FILE *AStream)
{
    return isatty(fileno(AStream)) == 1;
}
