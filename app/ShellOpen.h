#pragma once
#include <QString>
#include <functional>

// Opens an address with the system's default handler (the shell's "open"); the result is not
// looked at. Tests replace the handler.
void ShellOpen(const QString &AURL);
using TShellOpenHook = std::function<void(const QString &AURL)>;
void SetShellOpenHook(const TShellOpenHook &AHook);
