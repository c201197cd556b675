#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

// Shell folder identifiers (the Windows CSIDL numbers), mapped to this user's folders.
enum : int {
    CSIDL_DESKTOP = 0,
    CSIDL_APPDATA = 26,
    CSIDL_LOCAL_APPDATA = 28,
    CSIDL_HISTORY = 34,
};

constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ALL = 0x1FF;

// Code pages: 0 is this machine's ANSI code page (Windows-1252 unless NEVARO_CODEPAGE names another).
constexpr uint16_t CP_ACP = 0;
constexpr uint16_t CP_UTF8 = 65001;

QString GetSpecialFolder(quintptr AOwner, int ACSIDL);
QString GetTempFolder(bool ATrailing);
QString GetSystemFolder(bool ATrailing);
bool CopyFileShared(const QString &ASource, const QString &ATarget);
int64_t FindFiles(const QString &AFolder, const QString &AMasks, uint32_t AAttrMask, QStringList *AList,
                  bool ARecursive, bool AUnique, bool AFilesOnly);
bool MatchesMasks(const QString &AName, const QString &AMasks);
QString FileNameWithoutExt(const QString &APath);
QString DequoteString(const QString &AText, QChar AQuote);
int SearchText(const QString &APattern, const QString &AText, bool ACaseSensitive, bool AWholeWord);
bool RunAndWait(const QString &AProgram, const QString &AParameters, int AShow, int ATimeoutMs,
                const QString &AFolder);

// The iconv name of this machine's ANSI code page: the one a TAnsiCodePageScope names while it
// lives, else NEVARO_CODEPAGE when iconv knows it, else WINDOWS-1252.
QByteArray AnsiCodePageName();

// For the reading or writing of a history file whose header names its streams' code page: that
// code page stands for this machine's while the scope lives (for the whole process: one file is
// read or written at a time). An empty or unknown name changes nothing.
class TAnsiCodePageScope {
public:
    explicit TAnsiCodePageScope(const QByteArray &AName);
    ~TAnsiCodePageScope();
    TAnsiCodePageScope(const TAnsiCodePageScope &) = delete;
    TAnsiCodePageScope &operator=(const TAnsiCodePageScope &) = delete;
private:
    QByteArray FOuter;
    bool FSet = false;
};

// Code-page conversions.
QByteArray WideToAnsi(const QString &AText, uint16_t ACodePage = CP_ACP);
QString AnsiToWide(const QByteArray &AText, uint16_t ACodePage = CP_ACP);
bool CanEncodeInCodePage(const QString &AText, uint16_t ACodePage = CP_ACP);

// A Windows-layout relative path ("AppData\Local\Google\Chrome") below ABase, each component
// matched case-insensitively when its exact spelling does not exist.
QString ResolveWindowsPath(const QString &ABase, const QString &ARelative);
