#pragma once

#include "ui/look/MotionAnimation.h"

#include <QPixmap>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace brimvale {

// Brings `content` in with a fade and a move down from the top edge, and takes it out the same way.
// What the frame shows changes at once: brought in, the content is there for focus and accessibility
// from the first frame; taken out, it is hidden at once and only a picture of it leaves. `grows`: the
// frame's height eases with the same curve, and at rest the frame asks for exactly what the content
// asks for. `fills`: the frame takes the room its layout gives it and only the drawing moves.
// `arrivesInPlace`: it takes its full room at once when it comes, and gives it up easing when it goes.
class RevealFrame final : public QWidget {
    Q_OBJECT
public:
    enum class Sizing { grows, fills, arrivesInPlace };

    RevealFrame(QWidget* content, MotionCurve curve, Sizing sizing, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    bool isShown() const { return shown_; }
    // Eased only while the frame's parent is on screen; otherwise it takes its end state at once.
    void setShown(bool shown);
    // Whether an arriving content fades in besides moving (on by default).
    void setFades(bool fades) { fades_ = fades; }
    bool isMoving() const { return motion_->isRunning(); }
    MotionAnimation* motion() const { return motion_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    // The motion is over: the frame rests shown or hidden.
    void settled();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ease(double target);
    void step(double reveal);
    void finish();
    bool inMotion() const;
    bool heightEases() const;
    double shownShare() const;
    int naturalHeight(int width) const;
    // `natural` cut to the share of the frame shown.
    int easedHeight(int natural) const;
    QSize bounded(QSize size) const;
    void placeContent();

    QWidget* content_;
    Sizing sizing_;
    MotionAnimation* motion_;
    bool shown_ = true;
    bool fades_ = true;
    double reveal_ = 1.0;
    QPixmap leaving_;
    QGraphicsOpacityEffect* fade_ = nullptr;
};

} // namespace brimvale
