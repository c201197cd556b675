#include "readers/common/Zentu_VssAPI.h"
#include "support/FileHelpers.h"
#include <QDir>
#include <QFileInfo>

bool ShadowCopyFiles(const QStringList &AFiles)
{
    bool all = true;
    for (const QString &pair : AFiles) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString source = eq < 0 ? pair : pair.left(eq);
        const QString target = eq < 0 ? QString() : pair.mid(eq + 1);
        // A relative source has no drive to snapshot, so it is not copied either.
        if (source.isEmpty() || target.isEmpty() || QFileInfo(source).isRelative()) {
            all = false;
            continue;
        }
        const QFileInfo targetInfo(target);
        // Never write through a name that is already there, a link included.
        if (targetInfo.exists() || targetInfo.isSymLink() || !QDir().mkpath(targetInfo.absolutePath()) ||
            !CopyFileShared(source, target)) {
            all = false;
            continue;
        }
    }
    return all;
}

void RepairVssProxyRegistration()
{
}
