#include "model/CodingWhileRead.h"
#include "model/HistoryText.h"
#include "model/Zentu.QVT.Lib.Browser.h"

// The list is read newest first, and a sort turns a list of strictly falling times into its
// reverse: the text's last lines are the first read. Each piece of records read is rendered
// reversed on a thread of the pool, and the pieces go to a coder that takes the text from its end
// backwards, in the order read, which codes every block it can already bound.
TCodingWhileRead::TCodingWhileRead()
    : FCoder([this](std::function<void()> ATask) { FPool.Post(std::move(ATask)); }),
      // The reader keeps a core; a few more keep up with it.
      FPool(WorkerCount(8, 8))
{
}

TCodingWhileRead::~TCodingWhileRead()
{
    // What is still queued is dropped with the pool, and a piece not yet begun is not rendered.
    FFailed = true;
}

void TCodingWhileRead::Add(const TURLRecord *ARecords, qsizetype ACount)
{
    if (ACount <= 0 || FFailed)
        return;
    // Each record older than the one before: the test by which a sort only reverses a list.
    for (qsizetype i = 0; i < ACount; ++i) {
        if ((FCount > 0 || i > 0) && CompareVisitTimes(ARecords[i].LastVisited, i > 0 ? ARecords[i - 1].LastVisited : FOldest) >= 0) {
            FFailed = true;
            return;
        }
    }
    try {
        if (FCount == 0)
            FFirst = ARecords[0];
        FLast = ARecords[ACount - 1];
        FOldest = FLast.LastVisited;
        FCount += ACount;
        TPiece *piece;
        {
            const std::lock_guard<std::mutex> guard(FLock);
            piece = &FPieces.emplace_back();
        }
        // Only what a line holds: the profile's text, shared by every record, would have its
        // count of users raised here and lowered on the coding threads, once for each record.
        piece->Records.resize(size_t(ACount));
        for (qsizetype i = 0; i < ACount; ++i) {
            TURLRecord &r = piece->Records[size_t(i)];
            r.Browser = ARecords[i].Browser;
            r.VisitCount = ARecords[i].VisitCount;
            r.FirstVisited = ARecords[i].FirstVisited;
            r.LastVisited = ARecords[i].LastVisited;
            r.Title = ARecords[i].Title;
            r.URL = ARecords[i].URL;
        }
        FPool.Post([this, piece] { Render(*piece); });
    } catch (const std::exception &) {
        FFailed = true;
    }
}

// The text is ANSI until a record needs UTF-8; the pieces written until then stand as they are
// when they are ASCII, the same bytes in both, and the coding is given up when they are not.
void TCodingWhileRead::Render(TPiece &APiece)
{
    try {
        for (;;) {
            if (FFailed)
                return;
            const bool utf8 = FUtf8;
            QByteArray text;
            bool ascii = false;
            std::shared_ptr<const historytext::TCodePage> page =
                historytext::EncodeReversed(APiece.Records.data(), qsizetype(APiece.Records.size()), utf8, text, ascii);
            const std::lock_guard<std::mutex> guard(FLock);
            if (FFailed)
                return;
            if (!page) {
                // The code page cannot hold a text, or (refusing UTF-8 too) does not keep ASCII.
                if (utf8 || (!FUtf8 && !FAllAscii)) {
                    FFailed = true;
                    return;
                }
                FUtf8 = true;
                continue;
            }
            // Written in ANSI while another piece turned the text to UTF-8: again, unless ASCII.
            if (utf8 != FUtf8 && !ascii)
                continue;
            if (FCodePage && page != FCodePage) {
                FFailed = true;
                return;
            }
            FCodePage = page;
            if (!utf8)
                FAllAscii = FAllAscii && ascii;
            APiece.Records = std::vector<TURLRecord>();
            APiece.Text = std::move(text);
            APiece.Rendered = true;
            break;
        }
        const std::lock_guard<std::mutex> guard(FLock);
        // The pieces go to the coder in the order read, each as soon as those before it went.
        while (FPrepended < FPieces.size() && FPieces[FPrepended].Rendered) {
            FCoder.Prepend(std::move(FPieces[FPrepended].Text));
            FPieces[FPrepended].Text = QByteArray();
            ++FPrepended;
        }
    } catch (const std::exception &) {
        FFailed = true;
    }
}

bool TCodingWhileRead::IsReverseOf(const THistory &AList) const
{
    const auto same = [](const TURLRecord &A, const TURLRecord &B) {
        return A.LastVisited == B.LastVisited && A.URL == B.URL && A.Title == B.Title;
    };
    return FCount > 0 && AList.size() == FCount && same(AList.front(), FLast) && same(AList.back(), FFirst);
}

std::optional<QByteArray> TCodingWhileRead::Finish(QByteArray *AIndex)
{
    FPool.Drain();
    if (FFailed || FPrepended != FPieces.size() || FCodePage != historytext::HistoryCodePage())
        return std::nullopt;
    try {
        // UTF-8 text starts with its byte-order mark.
        if (FUtf8)
            FCoder.Prepend(QByteArray("\xEF\xBB\xBF", 3));
        zstream::TBlockIndex blocks;
        QByteArray coded = FCoder.Finish(AIndex ? &blocks : nullptr);
        // A list that a load would refuse is coded again by the append, which says so.
        if (HistoryTextCost(FCoder.TextSize(), int64_t(FCount)) > HistoryTextBudget(coded.size()))
            return std::nullopt;
        if (AIndex)
            *AIndex = zstream::IndexOf(coded, blocks);
        return coded;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}
