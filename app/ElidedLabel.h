#pragma once
#include <QLabel>

// A label that shows a long text cut in the middle ("/home/…/history/X.qvd") when it has not
// the room, with the whole text as its tip.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    void SetFullText(const QString &AText);
    QString FullText() const { return FFullText; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void Elide();
    QString FFullText;
};
