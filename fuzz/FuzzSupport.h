#pragma once
// What every fuzz target shares: a Qt application object, a private folder for inputs that the
// code under test can only read from a file, and a way to say "this must never happen".
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// Once per process, from LLVMFuzzerInitialize: the application object, UTC, Qt's own chatter off.
void FuzzInit(int *argc, char ***argv);
// A folder of this process (in memory when /dev/shm is there), removed at exit.
QString FuzzDir();
// Writes the input to AName inside FuzzDir(), replacing what was there, and returns the path.
QString FuzzWriteFile(const QString &AName, const uint8_t *AData, size_t ASize);
// Stops the run with a message: a broken promise of the code under test that no sanitizer sees.
[[noreturn]] void FuzzFail(const char *AWhat);
#define FUZZ_CHECK(cond) ((cond) ? (void)0 : FuzzFail("check failed: " #cond))
