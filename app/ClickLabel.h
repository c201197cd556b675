#pragma once
#include <QLabel>
#include <functional>

// A label (text or picture) that acts on a left click and on a left press.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit TClickLabel(QWidget *AParent = nullptr);
    TClickLabel(const QString &AText, QWidget *AParent = nullptr);
    void SetOnClick(const std::function<void()> &AHandler) { FOnClick = AHandler; }
    void SetOnMouseDown(const std::function<void(QMouseEvent *)> &AHandler) { FOnMouseDown = AHandler; }
    void Click();

protected:
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    std::function<void()> FOnClick;
    std::function<void(QMouseEvent *)> FOnMouseDown;
    bool FPressed = false;
};
