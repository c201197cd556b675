#include "support/TextSearch.h"
#include <QRandomGenerator>
#include <gtest/gtest.h>

TEST(TextSearch, Examples)
{
    const TCaseInsensitiveFinder news(QStringLiteral("NeWs"));
    EXPECT_TRUE(news.FoundIn(u"https://news.ycombinator.com/"));
    EXPECT_TRUE(news.FoundIn(u"NEWS"));
    EXPECT_FALSE(news.FoundIn(u"New"));
    EXPECT_FALSE(news.FoundIn(u""));
    EXPECT_FALSE(TCaseInsensitiveFinder(QString()).FoundIn(u"anything"));
    // The Kelvin sign folds to "k", the long s to "s", final sigma like sigma.
    EXPECT_TRUE(TCaseInsensitiveFinder(QStringLiteral("kiss")).FoundIn(u"\u212AI\u017FS"));
    EXPECT_TRUE(TCaseInsensitiveFinder(QStringLiteral("\u03A3\u03A3")).FoundIn(u"x\u03C3\u03C2"));
    // Found at the very end of a field longer than one block, and in the last short stretch.
    EXPECT_TRUE(TCaseInsensitiveFinder(QStringLiteral("END")).FoundIn(u"abcdefghijklmnopqrstuvwxyz-end"));
    EXPECT_TRUE(TCaseInsensitiveFinder(QStringLiteral("z")).FoundIn(u"abcdefghijklmnopqrstuvwxyZ"));
}

// Qt's own case-insensitive contains() is the reference: the same answer for random texts made
// of letters with unusual case forms, surrogate pairs and plain ASCII, at every length around
// the scan's block size.
TEST(TextSearch, AgreesWithQtContains)
{
    const char16_t alphabet[] = {u'a', u'A', u'b', u'B', u'k', u'K', 0x212A, u's', u'S', 0x017F, u'i', u'I',
                                 0x0130, 0x0131, 0x00DF, 0x1E9E, 0x03A3, 0x03C3, 0x03C2, u'-', u'/', u'1',
                                 0xD801, 0xDC00, 0xDC28, 0xD83D, 0xDE00, 0x00E9, 0x00C9};
    QRandomGenerator gen(7);
    auto randomText = [&](int ALength) {
        QString s;
        for (int i = 0; i < ALength; ++i)
            s += QChar(alphabet[gen.bounded(int(std::size(alphabet)))]);
        return s;
    };
    int found = 0;
    for (int round = 0; round < 2000; ++round) {
        const QString needle = randomText(1 + gen.bounded(4));
        const TCaseInsensitiveFinder finder(needle);
        for (int k = 0; k < 50; ++k) {
            const QString field = randomText(gen.bounded(40));
            const bool expected = field.contains(needle, Qt::CaseInsensitive);
            ASSERT_EQ(finder.FoundIn(field), expected) << needle.toStdString() << " in " << field.toStdString();
            // A record's text holds what UTF-8 can: no lone surrogate.
            if (field.isValidUtf16()) {
                ASSERT_EQ(finder.FoundIn(TCompactText(field)), expected) << needle.toStdString() << " in " << field.toStdString();
            }
            found += expected;
        }
    }
    EXPECT_GT(found, 1000); // the cases are not all misses
}

// A record's ASCII text is searched as bytes: the same answers, also for texts whose letters
// fold like ASCII ones (the Kelvin sign, the long s) and for fields around the byte scan's block.
TEST(TextSearch, AsciiTextsAgreeWithQtContains)
{
    const char16_t needles[] = {u'a', u'K', 0x212A, u's', 0x017F, u'i', 0x0130, 0x0131, u'-', u'1', 0x00E9};
    const char ascii[] = "aAbBkKsSiI-/1";
    QRandomGenerator gen(11);
    int found = 0;
    for (int round = 0; round < 2000; ++round) {
        QString needle;
        for (int i = 0, n = 1 + gen.bounded(3); i < n; ++i)
            needle += QChar(needles[gen.bounded(int(std::size(needles)))]);
        const TCaseInsensitiveFinder finder(needle);
        for (int k = 0; k < 20; ++k) {
            QString field;
            for (int i = 0, n = gen.bounded(40); i < n; ++i)
                field += QLatin1Char(ascii[gen.bounded(int(sizeof ascii) - 1)]);
            const bool expected = field.contains(needle, Qt::CaseInsensitive);
            ASSERT_EQ(finder.FoundIn(TCompactText(field)), expected) << needle.toStdString() << " in " << field.toStdString();
            found += expected;
        }
    }
    EXPECT_GT(found, 1000);
}
