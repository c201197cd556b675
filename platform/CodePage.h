#pragma once
#include <QByteArray>
#include <QString>

// Character-set conversions through the C library's iconv; ACharset is an iconv name
// ("WINDOWS-1252", "CP1251", "UTF-8").

// True when iconv knows the character set.
bool CharsetAvailable(const char *ACharset);

// Encodes AText. A character the set cannot represent becomes "?", except a non-spacing mark,
// which is dropped. ALossless (when given) tells whether every character came through.
// False, with an empty result, when the set is unknown.
bool EncodeCharset(const QString &AText, const char *ACharset, QByteArray &AResult, bool *ALossless = nullptr);

// Decodes AText; a byte sequence that the set does not define becomes U+FFFD, or, with
// AByteFallback, the character of the same number (what Windows' single-byte tables do for their
// few undefined bytes).
bool DecodeCharset(const QByteArray &AText, const char *ACharset, QString &AResult, bool AByteFallback = false);
