#pragma once
#include <QByteArray>
#include <QString>

// Character-set conversions through the C library's iconv; ACharset is an iconv name
// ("WINDOWS-1252", "CP1251", "UTF-8").

// True when iconv knows the character set.
bool CharsetAvailable(const char *ACharset);

// A single-byte set's bytes 0x80 to 0x9F that it leaves undefined stand for the C1 controls of
// the same number (U+0081 is the byte 0x81 in Windows-1252), both ways, as in Windows' tables:
// every byte string then decodes and encodes back to itself.

// Encodes AText. A character the set cannot represent becomes "?", except a non-spacing mark,
// which is dropped. ALossless (when given) tells whether every character came through.
// False, with an empty result, when the set is unknown.
bool EncodeCharset(const QString &AText, const char *ACharset, QByteArray &AResult, bool *ALossless = nullptr);

// Decodes AText; any other byte sequence that the set does not define becomes U+FFFD.
bool DecodeCharset(const QByteArray &AText, const char *ACharset, QString &AResult);
