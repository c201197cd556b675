#pragma once
// A text coded and decoded through the zlib stream procedures, in memory.
#include "model/ZStream.h"
#include <QBuffer>

inline QByteArray ZCode(const QByteArray &AText)
{
    QByteArray in = AText, out;
    QBuffer i(&in), o(&out);
    i.open(QIODevice::ReadOnly);
    o.open(QIODevice::ReadWrite);
    ZCodeStream(i, o);
    return out;
}

// Raises the decoder's error for a stream that does not decode.
inline QByteArray ZDecode(const QByteArray &ACoded)
{
    QByteArray in = ACoded, out;
    QBuffer i(&in), o(&out);
    i.open(QIODevice::ReadOnly);
    o.open(QIODevice::ReadWrite);
    ZDecodeStream(i, o);
    return out;
}
