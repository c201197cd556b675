#include "cli/ReadKind.h"

namespace {
QList<const ReadKind *> &Registry()
{
    static QList<const ReadKind *> kinds;
    return kinds;
}
} // namespace

ReadKind::ReadKind(const char *AName, const char *ADescription, TReadKindRun ARun)
    : Name(AName), Description(ADescription), Run(ARun)
{
    Registry().append(this);
}

const QList<const ReadKind *> &ReadKinds()
{
    return Registry();
}
