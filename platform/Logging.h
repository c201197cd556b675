#pragma once
// One logging category per layer. Their debug lines say why a file, a record or a profile was
// skipped; they are off unless the user asks for them (nevaro-cli --verbose).
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform) // nevaro.platform: files, locks, processes
Q_DECLARE_LOGGING_CATEGORY(lcStorage)  // nevaro.storage: compound files and history files
Q_DECLARE_LOGGING_CATEGORY(lcReaders)  // nevaro.readers: browsers' files and records
Q_DECLARE_LOGGING_CATEGORY(lcCli)      // nevaro.cli
Q_DECLARE_LOGGING_CATEGORY(lcApp)      // nevaro.app: the desktop program

namespace logging {

// "PATH: REASON" on ACategory's debug channel, control characters escaped (EscapeMessage).
using TCategory = const QLoggingCategory &(*)();
void Skipped(TCategory ACategory, const QString &APath, const QString &AReason);

// Every category's debug lines on, each written to standard error as "LAYER: TEXT"
// ("readers: /home/u/History: not an SQLite database").
void EnableVerbose();

} // namespace logging
