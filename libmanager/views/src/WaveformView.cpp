/*
 * Shows the waveform of one function's code in a scrollable strip with hover tips and a button
 * that copies it as a picture. WaveformView holds the Waveform built by setFunction and a
 * horizontal scroll bar whose value is the waveform pixel at the strip's left edge. WaveformCanvas
 * paints from that state and passes pointer moves and resizes back to the view. A resting pointer
 * lets hoverTimer_ run out and show a tip label for the entry under it, and tipTimer_ later hides
 * it. An empty waveform, from a null or malformed function, turns off scrolling, key and wheel
 * handling, tips and copying.
 */
#include "codewell/views/WaveformView.h"

#include "WaveformPainting.h"
#include "base/Cp1252.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::codewell {

using ircode::Waveform;

namespace {

QString fromStored(const std::string& text) { return QString::fromStdString(cp1252::toUtf8(text)); }

// One shortest duration: Waveform scales it to 8 pixels.
constexpr int kLineStep = 8;
constexpr int kCopyButtonWidth = 45;

}  // namespace

// The drawing surface: paints the visible part of the waveform and the
// encoding text, and reports the pointer to the view, which owns the hover
// tip and the scroll state.
class WaveformCanvas : public QWidget {
public:
    // Mouse tracking delivers moves without a pressed button, which the hover tips need; the
    // minimum height fits the waveform's bitmap.
    explicit WaveformCanvas(WaveformView& view) : QWidget(&view), view_(view) {
        setMouseTracking(true);
        setMinimumHeight(Waveform::kBitmapHeight);
        // Opaque paint events skip clearing the background, so paintEvent fills the exposed
        // rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAccessibleName(QStringLiteral("Waveform"));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::black);
        const Waveform& waveform = view_.waveform_;
        if (waveform.empty()) return;

        // Canvas x plus the bar's value is the waveform pixel: at value 100, an exposed rectangle
        // from x 0 to 399 asks for pixels 100 to 499.
        const int offset = view_.bar_->value();
        painter.save();
        painter.translate(-offset, 0);
        paintWaveform(painter, waveform, WaveformPens::screen(), std::int64_t(offset) + event->rect().left(),
                      std::int64_t(offset) + event->rect().right());
        // Dropping the translation here lets the text below be drawn in canvas coordinates.
        painter.restore();

        // The text stays put while the waveform scrolls, so it can always be read.
        painter.setPen(Qt::green);
        painter.setFont(waveformTextFont());
        painter.drawText(QRect(4, kWaveformTextTop, width() - 8, height() - kWaveformTextTop),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, fromStored(waveform.encodingText()));
    }
    void mouseMoveEvent(QMouseEvent* event) override { view_.pointerMoved(event->position().toPoint()); }
    void leaveEvent(QEvent*) override { view_.pointerLeft(); }
    // The page width follows the canvas width, and the scroll range follows the page.
    void resizeEvent(QResizeEvent*) override { view_.updateScrollRange(); }

private:
    WaveformView& view_;
};

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    canvas_ = new WaveformCanvas(*this);
    bar_ = new QScrollBar(Qt::Horizontal, this);
    bar_->setAccessibleName(QStringLiteral("Waveform position"));
    copy_ = new QPushButton(QStringLiteral("&Copy"), this);
    copy_->setToolTip(QStringLiteral("Copy the waveform to the clipboard as a picture"));
    // The copy button takes the scroll bar's height, so the bottom row is one bar tall.
    const int barHeight = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar_);
    copy_->setFixedSize(kCopyButtonWidth, barHeight);
    bar_->setFixedHeight(barHeight);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    bottom->addWidget(bar_, 1);
    bottom->addWidget(copy_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(canvas_, 1);
    layout->addLayout(bottom);

    // Strong focus lets the arrow, page, Home and End keys reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    hoverTimer_.setSingleShot(true);
    hoverTimer_.setInterval(Waveform::kHoverDelayMs);
    tipTimer_.setSingleShot(true);
    tipTimer_.setInterval(Waveform::kTipShownMs);
    connect(&hoverTimer_, &QTimer::timeout, this, &WaveformView::showTip);
    connect(&tipTimer_, &QTimer::timeout, this, &WaveformView::hideTip);
    // A scroll moves the content under a shown tip, so the tip goes.
    connect(bar_, &QScrollBar::valueChanged, this, [this] {
        hideTip();
        canvas_->update();
    });
    connect(copy_, &QPushButton::clicked, this, &WaveformView::copyToClipboard);

    // Starts in the empty state: bar and button disabled, range 0 to 0.
    setFunction(nullptr);
}

WaveformView::~WaveformView() {
    hideTip();
    // The canvas calls back into this view; it goes while the view's
    // members are still whole.
    delete canvas_;
    canvas_ = nullptr;
}

QWidget* WaveformView::canvas() const { return canvas_; }

QSize WaveformView::sizeHint() const { return {400, Waveform::kBitmapHeight + bar_->sizeHint().height()}; }

// Any pending or shown tip is dropped first, since it belongs to the old waveform.
void WaveformView::setFunction(const ircode::FunctionBlock* function) {
    hoverTimer_.stop();
    hideTip();
    // A malformed code has an empty waveform and is shown as no code.
    waveform_ = function ? Waveform::fromFunction(*function) : Waveform();
    // function is read only when the waveform is non-empty, which needs a non-null function.
    functionName_ = waveform_.empty() ? std::string() : function->name;

    const bool shown = !waveform_.empty();
    bar_->setEnabled(shown);
    copy_->setEnabled(shown);
    updateScrollRange();
    // Each new code starts at its left end.
    bar_->setValue(bar_->minimum());
    canvas_->setAccessibleDescription(shown ? fromStored(waveform_.encodingText()) : QString());
    canvas_->update();
}

void WaveformView::updateScrollRange() {
    // Returns early while either widget is missing, as once the destructor has cleared canvas_.
    if (!canvas_ || !bar_) return;
    if (waveform_.empty()) {
        bar_->setRange(0, 0);
        return;
    }
    // The bar's value is the left edge of the page; the page's right-most
    // pixel may go up to the end of the scrollable extent.
    const int page = std::max(1, canvas_->width());
    const auto minimum = waveform_.scrollMinimum();
    const auto maximum = std::max(minimum, waveform_.scrollMaximum() - page + 1);
    bar_->setRange(static_cast<int>(minimum), static_cast<int>(maximum));
    bar_->setPageStep(page);
    bar_->setSingleStep(kLineStep);
}

void WaveformView::keyPressEvent(QKeyEvent* event) {
    // With no waveform the keys go to the base class, so a parent may still handle them.
    if (waveform_.empty()) return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Left: bar_->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: bar_->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_PageUp: bar_->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_PageDown: bar_->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case Qt::Key_Home: bar_->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case Qt::Key_End: bar_->triggerAction(QAbstractSlider::SliderToMaximum); break;
    // Other keys pass on; only the six handled ones are accepted.
    default: return QWidget::keyPressEvent(event);
    }
    event->accept();
}

void WaveformView::wheelEvent(QWheelEvent* event) {
    if (waveform_.empty()) return QWidget::wheelEvent(event);
    // The wheel is handed to the scroll bar, which moves the waveform as if the bar itself had
    // been scrolled.
    QApplication::sendEvent(bar_, event);
}

void WaveformView::pointerMoved(QPoint pos) {
    if (waveform_.empty()) return;
    // The last position is the one showTip looks up.
    hoverPos_ = pos;
    hoverTimer_.start();  // restarts: the tip waits until the pointer rests
}

void WaveformView::pointerLeft() {
    hoverTimer_.stop();
    hideTip();
}

void WaveformView::showTip() {
    hideTip();
    // The lookup uses the waveform pixel, canvas x plus the bar's value, and the y as well; no
    // entry there means no tip.
    const auto entry = waveform_.entryAt(std::int64_t(hoverPos_.x()) + bar_->value(), hoverPos_.y());
    if (!entry) return;

    // A label with the ToolTip window flag, given QToolTip's palette and font, looks like a
    // tooltip while tipTimer_ and hideTip decide how long it stays.
    auto* tip = new QLabel(fromStored(waveform_.tipText(*entry)), this, Qt::ToolTip);
    tip->setObjectName(QStringLiteral("waveformTip"));
    tip->setPalette(QToolTip::palette());
    tip->setFont(QToolTip::font());
    tip->setForegroundRole(QPalette::ToolTipText);
    tip->setBackgroundRole(QPalette::ToolTipBase);
    tip->setAutoFillBackground(true);
    tip->setFrameStyle(QFrame::Box | QFrame::Plain);
    tip->setMargin(2);
    tip->adjustSize();
    tip->move(canvas_->mapToGlobal(hoverPos_ + QPoint(Waveform::kTipOffsetX, Waveform::kTipOffsetY)));
    tip->show();
    // tip_ lets hideTip remove the label when tipTimer_ runs out or anything else hides it.
    tip_ = tip;
    tipTimer_.start();
}

// Called before each new tip and on leaving, scrolling, a new function and destruction, so at most
// one tip label exists.
void WaveformView::hideTip() {
    tipTimer_.stop();
    delete tip_.data();
}

QImage WaveformView::copyImage() const {
    if (waveform_.empty()) return {};
    // The picture is bitmapWidth wide and as tall as the canvas minimum; a white ground and black
    // pens let the threshold below keep every line.
    QImage image(static_cast<int>(waveform_.bitmapWidth()), Waveform::kBitmapHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // Hard edges: the picture is thresholded to one bit below.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        // The margin shifts the waveform, and the caption after the reset starts at the same x.
        painter.translate(Waveform::kBitmapMargin, 0);
        // The whole waveform, pixels 0 to widthPixels, not just the visible page.
        paintWaveform(painter, waveform_, WaveformPens::picture(), 0, waveform_.widthPixels());
        painter.resetTransform();
        painter.setPen(Qt::black);
        painter.setFont(waveformTextFont());
        painter.drawText(QRect(Waveform::kBitmapMargin, kWaveformTextTop, image.width() - Waveform::kBitmapMargin,
                               Waveform::kBitmapHeight - kWaveformTextTop),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         fromStored(waveform_.copyCaption(functionName_)));
    }
    // One bit per pixel, black or white; an empty waveform has already returned a null image.
    return image.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::ThresholdDither);
}

void WaveformView::copyToClipboard() {
    if (waveform_.empty()) return;
    QApplication::clipboard()->setImage(copyImage());
}

}  // namespace kv::codewell
