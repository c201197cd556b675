#include "app/ClickLabel.h"
#include <QMouseEvent>

TClickLabel::TClickLabel(QWidget *AParent) : QLabel(AParent)
{
}

TClickLabel::TClickLabel(const QString &AText, QWidget *AParent) : QLabel(AText, AParent)
{
}

void TClickLabel::Click()
{
    if (FOnClick)
        FOnClick();
}

void TClickLabel::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(AEvent);
        return;
    }
    FPressed = true;
    if (FOnMouseDown)
        FOnMouseDown(AEvent);
    AEvent->accept();
}

void TClickLabel::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const bool wasPressed = FPressed;
    FPressed = false;
    if (AEvent->button() == Qt::LeftButton && wasPressed && rect().contains(AEvent->position().toPoint()))
        Click();
    else
        QLabel::mouseReleaseEvent(AEvent);
}
