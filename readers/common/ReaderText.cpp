/*
 * Trims, compares and converts text by character value alone, without the locale; only AnsiText
 * may turn to the code page.
 */
#include "readers/common/ReaderText.h"
#include "support/FileHelpers.h"

QString TrimBlanks(const QString &AText)
{
    qsizetype start = 0, end = AText.size();
    // Text of blanks alone stops with start equal to end and gives an empty string.
    while (start < end && AText[start].unicode() <= 0x20)
        ++start;
    while (end > start && AText[end - 1].unicode() <= 0x20)
        --end;
    if (start == 0 && end == AText.size())
        return AText;
    return AText.mid(start, end - start);
}

QString AfterFirstAt(const QString &AText)
{
    const qsizetype at = AText.indexOf(QLatin1Char('@'));
    return at < 0 ? AText : AText.mid(at + 1);
}

namespace {
char16_t LowerAscii(char16_t AChar)
{
    // 'Q' (0x51) becomes 'q' (0x71), while "É" stays as it is and so differs from "é".
    return AChar >= u'A' && AChar <= u'Z' ? char16_t(AChar + (u'a' - u'A')) : AChar;
}
} // namespace

bool SameTextAscii(const QString &A, const QString &B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i)
        if (LowerAscii(A[i].unicode()) != LowerAscii(B[i].unicode()))
            return false;
    return true;
}

QString LowerCaseAscii(const QString &AText)
{
    QString result = AText;
    for (QChar &c : result)
        c = QChar(LowerAscii(c.unicode()));
    return result;
}

// Every ANSI code page agrees with ASCII below 0x80.
QString AnsiText(const QByteArray &ABytes)
{
    // Where char is signed, byte 0xE9 is negative; without the cast it would pass for ASCII.
    for (const char c : ABytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return AnsiToWide(ABytes);
    return QString::fromLatin1(ABytes);
}
