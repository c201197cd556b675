/*
 * Logs each read failure and hands it to the innermost scope living on the calling thread.
 */
#include "readers/common/ReadFailures.h"
#include "platform/Logging.h"

namespace {
thread_local TReadFailureScope *gScope = nullptr;
} // namespace

TReadFailureScope::TReadFailureScope() : FOuter(gScope)
{
    gScope = this;
}

TReadFailureScope::~TReadFailureScope()
{
    // Scopes must end in reverse order of creation, or this would reinstate the wrong one.
    gScope = FOuter;
}

void ReportReadFailure(TBrowserID ABrowser, const QString &AFile, const QString &AReason)
{
    logging::Skipped(lcReaders, AFile, AReason);
    if (gScope)
        gScope->Add({ABrowser, AFile, AReason});
}
