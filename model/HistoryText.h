#pragma once
#include <stdexcept>
// The text of a "History" stream, between records and bytes: line reading and writing in the
// stream's encoding, and the stream routines built on them. The historytext namespace is used by
// the storage operations of TQVT_Browser and is not part of the model's interface.
#include "model/RecordCodec.h"
#include "model/ZStream.h"
#include "model/Zentu.QVT.Lib.Common.h"
#include "support/InputLimits.h"
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace historytext {


// The stream's bytes: in the ANSI code page without a byte-order mark, or, when some character
// cannot be represented there, as UTF-8 with a byte-order mark, so that no text is lost.
QByteArray EncodeLines(const QStringList &ALines);
QByteArray EncodeHistory(const QStringList &AHead, const THistory &AData, int AStart);

// Receives a stream's text in pieces and hands out its lines as they complete. The encoding comes
// from the byte-order mark of the first bytes; ANSI text in a single-byte code page and UTF-8 are
// split and decoded a line at a time, so the whole text is never held at once.
class TLineReader : public QIODevice {
public:
    // One line: either its bytes with their decoder, or (IsText) its text.
    struct TLine {
        const char *Bytes = nullptr;
        qsizetype Size = 0;
        TBytesToText Decode = nullptr;
        const void *Context = nullptr;
        QStringView Text;
        bool IsText = false;
        QString ToString() const { return IsText ? Text.toString() : Decode(Bytes, Size, Context).ToString(); }
    };
    using TOnLine = std::function<void(const TLine &ALine)>;
    // AOnRestart: the lines handed out so far are void (a decoder failed part-way, and the raw
    // bytes are read instead).
    // More than AMaxText bytes of text or AMaxLines lines, or a text that costs more than the
    // budget (SetBudget, support/InputLimits.h), raise EInputTooLarge: a small coded stream may
    // inflate to any size, and every line costs a record's memory.
    TLineReader(std::function<void()> AOnRestart, TOnLine AOnLine, int64_t AMaxText = INT64_MAX,
                int64_t AMaxLines = INT64_MAX);
    ~TLineReader() override;
    void SetBudget(int64_t ACost) { FBudget = ACost; }

    // Forgets everything received, as if new.
    void Restart();
    // Makes this a reader of a later piece of a text whose first bytes are AHead: it splits and
    // decodes as a reader of the whole text would past that point. False for a head too short to
    // tell, and for the encodings that are decoded as one text at the end.
    bool ContinueText(const QByteArray &AHead);
    // The end of the text: the last line without a break is handed out. False when the text was
    // not valid in its encoding (the caller then drops every line it received).
    bool Finish();

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *AData, qint64 ASize) override;

private:
    EInputTooLarge TooCostly() const;
    struct TState;
    std::unique_ptr<TState> FState;
    std::function<void()> FOnRestart;
    TOnLine FOnLine;
    int64_t FMaxText;
    int64_t FMaxLines;
    int64_t FBudget = INT64_MAX;
};

struct TCodePage;

// The code page that EncodeHistory writes ANSI text in now.
std::shared_ptr<const TCodePage> HistoryCodePage();
// The lines of ARecords[ACount - 1] down to ARecords[0], as EncodeHistory writes them after its
// byte-order mark when AUtf8, or when its whole text can be written in the ANSI code page: appended
// to AOut, AAscii saying whether they are all ASCII (the same bytes either way); gives the code
// page that decides between the two. Null, with AOut as it was, when the ANSI code page cannot
// hold some text, or does not keep ASCII as it is (such a page judges the whole text, not lines).
std::shared_ptr<const TCodePage> EncodeReversed(const TURLRecord *ARecords, qsizetype ACount, bool AUtf8, QByteArray &AOut,
                                                bool &AAscii);

// The lines of a stored stream as an append keeps them: in the common case their bytes, each
// line followed by CR LF, ready to be written back without being decoded and encoded again.
struct TStoredText {
    enum TKind { None, Ansi, Utf8, Lines };
    TKind Kind = None;
    // Ansi and Utf8: the lines with CR LF (Utf8: after its byte-order mark).
    QByteArray Bytes;
    qsizetype LastOffset = 0, LastSize = 0;
    // Ansi: every byte's character converts back to that byte.
    bool Exact = true;
    // Utf8: every character could be written in the ANSI code page.
    bool Encodable = true;
    // Lines: the text of the rarer encodings.
    QStringList TextLines;
    qsizetype Count = 0;
    std::shared_ptr<const TCodePage> CodePage;
    // When only the stream's last stretch was decoded (Bytes and Count are then its lines): the
    // stream's coded bytes, where the stretch starts in them, the stretch as decoded and the
    // whole text's Adler-32.
    QByteArray Coded;
    // Instead of Coded, when the coded bytes before the stretch were checked where they lie and
    // left there (ReadStorageText): how to read the whole stream again, should they be needed.
    std::function<QByteArray()> ReadCoded;
    qsizetype TailAt = -1;
    QByteArray TailText;
    uint32_t TailAdler = 0;
    // The size and the lines of the text before the stretch, and the facts of its coded bytes.
    int64_t KeptText = 0, KeptLines = 0;
    zstream::TBlockIndex Kept;

    bool IsTail() const { return TailAt >= 0; }
    bool IsEmpty() const { return Count == 0; }
    void Clear();
    TURLRecord LastRecord() const;
    QStringList ToLines() const;
};

// A stream that begins as coded data and cannot be decoded: read raw, it would give garbage.
class EDamagedStream : public std::runtime_error {
public:
    explicit EDamagedStream(const std::string &AReason) : std::runtime_error(AReason) {}
};

// Feeds a stream's text into AReader: decoded through ACodeStream when one is given, falling back
// to the raw bytes when that fails. With ARefuseDamaged a stream that starts as a zlib stream and
// fails to decode raises EDamagedStream instead (no record line starts with its first byte).
// False when the text was not valid in its encoding. A stream or a decoded text above its limit
// (support/InputLimits.h: the stream's budget) raises EInputTooLarge.
bool ReadStreamText(QIODevice &AStream, TCodeStreamProcedure ACodeStream, TLineReader &AReader,
                    bool ARefuseDamaged = false);

// The stream's lines for an append; false (and AText empty) when the text was not valid. A
// stream coded with a last stretch (model/ZStream.h) gives only that stretch's lines when they
// can be appended to as they are; CodeAppend then codes only the stretch and what is new.
// AIndex: the stream's index as stored beside it (IndexStreamName), which spares decoding the
// bytes before the stretch when it agrees with the stream (zstream::FindTail).
// AReadAgain (when given) reads the whole coded stream again: with it, a stream read through the
// engine and checked by its index is left where it lies (TStoredText::ReadCoded) instead of held.
bool ReadStoredText(QIODevice &AStream, TCodeStreamProcedure ACodeStream, TStoredText &AText,
                    const QByteArray &AIndex = QByteArray(), const std::function<QByteArray()> &AReadAgain = nullptr);
// ReadStorageLines for an append, with the stream's index when the sub-storage holds one; false
// (and AText empty) when the stream's text was not valid.
bool ReadStorageText(const QString &AFilename, const QString &AFolder, const QString &AStreamName,
                     TCodeStreamProcedure ACodeStream, TStoredText &AText);
// The stream beside a record stream that holds its index (zstream::IndexOf): "HistoryIndex" for
// "History". Readers that know nothing of it open the record stream by its name and never see it.
QString IndexStreamName(const QString &AStreamName);
// The stored lines followed by the records from AStart, encoded as EncodeHistory would encode
// the stored lines and the records together. AOld is used up. (A stretch read alone is first
// read whole again from its coded bytes.)
QByteArray EncodeAppend(TStoredText &AOld, const THistory &AData, int AStart);
// The stream's bytes for the stored lines followed by the records from AStart, through
// ACodeStream: the bytes EncodeAppend's text coded would give in content, and when the stretch
// alone was read and is kept, the stored coded bytes up to it followed by the stretch and the
// new lines coded. AOld is used up. AIndex (when given) receives the result's index, empty when
// it has none (zstream::IndexOf). AKept (when given) receives the number of the stored stream's
// first bytes that the result leaves out, to be kept as they are (StgStream::KeepFirst): the
// result then holds only what follows them; 0 when it is the whole stream.
QByteArray CodeAppend(TStoredText &AOld, const THistory &AData, int AStart, TCodeStreamProcedure ACodeStream,
                      QByteArray *AIndex = nullptr, qint64 *AKept = nullptr);
// A stream's bytes: AText through the code procedure, or AText itself when there is none. A
// stream that a load would refuse (support/InputLimits.h) raises EInputTooLarge: nothing is
// written that does not load. AIndex (when given) receives the stream's index, empty when it has
// none (coded other than by ZCodeStream, or small).
QByteArray CodeStreamText(QByteArray AText, TCodeStreamProcedure ACodeStream, QByteArray *AIndex = nullptr);

} // namespace historytext

// The stream routines of history files. The reads, and so the loads and appends, raise
// EInputTooLarge (support/InputLimits.h) for a stream too large to read.
void WriteStreamLines(const QStringList &AList, QIODevice &AStream, TCodeStreamProcedure ACodeStream);
void ReadStreamLines(QIODevice &AStream, QStringList &AList, TCodeStreamProcedure ACodeStream);
void ReadStorageLines(const QString &AFilename, const QString &AFolder, const QString &AStreamName,
                      TCodeStreamProcedure ACodeStream, QStringList &AList);
