#pragma once
#include <QIcon>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QSize>

// A list of same-sized images addressed by index, as menus, buttons and trees share them.
class TImageList {
public:
    TImageList() = default;
    TImageList(int AWidth, int AHeight) : FWidth(AWidth), FHeight(AHeight) {}

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    QSize Size() const { return QSize(FWidth, FHeight); }
    int Count() const { return int(FIcons.size()); }
    bool IsValidIndex(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }

    void Add(const QIcon &AIcon) { FIcons.append(AIcon); }
    // An empty icon for an index outside the list.
    QIcon Icon(int AIndex) const { return IsValidIndex(AIndex) ? FIcons[AIndex] : QIcon(); }
    QPixmap Pixmap(int AIndex) const { return IsValidIndex(AIndex) ? FIcons[AIndex].pixmap(Size()) : QPixmap(); }
    void Draw(QPainter &ACanvas, int AX, int AY, int AIndex) const
    {
        if (IsValidIndex(AIndex))
            FIcons[AIndex].paint(&ACanvas, AX, AY, FWidth, FHeight);
    }

private:
    int FWidth = 16;
    int FHeight = 16;
    QList<QIcon> FIcons;
};
