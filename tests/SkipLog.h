#pragma once
// The skip lines written while one of these lives: every nevaro category's debug lines, as
// "LAYER: TEXT" ("platform: /tmp/x/up: folder already searched ..."), the way -v prints them.
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <cstring>

class ScopedSkipLog {
public:
    ScopedSkipLog()
    {
        Lines().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("nevaro.*.debug=true"));
        FPrevious = qInstallMessageHandler(&Collect);
    }
    ~ScopedSkipLog()
    {
        qInstallMessageHandler(FPrevious);
        QLoggingCategory::setFilterRules(QString());
    }
    ScopedSkipLog(const ScopedSkipLog &) = delete;
    ScopedSkipLog &operator=(const ScopedSkipLog &) = delete;

    static QStringList &Lines()
    {
        static QStringList lines;
        return lines;
    }

private:
    static void Collect(QtMsgType, const QMessageLogContext &AContext, const QString &AText)
    {
        const char *category = AContext.category ? AContext.category : "";
        if (std::strncmp(category, "nevaro.", 7) == 0)
            Lines().append(QString::fromLatin1(category + 7) + QStringLiteral(": ") + AText);
    }
    QtMessageHandler FPrevious = nullptr;
};
