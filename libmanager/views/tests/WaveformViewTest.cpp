#include "codewell/views/WaveformView.h"

#include "CodeFixtures.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace kv::codewell {
namespace {

using ircode::Waveform;
using test::necFunction;
using test::timedCode;

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// Pixels of a row of `image` from x0 to x1 (inclusive) of one colour.
int countInRow(const QImage& image, int y, int x0, int x1, QRgb colour) {
    int n = 0;
    for (int x = std::max(x0, 0); x <= std::min(x1, image.width() - 1); ++x) n += image.pixel(x, y) == colour;
    return n;
}
int countInRows(const QImage& image, int y0, int y1, QRgb colour) {
    int n = 0;
    for (int y = y0; y <= y1 && y < image.height(); ++y) n += countInRow(image, y, 0, image.width() - 1, colour);
    return n;
}

class WaveformViewTest : public ::testing::Test {
protected:
    WaveformViewTest() {
        view.resize(400, 140);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    QImage canvasPicture() { return view.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The canvas position over the middle of entry i at height y.
    QPoint over(std::size_t i, int y = 30) {
        const auto& w = view.waveform();
        const auto start = i == 0 ? 0 : w.pixel(w.entries()[i - 1].end);
        const auto end = w.pixel(w.entries()[i].end);
        return {int((start + end) / 2 - view.scrollBar()->value()), y};
    }

    // The pointer moves to `at` on the canvas (a move event as the platform
    // sends it; the offscreen platform has no pointer of its own to move).
    void pointTo(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, view.canvas()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view.canvas(), &move);
    }

    WaveformView view;
};

TEST_F(WaveformViewTest, ScrollsOverTheWaveformByBarAndKeys) {
    const auto nec = necFunction();
    view.setFunction(&nec);
    const auto& w = view.waveform();
    auto* bar = view.scrollBar();
    const int page = view.canvas()->width();
    ASSERT_GT(w.widthPixels(), 3 * page);

    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->minimum(), -6);
    EXPECT_EQ(bar->value(), -6);
    // The last page ends 7 pixels past the waveform.
    const int last = int(w.widthPixels()) + 7 - page + 1;
    EXPECT_EQ(bar->maximum(), last);
    EXPECT_EQ(bar->pageStep(), page);

    // The rising edge at x = 0 sits 6 pixels in; the leader is in the
    // once part's yellow.
    QImage picture = canvasPicture();
    EXPECT_EQ(picture.pixel(6, 30), QColor(Qt::yellow).rgb());
    EXPECT_EQ(picture.pixel(5, 30), kBlack);
    EXPECT_GT(countInRow(picture, Waveform::kMarkY, 7, 100, QColor(Qt::yellow).rgb()), 90);

    const struct {
        Qt::Key key;
        int value;
    } keys[] = {{Qt::Key_End, last},      {Qt::Key_Left, last - 8}, {Qt::Key_Home, -6},
                {Qt::Key_Right, -6 + 8},  {Qt::Key_PageDown, 2 + page}, {Qt::Key_PageUp, 2}};
    for (const auto& k : keys) {
        QTest::keyClick(&view, k.key);
        EXPECT_EQ(bar->value(), k.value) << "key " << k.key;
    }

    // At the end only the repeated part (green) shows: its last gap runs
    // along the bottom.
    bar->setValue(last);
    picture = canvasPicture();
    EXPECT_GT(countInRow(picture, Waveform::kSpaceY, 0, page - 9, QColor(Qt::green).rgb()), page - 20);
    EXPECT_EQ(countInRows(picture, 0, Waveform::kSpaceY, QColor(Qt::yellow).rgb()), 0);
}

TEST_F(WaveformViewTest, ShowsTheEncodingTextAndGivesItToScreenReaders) {
    const auto nec = necFunction();
    view.setFunction(&nec);
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(view.canvas());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->text(QAccessible::Name), "Waveform");
    EXPECT_EQ(canvas->text(QAccessible::Description), test::kNecEncoding);
    // Written in green below the waveform (smoothed, so in shades of it).
    const QImage picture = canvasPicture();
    int green = 0, other = 0;
    for (int y = 58; y < 80; ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.green() > 0 && c.red() == 0 && c.blue() == 0) ++green;
            else if (c.rgb() != kBlack) ++other;
        }
    }
    EXPECT_GT(green, 50);
    EXPECT_EQ(other, 0);
}

TEST_F(WaveformViewTest, ALongGapIsDrawnShortenedButItsTipGivesTheRealDuration) {
    // Tmin 100 us; the 50 ms gap ends the repeated part.
    const auto code = timedCode({100, 300, 50000}, {1, 2, 1, 2, 1, 3}, 2);
    view.setFunction(&code);
    const auto& w = view.waveform();
    ASSERT_TRUE(w.entries()[5].shortened);

    // The gap: dotted red along the bottom, over its 400 us.
    const QImage picture = canvasPicture();
    const int gapStart = int(w.pixel(w.entries()[4].end)) + 6, gapEnd = int(w.pixel(w.entries()[5].end)) + 6;
    const QRgb red = QColor(Qt::red).rgb();
    EXPECT_GT(countInRow(picture, Waveform::kSpaceY, gapStart + 1, gapEnd, red), 0);
    EXPECT_EQ(countInRow(picture, Waveform::kSpaceY, gapStart + 1, gapEnd, QColor(Qt::green).rgb()), 0);

    const struct {
        std::size_t entry;
        const char* tip;
    } cases[] = {{5, "50.0 ms (500.0 T)"}, {0, "100 \u00B5s (1.0 T)"}, {1, "300 \u00B5s (3.0 T)"}};
    for (const auto& c : cases) {
        const QPoint at = over(c.entry);
        pointTo(at);
        const QString expected = QString::fromUtf8(c.tip);
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.tipWindow() && view.tipWindow()->text() == expected; }, 5000))
            << "entry " << c.entry << ": " << (view.tipWindow() ? view.tipWindow()->text().toStdString() : "no tip");
        if (view.tipWindow()) {
            EXPECT_EQ(view.tipWindow()->pos(), view.canvas()->mapToGlobal(at + QPoint(10, 20)));
        }
    }
    // The pointer leaving, or another code, takes the tip away.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.canvas(), &leave);
    EXPECT_EQ(view.tipWindow(), nullptr);
    pointTo(over(5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.tipWindow() != nullptr; }, 5000));
    view.setFunction(&code);
    EXPECT_EQ(view.tipWindow(), nullptr);
}

TEST_F(WaveformViewTest, CopyPutsAOneBitPictureOfTheWholeCodeOnTheClipboard) {
    const auto nec = necFunction();
    view.setFunction(&nec);
    const auto& w = view.waveform();
    QApplication::clipboard()->clear();
    QTest::mouseClick(view.copyButton(), Qt::LeftButton);

    EXPECT_EQ(view.copyImage().format(), QImage::Format_Mono);
    const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(copied.size(), QSize(int(w.widthPixels()) + 12, 80));
    const int width = copied.width();
    EXPECT_EQ(countInRows(copied, 0, 79, kBlack) + countInRows(copied, 0, 79, kWhite), width * 80);

    // The once part (the leader at the top) is dotted: black and white
    // alternate along it, 6 pixels in from the left edge.
    const int leaderEnd = int(w.pixel(w.entries()[0].end)) + 6;
    const int leaderBlack = countInRow(copied, Waveform::kMarkY, 7, leaderEnd - 1, kBlack);
    EXPECT_GT(leaderBlack, 0);
    EXPECT_LT(leaderBlack, leaderEnd - 7);
    EXPECT_EQ(countInRow(copied, Waveform::kMarkY, 0, 5, kBlack), 0);
    // The repeated part's last gap is solid along the bottom, up to 6
    // pixels before the right edge.
    const int gapStart = int(w.pixel(w.entries()[w.entries().size() - 2].end)) + 6;
    EXPECT_EQ(countInRow(copied, Waveform::kSpaceY, gapStart + 1, width - 7, kBlack), width - 7 - gapStart);
    EXPECT_EQ(countInRow(copied, Waveform::kSpaceY, width - 5, width - 1, kBlack), 0);
    // The caption below.
    EXPECT_GT(countInRows(copied, 58, 79, kBlack), 20);
}

TEST_F(WaveformViewTest, NoCodeClearsTheViewAndDisablesItsControls) {
    const auto nec = necFunction();
    ircode::FunctionBlock noCode;
    noCode.name = "Mute";
    auto malformed = necFunction();
    malformed.code.resize(malformed.code.size() - 3);

    const struct {
        const char* what;
        const ircode::FunctionBlock* function;
    } cases[] = {{"nothing", nullptr}, {"no code", &noCode}, {"malformed code", &malformed}};
    for (const auto& c : cases) {
        view.setFunction(&nec);
        ASSERT_TRUE(view.copyButton()->isEnabled());
        view.setFunction(c.function);
        EXPECT_TRUE(view.waveform().empty()) << c.what;
        EXPECT_FALSE(view.scrollBar()->isEnabled()) << c.what;
        EXPECT_FALSE(view.copyButton()->isEnabled()) << c.what;
        EXPECT_TRUE(view.canvas()->accessibleDescription().isEmpty()) << c.what;
        EXPECT_EQ(countInRows(canvasPicture(), 0, 79, kBlack), view.canvas()->width() * 80) << c.what;
        EXPECT_TRUE(view.copyImage().isNull()) << c.what;
    }
}

}  // namespace
}  // namespace kv::codewell
