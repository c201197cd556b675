#include "platform/Registry.h"

bool TRegistry::OpenKeyReadOnly(const QString &) { return false; }
bool TRegistry::KeyExists(const QString &) const { return false; }
bool TRegistry::ValueExists(const QString &) const { return false; }
QString TRegistry::ReadString(const QString &) const { return QString(); }
int32_t TRegistry::ReadInteger(const QString &) const { return 0; }
QByteArray TRegistry::ReadBinaryData(const QString &) const { return QByteArray(); }

std::unique_ptr<TRegistry> CreateRegistryReader(HKEY ARoot)
{
    return std::make_unique<TRegistry>(ARoot);
}
