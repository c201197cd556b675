#pragma once
#include <QByteArray>
#include <QString>

// Text rules that the Internet Explorer, WebCache and Safari readers share.

// The text without the blanks and control characters (U+0000 to U+0020) at either end.
QString TrimBlanks(const QString &AText);

// The text after its first "@", or the whole text when it holds none. The history stores
// put the user name before the address ("Visited: user@http://...").
QString AfterFirstAt(const QString &AText);

// Letter case of A to Z only, as the system's own comparisons treat it.
bool SameTextAscii(const QString &A, const QString &B);
QString LowerCaseAscii(const QString &AText);

// Text in the machine's ANSI code page; plain ASCII, the common case, needs no conversion.
QString AnsiText(const QByteArray &ABytes);
