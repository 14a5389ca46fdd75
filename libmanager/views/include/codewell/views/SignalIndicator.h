// The signal indicator of the "Capture" page: a small receiver lamp that is
// dark while the capture unit sees no carrier and lit while it sees one. The
// two pictures have the same size and are drawn centred on the button-face
// colour, so switching between them never moves anything around it.
//
// A screen reader reads it as "Signal" with "Carrier seen" or "No carrier".
//
// Threads: the interface thread.
#pragma once

#include <QWidget>

namespace kv::codewell {

class SignalIndicator : public QWidget {
    Q_OBJECT
public:
    explicit SignalIndicator(QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
};

}  // namespace kv::codewell
