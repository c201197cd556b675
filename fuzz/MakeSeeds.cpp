// Writes the seed corpora of the fuzz targets: small files made by our own code, one folder per
// target under the folder given. The shared real-world fixtures are never copied here; the fuzz
// script adds them as read-only seeds when they are present.
//     build-fuzz/fuzz_make_seeds fuzz/corpus
#include "model/Zentu.QVT.Lib.Browser.h"
#include "model/Zentu_SIF.h"
#include "model/Zentu_SS.h"
#include "platform/CompoundFile.h"
#include "platform/PropertySet.h"
#include "tests/IndexDATBuilder.h"
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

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

// --- history files ---------------------------------------------------------------------------

class TSeedBrowser : public TQVT_Browser {
public:
    explicit TSeedBrowser(TBrowserID AID) : TQVT_Browser(nullptr) { SetBrowserID(AID); }
    void RefreshData() override {}
};

THistory SeedRecords()
{
    THistory records;
    auto add = [&](int AVisits, TDateTime AFirst, TDateTime ALast, const QString &ATitle, const QString &AURL) {
        TURLRecord r;
        r.Browser = bidChrome;
        r.VisitCount = uint32_t(AVisits);
        r.FirstVisited = AFirst;
        r.LastVisited = ALast;
        r.Title = ATitle;
        r.URL = AURL;
        records.append(r);
    };
    add(1, 45000.25, 45000.5, QStringLiteral("Example"), QStringLiteral("https://example.org/"));
    add(3, 0, 45001.125, QStringLiteral("semi; colon\r\nand <cr> text"), QStringLiteral("https://example.org/a;b?c=\n"));
    add(-1, -2.5, 1e6, QString(), QStringLiteral("file:///C:/x"));
    add(7, 44000, 44000.0000001, QStringLiteral("Caf\u00e9 \u4e2d\u6587"), QStringLiteral("https://example.org/\u00e9"));
    return records;
}

QByteArray StreamBytes(const QStringList &ALines, TCodeStreamProcedure ACodeStream)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    WriteStreamLines(ALines, buffer, ACodeStream);
    buffer.close();
    return bytes;
}

void HistorySeeds()
{
    QStringList lines;
    RecordsToLines(SeedRecords(), lines, 0);
    Put("HistoryLines", QStringLiteral("coded.bin"), StreamBytes(lines, ZCodeStream));
    Put("HistoryLines", QStringLiteral("plain.txt"), StreamBytes(lines, nullptr));
    Put("HistoryLines", QStringLiteral("ansi.txt"), StreamBytes(lines.mid(0, 3), nullptr));
    Put("HistoryLines", QStringLiteral("odd-lines.txt"), QByteArray("3;x\r\n\n-1;;;;;\r;\r\n5;2;1.5;2.5;t<SEMI>;u<cr><Lf>"));
    Put("HistoryLines", QStringLiteral("utf16.txt"), QByteArray("\xFF\xFE" "3\0;\0" "1\0\r\0\n\0", 12));
    // Blocks: a short text (an empty block, then the last stretch), and one whose stretch follows
    // a block of its own, in the code page and as UTF-8.
    QStringList many;
    for (int i = 0; many.size() < 1200; ++i)
        for (const QString &line : std::as_const(lines))
            many << line;
    QStringList utf8 = many;
    utf8[700] += QStringLiteral("\u0416");
    Put("HistoryBlocks", QStringLiteral("short.bin"), StreamBytes(lines, ZCodeStream));
    Put("HistoryBlocks", QStringLiteral("two-blocks.bin"), StreamBytes(many, ZCodeStream));
    Put("HistoryBlocks", QStringLiteral("two-blocks-utf8.bin"), StreamBytes(utf8, ZCodeStream));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seed.qvd"));
    TStorageInfoRecord info;
    info.SIFVersion = 1;
    info.SIFFormat = 1;
    info.Machine = QStringLiteral("SEEDHOST");
    info.LoggedUser = QStringLiteral("seed");
    info.Application = QStringLiteral("Nevaro");
    info.Timestamp = 45000.75;
    WriteStorageInfo(path, info);
    bool header = false;
    for (const TBrowserID id : {bidChrome, bidFirefox}) {
        TSeedBrowser b(id);
        for (const TURLRecord &r : SeedRecords())
            b.AddRecord(r);
        b.SaveToStorage(path, header, 1, QString(), id == bidChrome ? ZCodeStream : nullptr);
    }
    Put("HistoryFile", QStringLiteral("two-browsers.qvd"), ReadAll(path));
    const QString empty = dir.filePath(QStringLiteral("empty.qvd"));
    TSeedBrowser none(bidChrome);
    none.SaveToStorage(empty, header, 1, QString(), ZCodeStream);
    Put("HistoryFile", QStringLiteral("empty-chrome.qvd"), ReadAll(empty));
    // A stored text that is not valid UTF-8: it loads as nothing and is never appended over.
    const QString invalid = dir.filePath(QStringLiteral("invalid.qvd"));
    {
        TStructuredStorage root(nullptr, StgCreateDocfile(invalid, STGM_CREATE_READWRITE));
        std::unique_ptr<TStorageStream> s(root.OpenStream(QStringLiteral("Chrome\\History"), STGM_OPEN_READWRITE, true));
        QByteArray text("\xEF\xBB\xBF" "3;1;0;45000.5;ok;https://a/\r\n3;1;0;45001.5;bad \xFF;https://b/\r\n");
        QBuffer in(&text), out;
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::ReadWrite);
        ZCodeStream(in, out);
        s->Write(out.data().constData(), out.data().size());
        s.reset();
        root.Commit();
    }
    Put("HistoryFile", QStringLiteral("invalid-text.qvd"), ReadAll(invalid));
}

// --- browser files ---------------------------------------------------------------------------

const QByteArray kMorkHead = "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n"
                             "< <(a=c)> // (f=iso-8859-1)\n"
                             "  (B8=Typed)(B9=LastPageVisited)(BA=ByteOrder)(80=ns:history:db:row:scope:history:all)\n"
                             "  (81=ns:history:db:table:kind:history)(82=URL)(83=Referrer)(84=LastVisitDate)\n"
                             "  (85=FirstVisitDate)(86=VisitCount)(87=Name)(88=Hostname)(89=Hidden)>\n\n";

void MorkSeeds()
{
    Put("Mork", QStringLiteral("one-row.dat"),
        kMorkHead + "<(80=LE)(B1=https://www.mozilla.org/)(B2=Mozilla)>\n"
                    "{1:^80 {(k^81:c)(s=9)[1(^BA=LE)]}\n"
                    "  [-A8(^82^B1)(^84=1183456789000000)(^86=3)(^87^B2)]}\n");
    Put("Mork", QStringLiteral("rows-and-groups.dat"),
        kMorkHead + "<(B1=https://a/$20b\\\n c)(B3=T$C3$A9)>\n"
                    "[A1(^82^B1)(^86=5)(^84=2000000)(^85=1000000)(^87^B3)]\n"
                    "@$${2{@\n[A2(^84=1000000)(^85=3000000)(^82=https://b/\\)x)]\n@$$}2}@\n"
                    "[-A3(^82^B9)(^84=zz)]\n");
}

void OperaSeeds()
{
    Put("OperaDat", QStringLiteral("two-visits.dat"),
        "Old Opera\nhttps://old.example/\n1000000000\n-1\n"
        "T\xC3\xA9tre\r\nhttps://b.example/?q=1\r\n 1200000000 \r\n3\r\n");
    Put("OperaDat", QStringLiteral("bom-and-cut.dat"), "\xEF\xBB\xBF" "a\nhttp://a/\n99999999999\n");
}

void ProfilesSeeds()
{
    Put("ProfilesIni", QStringLiteral("firefox.ini"),
        "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/abc.default\nDefault=1\n\n"
        "[Profile1]\nName=other\nIsRelative=0\nPath=C:\\Users\\u\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\x.y\n\n"
        "[Install4F96D1932A9F858E]\nDefault=Profiles/abc.default\nLocked=1\n");
    Put("ProfilesIni", QStringLiteral("odd.ini"),
        "; comment\n[profile0]\npath = /abs/path\nPATH=second\n[Profile1]\nPath=../../up\n[Profile2]\nPath=\n");
}

void IndexDATSeeds()
{
    const uint64_t last = 0x01D0000000000000ULL;
    TIndexDATBuilder b;
    b.HashTable();
    TIndexDATRecord url;
    url.Location = "Visited: user@http://example.com/";
    url.FirstVisited = last - 10000000;
    url.LastVisited = last;
    url.Hits = 2;
    url.Data = TIndexDATBuilder::WideTitle(QStringLiteral("Example Domain"));
    b.Link(b.Record(url), 0x1000);
    TIndexDATRecord leak = url;
    leak.Kind = TIndexDATBuilder::kLEAK;
    leak.Location = "Visited: user@http://leak.example/";
    leak.Data = TIndexDATBuilder::AnsiTitle("Leak");
    b.Link(b.Record(leak), 0x2000);
    b.Link(b.Redirect("http://redirect.example/"), 0x3005);
    Put("IndexDAT", QStringLiteral("three-kinds.dat"), b.Finish());

    TIndexDATBuilder two;
    two.HashTable();
    TIndexDATRecord plain;
    plain.Location = ":2023010120230108: user@https://weekly.example/";
    plain.LastVisited = last;
    two.Link(two.Record(plain), 0x1000);
    two.HashTable();
    two.Link(two.Record(plain), 0x1001);
    Put("IndexDAT", QStringLiteral("two-tables.dat"), two.Finish());
}

QByteArray SafariXml(const QByteArray &AEntries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n<key>WebHistoryFileVersion</key>\n<integer>1</integer>\n"
           "<key>WebHistoryDates</key>\n<array>\n" + AEntries + "</array>\n</dict>\n</plist>\n";
}

QByteArray SafariEntry(const QByteArray &AUrl, const QByteArray &ATitle, const QByteArray &ADate)
{
    QByteArray e = "<dict>\n<key></key>\n<string>" + AUrl + "</string>\n";
    if (!ATitle.isEmpty())
        e += "<key>title</key>\n<string>" + ATitle + "</string>\n";
    return e + "<key>lastVisitedDate</key>\n<string>" + ADate + "</string>\n<key>visitCount</key>\n<integer>2</integer>\n</dict>\n";
}

void SafariSeeds()
{
    const QByteArray xml = SafariXml(SafariEntry("http://www.apple.com/", "Apple", "600000000.5") +
                                     SafariEntry("https://example.org/a?b=c&amp;d", "", "600000001.5") +
                                     SafariEntry("https://example.org/long/" + QByteArray(300, 'x'),
                                                 "T\xC3\xA9tre &lt;b&gt;", "-1"));
    Put("SafariXmlPlist", QStringLiteral("history.xml.plist"), xml);
    Put("SafariXmlPlist", QStringLiteral("lower-key.plist"),
        SafariXml(SafariEntry("http://a/", "A", "1e3")).replace("WebHistoryDates", "webhistorydates"));
    // The binary form: plistutil converts our XML, when it is installed.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("plistutil"));
    if (tool.isEmpty()) {
        std::fprintf(stderr, "plistutil not found: no binary plist seeds\n");
        return;
    }
    QTemporaryDir dir;
    Put("SafariBinaryPlist", QStringLiteral(".probe"), QByteArray());
    QFile::remove(gRoot + QStringLiteral("/SafariBinaryPlist/.probe"));
    const QString in = dir.filePath(QStringLiteral("in.plist"));
    const QString out = dir.filePath(QStringLiteral("out.plist"));
    {
        QFile f(in);
        f.open(QIODevice::WriteOnly);
        f.write(xml);
    }
    if (QProcess::execute(tool, {QStringLiteral("-i"), in, QStringLiteral("-o"), out, QStringLiteral("-f"), QStringLiteral("bin")}) == 0)
        Put("SafariBinaryPlist", QStringLiteral("history.bin.plist"), ReadAll(out));
}

// The WebCache target reads its input through FuzzedDataProvider: any bytes are a database;
// a few fixed random ones start it on tables of several rows.
void WebCacheSeeds()
{
    QRandomGenerator rng(20240601);
    for (int i = 0; i < 4; ++i) {
        QByteArray bytes(64 << i, '\0');
        for (char &c : bytes)
            c = char(rng.bounded(256));
        Put("WebCache", QStringLiteral("random-%1.bin").arg(i), bytes);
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
    HistorySeeds();
    MorkSeeds();
    OperaSeeds();
    ProfilesSeeds();
    IndexDATSeeds();
    SafariSeeds();
    WebCacheSeeds();
    return 0;
}
