#include "cli/ReadKind.h"
#include "readers/safari/Zentu.QVT.Component.Safari.h"
#include "readers/ie/Zentu.QVT.Lib.IndexDAT.h"
#include "readers/ie/Zentu.QVT.Lib.WebCache.h"
#include <stdexcept>

// The Internet Explorer, legacy Edge and Safari stores, read in place: the index and plist
// files are only read, and the ESE binding opens a database read-only without repairing it;
// Safari's History.db is read through a private working copy, as the other SQLite stores are.
namespace {
TQVT_Browser *RunIndexDAT(QObject *AOwner, const QString &APath, const ReadOptions &AOptions)
{
    auto *reader = new TQVT_IE_IndexDAT(AOwner);
    reader->SetConvertTimeToLocal(!AOptions.Utc);
    reader->LoadFromFile(APath);
    // The one file asked for is not what the kind reads: a failure, not an empty listing.
    if (const QString refusal = reader->Refusal(APath); !refusal.isEmpty())
        throw std::runtime_error(refusal.toStdString());
    return reader;
}

TQVT_Browser *RunWebCache(QObject *AOwner, const QString &APath, const ReadOptions &AOptions)
{
    auto *reader = new TQVT_WebCache(AOwner);
    if (AOptions.Edge)
        reader->SetBID(bidEdge);
    reader->SetConvertTimeToLocal(!AOptions.Utc);
    reader->LoadFromFile(APath);
    return reader;
}

TQVT_Browser *RunSafari(QObject *AOwner, const QString &APath, const ReadOptions &AOptions)
{
    auto *reader = new TQVT_Safari(AOwner);
    reader->SetConvertTimeToLocal(!AOptions.Utc);
    reader->LoadFromFile(APath);
    return reader;
}

const ReadKind kIndexDAT("indexdat", "Internet Explorer History.IE5 index.dat", RunIndexDAT);
const ReadKind kWebCache("webcache", "Internet Explorer WebCache database (--edge: legacy Edge containers)", RunWebCache);
const ReadKind kSafari("safari", "Safari History.db (SQLite) or History.plist (XML or binary), told apart by content", RunSafari);
} // namespace
