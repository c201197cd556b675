#pragma once
// A systemctl of the tests' own, put first on PATH: it writes each command line it is given to a
// log, answers "show" from the variables STANDIN_STATE, STANDIN_LAST and STANDIN_NEXT, and with
// STANDIN_NO_MANAGER set fails as systemctl does without a user manager to talk to.
#include "tests/TestSupport.h"
#include <QFile>
#include <QTemporaryDir>

class TSystemctlStandIn {
public:
    TSystemctlStandIn()
    {
        fixtures::WriteFile(FBin.filePath("systemctl"), R"(#!/bin/sh
printf '%s\n' "$*" >> "$STANDIN_LOG"
if [ -n "$STANDIN_NO_MANAGER" ]; then
  echo "Failed to connect to bus: No medium found" >&2
  exit 1
fi
case " $* " in
  *" show "*) printf 'LoadState=loaded\nUnitFileState=%s\nLastTriggerUSec=%s\nNextElapseUSecRealtime=%s\n' \
                "$STANDIN_STATE" "$STANDIN_LAST" "$STANDIN_NEXT" ;;
esac
exit 0
)");
        QFile::setPermissions(FBin.filePath("systemctl"), QFile::ReadOwner | QFile::ExeOwner);
    }
    // The folder that holds it (for PATH), and one that holds nothing (PATH without systemctl).
    QString Folder() const { return FBin.path(); }
    QString EmptyFolder() const { return FEmpty.path(); }
    QString Log() const { return FBin.filePath("calls.log"); }
    // The command lines it was given since the last ClearLog.
    QStringList Calls() const
    {
        return QFileInfo::exists(Log()) ? QString::fromUtf8(fixtures::ReadFile(Log())).split('\n', Qt::SkipEmptyParts)
                                        : QStringList();
    }
    void ClearLog() const { QFile::remove(Log()); }

    // What it is asked for a timer's state.
    static QString ShowCall()
    {
        return QStringLiteral("--user --no-pager --timestamp=utc show nevaro-scan.timer "
                              "--property=LoadState,UnitFileState,LastTriggerUSec,NextElapseUSecRealtime");
    }

private:
    QTemporaryDir FBin, FEmpty;
};
