#pragma once
// A list's stream coded while the list is read newest first: a scan's member whose stored stream
// holds nothing codes on idle cores as it reads, so that the append after the read has little left.
#include "model/Zentu.QVT.Lib.Common.h"
#include "model/ZStream.h"
#include "support/Threads.h"
#include <QByteArray>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace historytext {
struct TCodePage;
}

class TCodingWhileRead {
public:
    // The records handed on at a time: a piece of text coded on its own thread.
    static constexpr qsizetype kPiece = 8192;

    TCodingWhileRead();
    ~TCodingWhileRead();
    TCodingWhileRead(const TCodingWhileRead &) = delete;
    TCodingWhileRead &operator=(const TCodingWhileRead &) = delete;

    // The records read since the last call, in the order read, each older than the one before
    // (copied; the reading goes on at once).
    void Add(const TURLRecord *ARecords, qsizetype ACount);
    qsizetype Count() const { return FCount; }
    // Whether the list in the order a sort leaves it, oldest first, is the reverse of the order
    // read: how many there are and what the ends hold.
    bool IsReverseOf(const THistory &AList) const;
    // Waits for the work: the stream that coding the list, oldest first, in one go gives (the
    // text of an append onto nothing, through ZCodeStream). None when the records did not come
    // each older than the one before, the text turned to UTF-8 after pieces written in the code
    // page that were not ASCII, the code page changed, or coding failed: the list is then coded
    // as usual. AIndex (when given) receives the stream's index (zstream::IndexOf).
    std::optional<QByteArray> Finish(QByteArray *AIndex = nullptr);

private:
    struct TPiece {
        std::vector<TURLRecord> Records;
        QByteArray Text;
        bool Rendered = false;
    };
    void Render(TPiece &APiece);

    qsizetype FCount = 0;
    TDateTime FOldest = 0;
    TURLRecord FFirst, FLast;
    std::atomic<bool> FFailed{false};
    std::mutex FLock;  // the pieces, the code page and the order of the text
    std::deque<TPiece> FPieces;
    size_t FPrepended = 0;
    std::shared_ptr<const historytext::TCodePage> FCodePage;
    std::atomic<bool> FUtf8{false};
    bool FAllAscii = true;  // every piece written in ANSI is ASCII
    zstream::TCodingFromEnd FCoder;
    // Last: its threads are stopped before what they work on goes.
    TTaskPool FPool;
};
