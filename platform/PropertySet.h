#pragma once
// Property sets in the published OLE property set format: one section per stream, byte order
// 0xFFFE, version 0 or 1; the code page property, the dictionary of names and the common value
// types. A set read from a stream and written back keeps the values it does not understand.
#include "platform/CompoundFile.h"
#include <QByteArray>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Value types.
constexpr uint16_t VT_EMPTY = 0;
constexpr uint16_t VT_NULL = 1;
constexpr uint16_t VT_I2 = 2;
constexpr uint16_t VT_I4 = 3;
constexpr uint16_t VT_R4 = 4;
constexpr uint16_t VT_R8 = 5;
constexpr uint16_t VT_BOOL = 11;
constexpr uint16_t VT_I1 = 16;
constexpr uint16_t VT_UI1 = 17;
constexpr uint16_t VT_UI2 = 18;
constexpr uint16_t VT_UI4 = 19;
constexpr uint16_t VT_I8 = 20;
constexpr uint16_t VT_UI8 = 21;
constexpr uint16_t VT_INT = 22;
constexpr uint16_t VT_UINT = 23;
constexpr uint16_t VT_LPSTR = 30;
constexpr uint16_t VT_LPWSTR = 31;
constexpr uint16_t VT_FILETIME = 64;

// Property identifiers with a fixed meaning.
constexpr uint32_t PID_DICTIONARY = 0;
constexpr uint32_t PID_CODEPAGE = 1;
constexpr uint32_t PID_FIRST_USABLE = 2;
constexpr uint32_t PID_LOCALE = 0x80000000;
constexpr uint32_t PID_BEHAVIOR = 0x80000003;
constexpr uint32_t PID_ILLEGAL = 0xFFFFFFFF;

// Summary information identifiers.
constexpr uint32_t PIDSI_TITLE = 2;
constexpr uint32_t PIDSI_SUBJECT = 3;
constexpr uint32_t PIDSI_AUTHOR = 4;
constexpr uint32_t PIDSI_KEYWORDS = 5;
constexpr uint32_t PIDSI_COMMENTS = 6;
constexpr uint32_t PIDSI_TEMPLATE = 7;
constexpr uint32_t PIDSI_LASTAUTHOR = 8;
constexpr uint32_t PIDSI_REVNUMBER = 9;
constexpr uint32_t PIDSI_EDITTIME = 10;
constexpr uint32_t PIDSI_LASTPRINTED = 11;
constexpr uint32_t PIDSI_CREATE_DTM = 12;
constexpr uint32_t PIDSI_LASTSAVE_DTM = 13;
constexpr uint32_t PIDSI_PAGECOUNT = 14;
constexpr uint32_t PIDSI_WORDCOUNT = 15;
constexpr uint32_t PIDSI_CHARCOUNT = 16;
constexpr uint32_t PIDSI_THUMBNAIL = 17;
constexpr uint32_t PIDSI_APPNAME = 18;
constexpr uint32_t PIDSI_DOC_SECURITY = 19;

// Property-set flags.
constexpr uint32_t PROPSETFLAG_DEFAULT = 0;
constexpr uint32_t PROPSETFLAG_NONSIMPLE = 1;
constexpr uint32_t PROPSETFLAG_ANSI = 2;
constexpr uint32_t PROPSETFLAG_CASE_SENSITIVE = 8;

constexpr uint16_t CP_WINUNICODE = 1200;

constexpr uint32_t STG_E_PROPSETMISMATCHED = 0x800300F0;

// {F29F85E0-4FF9-1068-AB91-08002B27B3D9}
extern const QUuid FMTID_SummaryInformation;
// {D5CDD502-2E9C-101B-9397-08002B2CF9AE}
extern const QUuid FMTID_DocSummaryInformation;
// {D5CDD505-2E9C-101B-9397-08002B2CF9AE}
extern const QUuid FMTID_UserDefinedProperties;

// The stream name of a property set: the two well-known names, else 0x05 and the identifier's
// 128 bits in 26 characters of a 32-letter alphabet.
QString FmtIdToPropStgName(const QUuid &AFmtID);
// The reverse; false when the name is not such a name.
bool PropStgNameToFmtId(const QString &AName, QUuid &AFmtID);

// One property value. Integers of every width are kept in Int, FILETIME in UInt, strings in Str;
// values of other types keep their stored bytes (after the type word) in Raw.
struct PROPVARIANT {
    uint16_t vt = VT_EMPTY;
    int64_t Int = 0;
    uint64_t UInt = 0;
    double Real = 0;
    QString Str;
    QByteArray Raw;

    static PROPVARIANT LPWSTR(const QString &AValue);
    static PROPVARIANT I8(int64_t AValue);
    static PROPVARIANT I4(int32_t AValue);
    static PROPVARIANT FileTime(uint64_t AValue);
};

constexpr uint32_t PRSPEC_LPWSTR = 0;
constexpr uint32_t PRSPEC_PROPID = 1;

struct PROPSPEC {
    uint32_t ulKind = PRSPEC_PROPID;
    uint32_t propid = 0;
    QString lpwstr;

    static PROPSPEC ById(uint32_t APropID);
    static PROPSPEC ByName(const QString &AName);
};

struct STATPROPSTG {
    QString lpwstrName;
    uint32_t propid = 0;
    uint16_t vt = VT_EMPTY;
};

namespace oleps {
// A parsed property set stream: one section.
struct PropertySet {
    uint16_t Version = 0;
    uint32_t OSVersion = 0x00020006;
    QUuid Clsid;
    QUuid FmtID;
    uint16_t CodePage = CP_WINUNICODE;
    bool CaseSensitive = false;
    std::map<uint32_t, QString> Names;          // the dictionary
    std::map<uint32_t, PROPVARIANT> Values;     // code page and dictionary not included
    // Every section of the stream as stored, with its identifier; this set is the one at Index
    // and is written anew, the others go back unchanged.
    std::vector<std::pair<QUuid, QByteArray>> Sections;
    int Index = 0;
};

// Parses the section AFmtID of a property set stream, or the first one when AFmtID is null or
// absent. Raises EPlatformError (STG_E_INVALIDHEADER, naming AName) for a stream that is not a
// sane property set; nothing in it is trusted.
PropertySet Parse(const QByteArray &AData, const QUuid &AFmtID = QUuid(), const QString &AName = QString());
QByteArray Serialize(const PropertySet &ASet);

// 8-bit strings of a property set in its code page.
QString DecodeCodePage(const QByteArray &ABytes, uint16_t ACodePage);
QByteArray EncodeCodePage(const QString &AText, uint16_t ACodePage);
}

// An open property set. Changes reach the stream on Commit and when the last handle goes.
class StgPropertyStorage {
public:
    ~StgPropertyStorage();
    StgPropertyStorage(const StgPropertyStorage &) = delete;
    StgPropertyStorage &operator=(const StgPropertyStorage &) = delete;

    // One result per specifier; VT_EMPTY for a missing property.
    std::vector<PROPVARIANT> ReadMultiple(const std::vector<PROPSPEC> &ASpecs) const;
    // A name not in the dictionary receives an identifier >= APropIdNameFirst above all in use.
    void WriteMultiple(const std::vector<PROPSPEC> &ASpecs, const std::vector<PROPVARIANT> &AValues,
                       uint32_t APropIdNameFirst = PID_FIRST_USABLE);
    void DeleteMultiple(const std::vector<PROPSPEC> &ASpecs);
    std::vector<QString> ReadPropertyNames(const std::vector<uint32_t> &APropIDs) const;
    void WritePropertyNames(const std::vector<uint32_t> &APropIDs, const std::vector<QString> &ANames);
    void DeletePropertyNames(const std::vector<uint32_t> &APropIDs);
    std::vector<STATPROPSTG> Enum() const;
    STATPROPSETSTG Stat() const;
    void SetClass(const QUuid &AClsid);
    void Commit();

    // Internal.
    StgPropertyStorage(PStream AStream, oleps::PropertySet ASet, uint32_t AMode, const STATSTG &AElement,
                       bool ADirty = false);
private:
    bool Lookup(const PROPSPEC &ASpec, uint32_t &APropID) const;
    void CheckWritable() const;
    PStream FStream;
    oleps::PropertySet FSet;
    uint32_t FMode;
    STATSTG FElement;
    bool FDirty = false;
};
