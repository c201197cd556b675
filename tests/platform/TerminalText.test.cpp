#include "platform/TerminalText.h"
#include <gtest/gtest.h>

// A message keeps its backslashes and, in a box, its line breaks; every other control character
// is escaped, and escaping again changes nothing.
TEST(TerminalText, MessageEscapes)
{
    const struct {
        const char16_t *Text;
        bool KeepLineBreaks;
        const char16_t *Shown;
    } cases[] = {
        {u"/home/u/History", false, u"/home/u/History"},
        {u"/tmp/\x1b]0;owned\x07/x", false, u"/tmp/\\x1b]0;owned\\x07/x"},
        {u"C:\\Users\\a", false, u"C:\\Users\\a"},
        {u"a\tb\rc\nd", false, u"a\\tb\\rc\\nd"},
        {u"a\tb\rc\nd", true, u"a\\tb\\rc\nd"},
        {u"del\x7f c1\x9b nbsp\xa0", false, u"del\\x7f c1\\x9b nbsp\xa0"},
        {u"caf\xe9 \x416", false, u"caf\xe9 \x416"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.Text);
        const QString shown = EscapeMessage(text, c.KeepLineBreaks);
        EXPECT_EQ(shown, QString::fromUtf16(c.Shown)) << shown.toStdString();
        EXPECT_EQ(EscapeMessage(shown, c.KeepLineBreaks), shown) << shown.toStdString();
    }
    // NUL inside a text is escaped too, not an end.
    EXPECT_EQ(EscapeMessage(QString::fromUtf16(u"a\0b", 3)), QStringLiteral("a\\x00b"));
}

// The listing's form escapes the backslash as well, so that the text reads back.
TEST(TerminalText, ListingFormEscapesTheBackslash)
{
    EXPECT_EQ(EscapeForTerminal(QStringLiteral("a\\b\x1b[2J\n")), QStringLiteral("a\\\\b\\x1b[2J\\n"));
}
