#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>

// What the operating system reports about this machine and the user the process runs as.
// Every query answers empty, 0 or false when the system cannot say.

// The host name as the system has it (possibly with its domain).
QString HostName();

// The effective user of the process.
uint32_t EffectiveUserId();
// The account name of a user number, from the user database.
QString UserNameOfId(uint32_t AUid);
// The user number of an account name; false when there is no such local account.
bool UserIdOfName(const QString &AName, uint32_t &AUid);
// The names of the groups of the process, and of those the user database gives its user.
QStringList CurrentGroupNames();

// The kernel's release ("6.1.0-18-amd64") and machine ("x86_64") texts.
QString KernelRelease();
QString KernelMachine();

// The path of the running executable; empty when the system cannot say.
QString ExecutablePath();

// The machine's physical memory in bytes; 0 when the system cannot say.
int64_t PhysicalMemoryBytes();
