// Writes the seed corpora of the fuzz targets: small files made by our own code, one folder per
// target under the folder given. The shared real-world fixtures are never copied here; the fuzz
// script adds them as read-only seeds when they are present.
//     build-fuzz/fuzz_make_seeds fuzz/corpus
#include "platform/CompoundFile.h"
#include "platform/PropertySet.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

QString gRoot;

void Put(const char *ATarget, const QString &AName, const QByteArray &ABytes)
{
    QDir().mkpath(gRoot + QLatin1Char('/') + QLatin1String(ATarget));
    QFile f(gRoot + QLatin1Char('/') + QLatin1String(ATarget) + QLatin1Char('/') + AName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(ABytes) != ABytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
}

QByteArray ReadAll(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// --- compound files and property sets -------------------------------------------------------

QByteArray MakeCompound(const std::function<void(StgStorage &)> &AFill)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seed.cfb"));
    {
        PStorage root = StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        AFill(*root);
        root->Commit();
    }
    return ReadAll(path);
}

void WriteStream(StgStorage &AStorage, const QString &AName, const QByteArray &ABytes)
{
    PStream s = AStorage.CreateStream(AName, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    s->Write(ABytes.constData(), uint64_t(ABytes.size()));
}

// A set with one value of each kind the engine knows, names in its dictionary.
void FillPropertySet(StgPropertyStorage &ASet, bool ANamed)
{
    std::vector<PROPSPEC> specs;
    std::vector<PROPVARIANT> values;
    auto add = [&](PROPSPEC ASpec, PROPVARIANT AValue) {
        specs.push_back(ASpec);
        values.push_back(AValue);
    };
    add(PROPSPEC::ById(2), PROPVARIANT::LPWSTR(QStringLiteral("Title \u00e9")));
    add(PROPSPEC::ById(3), PROPVARIANT::I4(-7));
    add(PROPSPEC::ById(12), PROPVARIANT::FileTime(0x01D9000000000000ULL));
    add(PROPSPEC::ById(20), PROPVARIANT::I8(1234567890123LL));
    PROPVARIANT str;
    str.vt = VT_LPSTR;
    str.Str = QStringLiteral("ansi text");
    add(PROPSPEC::ById(4), str);
    PROPVARIANT real;
    real.vt = VT_R8;
    real.Real = 45000.5;
    add(PROPSPEC::ById(5), real);
    PROPVARIANT flag;
    flag.vt = VT_BOOL;
    flag.Int = -1;
    add(PROPSPEC::ById(6), flag);
    if (ANamed) {
        add(PROPSPEC::ByName(QStringLiteral("Machine")), PROPVARIANT::LPWSTR(QStringLiteral("HOST")));
        add(PROPSPEC::ByName(QStringLiteral("Stamp")), PROPVARIANT::I8(42));
    }
    ASet.WriteMultiple(specs, values);
    ASet.Commit();
}

void CompoundSeeds()
{
    Put("CompoundFile", QStringLiteral("empty.cfb"), MakeCompound([](StgStorage &) {}));
    // The shape of a history file: a header set at the root, one storage per browser with its
    // record stream, one of them past the mini-stream cut-off.
    Put("CompoundFile", QStringLiteral("history-like.cfb"), MakeCompound([](StgStorage &ARoot) {
        const QUuid fmt(0x4E455641, 0x524F, 0x0001, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
        FillPropertySet(*ARoot.CreatePropertySet(fmt, QUuid(), PROPSETFLAG_DEFAULT,
                                                 STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE),
                        true);
        PStorage chrome = ARoot.CreateStorage(QStringLiteral("Chrome"), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        WriteStream(*chrome, QStringLiteral("History"), QByteArray("x\x9c\x03\x00\x00\x00\x00\x01", 8));
        PStorage ie = ARoot.CreateStorage(QStringLiteral("IE"), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        QByteArray big;
        for (int i = 0; big.size() < 5000; ++i)
            big += QByteArray::number(i) + '\t';
        WriteStream(*ie, QStringLiteral("History"), big);
    }));
    Put("CompoundFile", QStringLiteral("summary.cfb"), MakeCompound([](StgStorage &ARoot) {
        FillPropertySet(*ARoot.CreatePropertySet(FMTID_SummaryInformation, QUuid(), PROPSETFLAG_ANSI,
                                                 STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE),
                        false);
        PStorage a = ARoot.CreateStorage(QStringLiteral("a"), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        PStorage b = a->CreateStorage(QStringLiteral("b"), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        WriteStream(*b, QStringLiteral("deep"), QByteArray(70, 'd'));
        WriteStream(ARoot, QStringLiteral("second"), QByteArray(130, 's'));
    }));
}

void PropertySetSeeds()
{
    for (int named = 0; named < 2; ++named) {
        for (const bool ansi : {false, true}) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("p.cfb"));
            QByteArray bytes;
            {
                PStorage root = StgCreateDocfile(path, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
                auto set = root->CreatePropertySet(FMTID_SummaryInformation, QUuid(),
                                                   (ansi ? PROPSETFLAG_ANSI : 0) | (named ? PROPSETFLAG_CASE_SENSITIVE : 0),
                                                   STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
                FillPropertySet(*set, named);
                set.reset();
                PStream s = root->OpenStream(FmtIdToPropStgName(FMTID_SummaryInformation), STGM_READ | STGM_SHARE_EXCLUSIVE);
                bytes.resize(qsizetype(s->VerifiedSize()));
                s->Read(bytes.data(), uint64_t(bytes.size()));
            }
            Put("PropertySet", QStringLiteral("set-%1%2.bin").arg(named ? "named" : "plain", ansi ? "-ansi" : ""), bytes);
        }
    }
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    gRoot = QString::fromLocal8Bit(argv[1]);
    CompoundSeeds();
    PropertySetSeeds();
    return 0;
}
