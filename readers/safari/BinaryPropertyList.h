#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

// A binary property list held in memory, its objects decoded one at a time by reference: nothing
// is built up front, so a file whose objects share or nest references costs only what is asked.
// Every offset, length and reference is checked against the file; a bad one fails that call.
class TBinaryPropertyList {
public:
    enum class TKind { Null, Bool, Integer, Real, Date, Data, String, Uid, Array, Set, Dict };

    // One object: its kind, its count (bytes, string units, references or pairs) and where its
    // contents begin.
    struct TObject {
        TKind Kind = TKind::Null;
        uint8_t Marker = 0;
        uint64_t Count = 0;
        qsizetype Start = 0;
    };

    // Takes AData (kept by reference: it must outlive this). False, with AWhyNot saying why, when it
    // is not a binary property list whose trailer and offset table lie inside it.
    bool Open(const QByteArray &AData, QString &AWhyNot);
    uint64_t TopObject() const { return FTop; }

    // False when the reference, the object's offset or its contents lie outside the file.
    bool Object(uint64_t ARef, TObject &AObject, QString &AWhyNot) const;
    // The AIndex-th reference of an array or set, or of a dict (its keys first, then its values).
    bool Reference(const TObject &AObject, uint64_t AIndex, uint64_t &ARef) const;

    // Values of the simple kinds; false for another kind.
    bool Text(const TObject &AObject, QString &AText) const;
    bool Integer(const TObject &AObject, int64_t &AValue) const;
    // A real, or a date (seconds since 2001-01-01 UTC).
    bool Real(const TObject &AObject, double &AValue) const;

    // The value of the dict's key AKey (compared exactly, or without regard to case), as a reference.
    bool Lookup(const TObject &ADict, const QString &AKey, Qt::CaseSensitivity ACase, uint64_t &AValue) const;

private:
    uint64_t BigEndian(qsizetype AAt, int ASize) const;

    const QByteArray *FData = nullptr;
    qsizetype FObjectsEnd = 0; // objects lie before the trailer
    int FOffsetSize = 0;
    int FRefSize = 0;
    uint64_t FObjectCount = 0;
    uint64_t FTop = 0;
    qsizetype FTableOffset = 0;
};
