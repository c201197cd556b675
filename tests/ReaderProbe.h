#pragma once
// A reader that records the working files it opens and can make the open fail, for the tests of
// the SQLite readers.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

struct sqlite3;

namespace fixtures {

// Every working file the reader opened; Throw makes the open fail with an exception.
struct ProbeState {
    virtual ~ProbeState() = default;
    QStringList Opened;
    QList<bool> InPlace;
    bool Throw = false;
    std::function<void(const QString &)> WhileOpen;
};

template <class TBase>
class Probe : public TBase, public ProbeState {
public:
    using TBase::TBase;
    sqlite3 *OpenDatabase(const QString &AFilename, bool AInPlace) override
    {
        Opened << AFilename;
        InPlace << AInPlace;
        if (WhileOpen)
            WhileOpen(AFilename);
        if (Throw)
            throw std::runtime_error("open failed");
        return TBase::OpenDatabase(AFilename, AInPlace);
    }
    sqlite3 *OpenInPlace(const QString &AFilename) { return TBase::OpenDatabase(AFilename, true); }
};

} // namespace fixtures
