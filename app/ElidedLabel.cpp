#include "app/ElidedLabel.h"
#include <QResizeEvent>

void TElidedLabel::SetFullText(const QString &AText)
{
    FFullText = AText;
    setToolTip(AText);
    Elide();
}

QSize TElidedLabel::minimumSizeHint() const
{
    return QSize(40, QLabel::minimumSizeHint().height());
}

void TElidedLabel::resizeEvent(QResizeEvent *AEvent)
{
    QLabel::resizeEvent(AEvent);
    Elide();
}

void TElidedLabel::Elide()
{
    const int room = contentsRect().width() - 2 * margin() - 4;
    setText(fontMetrics().elidedText(FFullText, Qt::ElideMiddle, qMax(0, room)));
}
