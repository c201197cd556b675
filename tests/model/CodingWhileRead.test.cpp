// A list read newest first and coded while it is read: the stream is the one that coding the
// sorted list in one go gives, and what could not give it is refused.
#include "model/CodingWhileRead.h"
#include "model/HistoryText.h"
#include "tests/TestSupport.h"
#include "tests/ZCoding.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <zlib.h>

namespace {

// Newest first, a minute and a half apart; the titles need the code page (an en dash) unless
// they are ASCII.
THistory ReadOrder(int ACount, bool AAscii = false)
{
    THistory list;
    for (int i = 0; i < ACount; ++i) {
        TURLRecord r;
        r.Browser = bidFirefox;
        r.VisitCount = uint32_t(1 + i % 7);
        r.LastVisited = 45000.0 + double(ACount - i) / 1000.0;
        r.Title = QStringLiteral("Story %1 %2 a page title of an ordinary length").arg(i).arg(AAscii ? QStringLiteral("-") : QStringLiteral("\u2013"));
        r.URL = QStringLiteral("https://www.site%1.example.org/news/story-%2.html").arg(i % 977).arg(i);
        r._ID = QString::number(i);
        r.Profile = QStringLiteral("default");
        list.append(r);
    }
    return list;
}

THistory Reversed(THistory AList)
{
    std::reverse(AList.begin(), AList.end());
    return AList;
}

std::optional<QByteArray> CodedWhileRead(const THistory &AList, qsizetype APiece, QByteArray *AIndex = nullptr)
{
    TCodingWhileRead coding;
    for (qsizetype from = 0; from < AList.size(); from += APiece)
        coding.Add(AList.constData() + from, qMin(APiece, AList.size() - from));
    return coding.Finish(AIndex);
}

// zlib's own one-call decoder, for a check that does not go through ours.
QByteArray Uncompressed(const QByteArray &ACoded, qsizetype ASize)
{
    QByteArray out(ASize, Qt::Uninitialized);
    uLongf size = uLongf(ASize);
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(ACoded.constData()),
                         uLong(ACoded.size())),
              Z_OK);
    out.truncate(qsizetype(size));
    return out;
}

} // namespace

// One record, a few thousand, and some MiB of text in several blocks, handed on in pieces of
// the usual size and of odd ones; in the code page, and in UTF-8 (titles the code page lacks, from
// the start or after pieces of ASCII). The stream's index is the one the append would write too.
TEST(CodingWhileRead, GivesTheStreamOfTheSortedListCodedInOneGo)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    const QString cyrillic = QStringLiteral("\u041D\u043E\u0432\u043E\u0441\u0442\u0438");
    std::vector<std::pair<std::string, THistory>> lists;
    for (const int count : {1, 5000, 40000})
        lists.emplace_back(std::to_string(count) + " records", ReadOrder(count));
    THistory allCyrillic = ReadOrder(20000), lateCyrillic = ReadOrder(20000, true);
    for (TURLRecord &r : allCyrillic)
        r.Title = cyrillic + r.Title;
    lateCyrillic[17000].Title = cyrillic;
    lists.emplace_back("cyrillic titles", allCyrillic);
    lists.emplace_back("a cyrillic title after ASCII", lateCyrillic);
    for (const auto &[name, read] : lists) {
        const int count = int(read.size());
        const THistory sorted = Reversed(read);
        historytext::TStoredText none;
        QByteArray expectedIndex;
        const QByteArray expected = historytext::CodeAppend(none, sorted, 0, ZCodeStream, &expectedIndex);
        EXPECT_EQ(expectedIndex.isEmpty(), count < 20000);
        const QByteArray text = historytext::EncodeHistory(QStringList(), sorted, 0);
        for (const qsizetype piece : {TCodingWhileRead::kPiece, qsizetype(1000)}) {
            SCOPED_TRACE(name + " in pieces of " + std::to_string(piece));
            QByteArray index("stale");
            const std::optional<QByteArray> coded = CodedWhileRead(read, piece, &index);
            ASSERT_TRUE(coded.has_value());
            EXPECT_TRUE(*coded == expected);
            EXPECT_TRUE(index == expectedIndex);
            EXPECT_TRUE(Uncompressed(*coded, text.size() + 1) == text);
        }
        TCodingWhileRead coding;
        coding.Add(read.constData(), read.size());
        EXPECT_TRUE(coding.IsReverseOf(sorted));
        EXPECT_EQ(coding.IsReverseOf(read), count == 1);
    }
}

// Times that do not fall strictly: a sort would not just reverse them.
TEST(CodingWhileRead, RefusesTimesThatDoNotFallStrictly)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    const THistory read = ReadOrder(20000);
    THistory tie = read, rising = read;
    tie[15000].LastVisited = tie[14999].LastVisited;
    rising[9000].LastVisited = rising[8999].LastVisited + 0.5;
    for (const auto &[name, list] : {std::pair{"a tie", tie}, std::pair{"a later time", rising}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(CodedWhileRead(list, TCodingWhileRead::kPiece).has_value());
    }
}

// Where the pieces' threads decide (a title the code page lacks after titles written in it that
// are not ASCII, a code page changed to one without the titles' dash before the end), the coding
// may be given up, but what is taken is the stream the append would write then.
TEST(CodingWhileRead, WhatIsTakenIsTheStreamOfTheEnd)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    const THistory read = ReadOrder(20000);
    THistory cyrillic = read;
    cyrillic[12345].Title = QStringLiteral("\u041D\u043E\u0432\u043E\u0441\u0442\u0438");
    const auto expected = [](const THistory &ARead) {
        historytext::TStoredText none;
        return historytext::CodeAppend(none, Reversed(ARead), 0, ZCodeStream);
    };
    const std::optional<QByteArray> late = CodedWhileRead(cyrillic, TCodingWhileRead::kPiece);
    if (late) {
        EXPECT_TRUE(*late == expected(cyrillic));
    }
    TCodingWhileRead coding;
    coding.Add(read.constData(), read.size());
    EXPECT_EQ(coding.Count(), read.size());
    ScopedEnv other("NEVARO_CODEPAGE", "ISO-8859-1");
    const std::optional<QByteArray> changed = coding.Finish();
    if (changed) {
        EXPECT_TRUE(*changed == expected(read));
    }
}

// A coding dropped while its pieces are still being rendered and coded (a read that failed, a
// list that turned out not to be the reverse) stops its threads and frees what they held.
TEST(CodingWhileRead, GoesWhileItsThreadsWork)
{
    ScopedEnv cp("NEVARO_CODEPAGE", "WINDOWS-1252");
    const THistory read = ReadOrder(40000);
    for (int round = 0; round < 3; ++round) {
        TCodingWhileRead coding;
        for (qsizetype from = 0; from < read.size(); from += TCodingWhileRead::kPiece)
            coding.Add(read.constData() + from, qMin(TCodingWhileRead::kPiece, read.size() - from));
    }
}
