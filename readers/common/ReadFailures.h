#pragma once
#include "model/Zentu.QVT.Lib.Common.h"
#include <QList>
#include <QString>
#include <utility>

// A source that a scan could not read, or read only in part: the browser, the file and why.
struct TReadFailure {
    TBrowserID Browser = bidNone;
    QString File;
    QString Reason;
};

using TReadFailures = QList<TReadFailure>;

// The file and reason an error leaving a reader carries, beside the error's own message.
class TSourceFault {
public:
    TSourceFault(QString AFile, QString AReason) : FFile(std::move(AFile)), FReason(std::move(AReason)) {}
    virtual ~TSourceFault() = default;
    const QString &File() const { return FFile; }
    const QString &Reason() const { return FReason; }
private:
    QString FFile;
    QString FReason;
};

// An error of kind E (what its callers catch) that also names its source.
template <class E>
class ESourceError : public E, public TSourceFault {
public:
    ESourceError(const QString &AMessage, const QString &AFile, const QString &AReason)
        : E(AMessage), TSourceFault(AFile, AReason) {}
};

// Gathers the failures reported on this thread while it lives; scopes nest, the innermost gathers.
class TReadFailureScope {
public:
    TReadFailureScope();
    ~TReadFailureScope();
    TReadFailureScope(const TReadFailureScope &) = delete;
    TReadFailureScope &operator=(const TReadFailureScope &) = delete;
    const TReadFailures &Failures() const { return FFailures; }
    void Add(const TReadFailure &AFailure) { FFailures.append(AFailure); }
private:
    TReadFailureScope *FOuter;
    TReadFailures FFailures;
};

// A source a reader goes past without throwing: a verbose skip line, and a failure for the scope
// around it, if any.
void ReportReadFailure(TBrowserID ABrowser, const QString &AFile, const QString &AReason);
