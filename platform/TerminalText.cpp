/*
 * Rewrites control characters as visible backslash escapes for terminal output; the two public
 * functions only choose options for one shared routine.
 */
#include "platform/TerminalText.h"

namespace {
bool IsControl(char16_t AChar)
{
    // Includes C1, where 0x9B alone can start a terminal sequence.
    return AChar < 0x20 || (AChar >= 0x7F && AChar <= 0x9F);
}

QString Escape(const QString &AText, bool ABackslash, bool AKeepLineBreaks)
{
    bool special = false;
    for (const QChar c : AText)
        special |= IsControl(c.unicode()) || (ABackslash && c == QLatin1Char('\\'));
    if (!special)
        return AText;
    QString out;
    out.reserve(AText.size() + 8);
    // Named escapes are tested before IsControl, which matches them too: tab gives \t, ESC gives
    // \x1b.
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        if (u == u'\\' && ABackslash)
            out += QLatin1String("\\\\");
        else if (u == u'\n' && AKeepLineBreaks)
            out += c;
        else if (u == u'\t')
            out += QLatin1String("\\t");
        else if (u == u'\r')
            out += QLatin1String("\\r");
        else if (u == u'\n')
            out += QLatin1String("\\n");
        else if (IsControl(u))
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
} // namespace

QString EscapeForTerminal(const QString &AText)
{
    // Doubled backslashes keep a literal \n distinct from an escaped line feed.
    return Escape(AText, true, false);
}

QString EscapeMessage(const QString &AText, bool AKeepLineBreaks)
{
    // Backslashes stay single, so that distinction is lost here.
    return Escape(AText, false, AKeepLineBreaks);
}
