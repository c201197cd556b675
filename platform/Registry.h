#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

// Registry root keys, as the Windows headers number them.
enum class HKEY : uint32_t {
    CLASSES_ROOT = 0x80000000u,
    CURRENT_USER = 0x80000001u,
    LOCAL_MACHINE = 0x80000002u,
};

// A read-only registry accessor. This platform has no registry: every key fails to open, so each
// caller takes its "nothing registered" path. A Windows build gives this class a real body.
class TRegistry {
public:
    explicit TRegistry(HKEY ARoot) : FRoot(ARoot) {}
    HKEY RootKey() const { return FRoot; }
    bool OpenKeyReadOnly(const QString &AKey);
    bool KeyExists(const QString &AKey) const;
    bool ValueExists(const QString &AName) const;
    QString ReadString(const QString &AName) const;
    int32_t ReadInteger(const QString &AName) const;
    QByteArray ReadBinaryData(const QString &AName) const;
    void CloseKey() {}
private:
    HKEY FRoot;
};

std::unique_ptr<TRegistry> CreateRegistryReader(HKEY ARoot);
