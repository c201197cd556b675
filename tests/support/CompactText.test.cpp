#include "support/CompactText.h"
#include <QHash>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {
std::string Bytes(const TCompactText &AText)
{
    return std::string(AText.Utf8Data(), size_t(AText.Utf8Size()));
}
} // namespace

// Every character comes back as it was, in each form the text is asked for.
TEST(CompactText, KeepsEveryCharacter)
{
    const QString cases[] = {
        QString(),
        QStringLiteral("https://www.example.com/a?b=c"),
        QStringLiteral("Article 12 \u2013 a title"),
        QStringLiteral("\uFEFFstarts with a byte order mark"),
        QStringLiteral("\uFEFF\uFEFFtwo of them"),
        QString::fromUtf16(u"nul\0inside", 10),
        QStringLiteral("\U0001F600 and \u65E5\u672C\u8A9E"),
        QString(20000, QLatin1Char('x')) + QStringLiteral("\u00E9"), // longer than a shared chunk holds
    };
    std::u16string units;
    for (const QString &original : cases) {
        const TCompactText text(original);
        EXPECT_EQ(text.ToString(), original);
        EXPECT_EQ(Bytes(text), original.toUtf8().toStdString());
        EXPECT_EQ(text.IsAscii(), QtPrivate::isAscii(QStringView(original)));
        EXPECT_EQ(text.View(units), QStringView(original));
        EXPECT_TRUE(text == original);
        EXPECT_EQ(text.isEmpty(), original.isEmpty());
        EXPECT_EQ(TCompactText(text).ToString(), original);
    }
}

// Bytes said to be UTF-8 read as QString::fromUtf8 reads them.
TEST(CompactText, Utf8ReadsAsQtReadsIt)
{
    const char *const cases[] = {
        "plain", "caf\xC3\xA9", "cut \xC3", "surrogate \xED\xA0\x80", "overlong \xC0\xAF",
        "beyond \xF4\x90\x80\x80", "\xEF\xBB\xBF" "dropped mark", "\xEF\xBB\xBF\xEF\xBB\xBF" "one kept",
    };
    for (const char *bytes : cases) {
        const TCompactText text = TCompactText::FromUtf8(bytes, qsizetype(std::strlen(bytes)));
        EXPECT_EQ(text.ToString(), QString::fromUtf8(bytes)) << bytes;
        EXPECT_EQ(text, TCompactText(QString::fromUtf8(bytes))) << bytes;
    }
}

TEST(CompactText, LoneSurrogateBecomesTheReplacementCharacter)
{
    EXPECT_EQ(TCompactText(QString::fromUtf16(u"a\xD800" "b", 3)).ToString(), QStringLiteral("a\uFFFDb"));
}

TEST(CompactText, EqualTextsHashAlike)
{
    const TCompactText a(QStringLiteral("same \u00E9")), b = TCompactText::FromUtf8("same \xC3\xA9", 7);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, TCompactText("other"));
    EXPECT_TRUE(TCompactText() == QString());
}

// Texts outlive the thread that made them and are copied and dropped on many threads at once
// (the thread checker's case); a chunk whose texts are all gone is filled again.
TEST(CompactText, SharedAcrossThreads)
{
    std::vector<TCompactText> texts;
    std::thread([&] {
        for (int i = 0; i < 50000; ++i)
            texts.emplace_back(QStringLiteral("https://site%1.example/\u00E9").arg(i));
    }).join();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round) {
                std::vector<TCompactText> copies(texts.begin(), texts.end());
                for (size_t i = 0; i < copies.size(); i += 997)
                    EXPECT_EQ(copies[i].ToString(), QStringLiteral("https://site%1.example/\u00E9").arg(i));
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(texts.back().ToString(), QStringLiteral("https://site49999.example/\u00E9"));

    const char *first = nullptr;
    {
        const TCompactText made("filled again");
        first = made.Utf8Data();
    }
    EXPECT_EQ(TCompactText("filled again").Utf8Data(), first);
}
