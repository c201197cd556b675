#pragma once
// A text coded and decoded through the zlib stream procedures, in memory, and zlib's own coding
// of a text in one piece, for streams written elsewhere.
#include "model/Zentu.QVT.Lib.Common.h"
#include "model/ZStream.h"
#include <QBuffer>
#include <zlib.h>

inline QByteArray ThroughProcedure(const QByteArray &AIn, TCodeStreamProcedure AProcedure)
{
    QByteArray in = AIn, out;
    QBuffer i(&in), o(&out);
    i.open(QIODevice::ReadOnly);
    o.open(QIODevice::ReadWrite);
    AProcedure(i, o);
    return out;
}

inline QByteArray ZCode(const QByteArray &AText)
{
    return ThroughProcedure(AText, ZCodeStream);
}

// Raises the decoder's error for a stream that does not decode.
inline QByteArray ZDecode(const QByteArray &ACoded)
{
    return ThroughProcedure(ACoded, ZDecodeStream);
}

// compress2 at level 9: one zlib stream without a flush point, as other programs write.
inline QByteArray ZCodeInOnePiece(const QByteArray &AText)
{
    uLongf size = compressBound(uLong(AText.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(AText.constData()),
                  uLong(AText.size()), 9) != Z_OK)
        return QByteArray();
    out.truncate(qsizetype(size));
    return out;
}
