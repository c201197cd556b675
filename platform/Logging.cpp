#include "platform/Logging.h"
#include "platform/NativeNames.h"
#include "platform/TerminalText.h"
#include <cstdio>

Q_LOGGING_CATEGORY(lcPlatform, "nevaro.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStorage, "nevaro.storage", QtInfoMsg)
Q_LOGGING_CATEGORY(lcReaders, "nevaro.readers", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCli, "nevaro.cli", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "nevaro.app", QtInfoMsg)

namespace {

QtMessageHandler PreviousHandler = nullptr;

void WriteLine(QtMsgType AType, const QMessageLogContext &AContext, const QString &AText)
{
    const char *category = AContext.category ? AContext.category : "";
    if (qstrncmp(category, "nevaro.", 7) != 0) {
        if (PreviousHandler)
            PreviousHandler(AType, AContext, AText);
        return;
    }
    // One write per line, so that lines of several threads never interleave; a line is one line,
    // and nothing in it reaches the terminal as a control sequence.
    const QByteArray line = QByteArray(category + 7) + ": " + EscapeMessage(AText).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void logging::Skipped(TCategory ACategory, const QString &APath, const QString &AReason)
{
    if (ACategory().isDebugEnabled())
        QMessageLogger(nullptr, 0, nullptr, ACategory().categoryName()).debug().noquote()
            << EscapeMessage(DisplayPath(APath) + QStringLiteral(": ") + DisplayText(AReason));
}

void logging::EnableVerbose()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nevaro.*.debug=true"));
    PreviousHandler = qInstallMessageHandler(WriteLine);
}
