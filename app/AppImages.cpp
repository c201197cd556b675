#include "app/AppImages.h"
#include "model/Zentu.QVT.Lib.Common.h"
#include <QFont>
#include <QPainter>

const char *const MakerHomePage = "https://nevaro.example/";
const char *const MakerEmail = "support@nevaro.example";

namespace {
const char *const kBrowserFiles[BrowserIDCount] = {
    "browser-ie", "browser-edge", "browser-firefox", "browser-chrome", "browser-safari", "browser-opera",
    "browser-vivaldi", "browser-yandex", "browser-seamonkey", "browser-palemoon", "browser-edgechromium",
    "browser-brave",
};

TImageList MakeList(int ASize, std::initializer_list<const char *> ANames)
{
    TImageList list(ASize, ASize);
    for (const char *name : ANames)
        list.Add(ResourceIcon(QString::fromLatin1(name)));
    return list;
}

TImageList MakeBrowserList(int ASize)
{
    TImageList list(ASize, ASize);
    for (const char *name : kBrowserFiles)
        list.Add(ResourceIcon(QString::fromLatin1(name)));
    return list;
}
} // namespace

static void InitNevaroResources()
{
    Q_INIT_RESOURCE(nevaro);
}

// The resources live in a static library: nothing would pull them in without this call.
void InitAppResources()
{
    static const bool initialised = (InitNevaroResources(), true);
    (void)initialised;
}

QIcon ResourceIcon(const QString &AName)
{
    InitAppResources();
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(AName));
}

QIcon AppIcon()
{
    static const QIcon icon = ResourceIcon(QStringLiteral("nevaro"));
    return icon;
}

QPixmap MakerLogo()
{
    return ResourceIcon(QStringLiteral("zentu-logo")).pixmap(QSize(120, 59));
}

const TImageList &ToolbarImages()
{
    static const TImageList list =
        MakeList(16, {"open", "exit", "tilever", "tilehor", "cascade", "local", "refresh"});
    return list;
}

const TImageList &WindowImages()
{
    static const TImageList list =
        MakeList(16, {"wintitle", "restore", "minimize", "maximize", "close", "viewer", "history"});
    return list;
}

const TImageList &BrowserImages16()
{
    static const TImageList list = MakeBrowserList(16);
    return list;
}

const TImageList &BrowserImages32()
{
    static const TImageList list = MakeBrowserList(32);
    return list;
}

QPixmap SupportedBrowsersPicture()
{
    QPixmap picture(432, 246);
    picture.fill(Qt::white);
    QPainter canvas(&picture);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::TextAntialiasing);
    QFont title(QStringLiteral("Tahoma"));
    title.setPointSize(9);
    title.setBold(true);
    canvas.setFont(title);
    canvas.setPen(QColor(0x00, 0x50, 0x90));
    canvas.drawText(QRect(8, 2, 416, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Supported browsers"));
    canvas.setPen(QColor(0xC8, 0xD8, 0xE8));
    canvas.drawLine(8, 25, 424, 25);
    QFont name(QStringLiteral("Tahoma"));
    name.setPointSize(8);
    canvas.setFont(name);
    canvas.setPen(QColor(0x30, 0x30, 0x30));
    // Two columns of six, in identifier order down each column.
    const int rowHeight = 36, top = 32, columnWidth = 212;
    for (int id = 0; id < BrowserIDCount; ++id) {
        const int x = 8 + (id / 6) * columnWidth;
        const int y = top + (id % 6) * rowHeight;
        BrowserImages32().Draw(canvas, x, y, id);
        canvas.drawText(QRect(x + 38, y, columnWidth - 44, 32), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                        BrowserNames[TBrowserID(id)]);
    }
    return picture;
}
