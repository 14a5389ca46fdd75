/*
 * Entry point of the designer program: it reads the command line and either runs one unattended
 * mode or starts the interactive designer. The unattended modes are a screenshot, copying a page
 * and pasting a page. Each builds a DesignerApplication and a CMainFrame, installs PrintingAsker
 * so questions and errors go to standard error, opens the system synchronously and exits with 0 or
 * 1. The interactive path first offers the file to a designer that is already running, then
 * listens for later open requests. It shows the splash for at least its minimum time, checks the
 * application folder and the hook, and enters the event loop.
 */
#include "designer/app/Shell.h"

#include "designer/app/Asker.h"
#include "designer/app/ClipboardCommands.h"
#include "designer/app/DesignerCommands.h"
#include "designer/app/DesignerApplication.h"
#include "designer/app/DeviceWindow.h"
#include "desktop/qt/InstanceServer.h"
#include "designer/app/MainFrame.h"
#include "designer/app/ShellMessages.h"
#include "designer/app/WorkspaceModel.h"
#include "designer/app/AboutBox.h"

#include <QApplication>
#include <QMdiArea>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QListView>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>

#include <iostream>
#include <vector>

#ifndef KV_VERSION
// Without a version definition, the application version is empty.
#define KV_VERSION ""
#endif

namespace kv::designer {

namespace {

// The shortest time the splash window stays up, in milliseconds.
constexpr int kSplashMinimumMs = 1500;

// The runs without a user print failures and answer every question No (or
// Cancel), or Yes when told to.
class PrintingAsker : public Asker {
public:
    explicit PrintingAsker(bool yes = false) : yes_(yes) {}
    // Set by showError, so callers know an error has already been printed and skip their own
    // general message.
    bool failed = false;

    QMessageBox::StandardButton question(const QString&, const QString& text, QMessageBox::StandardButtons buttons) override {
        if (yes_ && (buttons & QMessageBox::Yes)) {
            std::cerr << "mzaman: " << text.toStdString() << " (answered Yes)\n";
            return QMessageBox::Yes;
        }
        std::cerr << "mzaman: " << text.toStdString() << " (answered No)\n";
        // Cancel is returned when it is offered, otherwise No, so a Yes/No/Cancel question is
        // cancelled rather than declined.
        return buttons & QMessageBox::Cancel ? QMessageBox::Cancel : QMessageBox::No;
    }
    void showError(const MessageError& error) override {
        failed = true;
        std::cerr << "mzaman: [" << error.id() << "] " << error.what() << "\n";
    }
    void inform(const QString&, const QString& text) override { std::cerr << "mzaman: " << text.toStdString() << "\n"; }
    // Every dialog that needs a person gives no answer here, so commands that need a name, a type,
    // a file or a device choice back off.
    std::optional<QString> askName(const QString&, const QString&, const QString&, int) override { return std::nullopt; }
    std::optional<int> chooseDeviceType() override { return std::nullopt; }
    std::optional<QString> chooseSystemToOpen(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSystemToCreate(const QString&, const QString&) override { return std::nullopt; }
    std::optional<int> chooseDevice(const QString&, const model::SystemFile&) override { return std::nullopt; }
    std::optional<model::JobInfo> editJobInfo(const model::JobInfo&) override { return std::nullopt; }
    void showMemoryUsage(const QString&, const std::string&, const compiler::MemoryUsage&) override {}

private:
    bool yes_;
};

void settle() {
    // Layouts, the MDI area's geometry and the views' first paint are posted
    // work; two rounds let each finish what the first one started.
    for (int i = 0; i < 2; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

int runScreenshot(const QString& picture, const QStringList& rest, QSize size) {
    // Positional arguments are the system file followed by optional slots; without them only the
    // empty main window is captured. Each failure prints its reason and returns 1.
    DesignerApplication app;
    // Keeps this run out of the recent files list.
    app.setRemembersFiles(false);
    app.setApplicationFolder(DesignerApplication::findApplicationFolder());
    if (!app.installHook()) {
        std::cerr << "mzaman: " << designerText(kMsgHookNotInstalled).toStdString() << "\n";
        return 1;
    }
    CMainFrame frame(app);
    auto asker = std::make_unique<PrintingAsker>();
    // The reference stays valid after the move, because the frame owns the asker from here on.
    PrintingAsker& printing = *asker;
    frame.setAsker(std::move(asker));
    frame.resize(size);
    frame.show();
    settle();

    if (!rest.isEmpty()) {
        if (!frame.openSystem(rest[0])) {
            if (!printing.failed) std::cerr << "mzaman: " << rest[0].toStdString() << " was not opened\n";
            return 1;
        }
        // The devices named, each in its window, side by side; the first
        // device of the system when none is named.
        std::vector<int> shown;
        // With "out.png house.mza 0 3", slots 0 and 3 open side by side and slot 0's row is
        // selected. A slot that does not parse or is not in use ends the run.
        for (int i = 1; i < rest.size(); ++i) {
            bool ok = false;
            const int slot = rest[i].toInt(&ok);
            if (!ok || !frame.system()->file().inUse(slot)) {
                std::cerr << "mzaman: no device in slot " << rest[i].toStdString() << "\n";
                return 1;
            }
            shown.push_back(slot);
        }
        // When no slot is named, the device in the first workspace row is shown.
        if (shown.empty() && frame.workspaceModel().rowCount() > 0) shown.push_back(frame.workspaceModel().slotAt(0));
        for (int slot : shown)
            if (!frame.showDevice(slot)) return 1;
        if (shown.size() > 1) frame.mdiArea()->tileSubWindows();
        if (!shown.empty())
            if (auto index = frame.workspaceModel().rowOf(shown.front()))
                frame.workspaceView()->setCurrentIndex(frame.workspaceModel().index(*index));
    }
    settle();
    // grab renders the main window itself, whatever the screen shows.
    if (!frame.grab().save(picture, "PNG")) {
        std::cerr << "mzaman: " << designerText(kMsgScreenshotNotWritten, {picture.toStdString()}).toStdString() << "\n";
        return 1;
    }
    return 0;
}

// --copy-page / --paste-page: one Copy Keypad or Paste on a device window's
// page, as the Edit menu does it, over the clipboard channel the environment
// chooses; a paste is then saved into the system file.
int runPageClipboard(bool copying, const QString& pageText, const QStringList& rest, bool yes) {
    const char* usage = copying ? "mzaman: --copy-page PAGE SYSTEM.mza SLOT\n"
                                : "mzaman: --paste-page PAGE SYSTEM.mza SLOT [--yes]\n";
    bool pageOk = false, slotOk = false;
    const int page = pageText.toInt(&pageOk);
    // The slot is parsed only when there are exactly two positional arguments; otherwise slotOk
    // stays false and the usage line is printed.
    const int slot = rest.size() == 2 ? rest[1].toInt(&slotOk) : -1;
    // The page must lie in the range 0 up to, but not including, kPageCount.
    if (rest.size() != 2 || !pageOk || !slotOk || page < 0 || page >= model::kPageCount) {
        std::cerr << usage;
        return 1;
    }
    DesignerApplication app;
    app.setRemembersFiles(false);
    app.setApplicationFolder(DesignerApplication::findApplicationFolder());
    CMainFrame frame(app);
    auto asker = std::make_unique<PrintingAsker>(yes);
    PrintingAsker& printing = *asker;
    frame.setAsker(std::move(asker));
    if (!frame.openSystem(rest[0])) {
        if (!printing.failed) std::cerr << "mzaman: " << rest[0].toStdString() << " was not opened\n";
        return 1;
    }
    // An unused slot is reported through the asker, so it is printed in the same form as the other
    // errors.
    if (!frame.system()->file().inUse(slot)) {
        printing.showError(shellError(kMsgNoDeviceWindow, {slot}));
        return 1;
    }
    DeviceWindow* window = frame.showDevice(slot);
    if (!window) return 1;
    // The page is chosen on the view first, because Copy Keypad and Paste act on the view's
    // current page.
    window->view()->setPage(page);
    if (copying) return frame.clipboard().copyKeypad(*window) ? 0 : 1;
    if (!frame.clipboard().paste(*window)) {
        if (!printing.failed) std::cerr << "mzaman: nothing was pasted\n";
        return 1;
    }
    // A successful paste counts only once the device is saved into the system file.
    return frame.commands().saveDevice(slot) ? 0 : 1;
}

void showStartFailure(int id) {
    // No window exists yet, so the box has no parent.
    QApplication::beep();
    QMessageBox::critical(nullptr, applicationTitle(), designerText(id));
}

}  // namespace

QPixmap splashPicture() {
    QPixmap pixmap(520, 300);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(0x17, 0x2a, 0x45));
    sky.setColorAt(1, QColor(0x2d, 0x5b, 0x8c));
    p.fillRect(pixmap.rect(), sky);
    p.drawPixmap(36, 60, QIcon(QStringLiteral(":/designer/icons/mzaman.svg")).pixmap(112, 112));
    p.setPen(Qt::white);
    QFont title = p.font();
    title.setPointSize(20);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(170, 70, 330, 80), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, applicationTitle());
    QFont small = p.font();
    small.setPointSize(10);
    small.setBold(false);
    p.setFont(small);
    p.setPen(QColor(0xd0, 0xdc, 0xea));
    p.drawText(QRect(170, 150, 330, 24), Qt::AlignLeft, QStringLiteral("Whole-house audio system designer"));
    p.drawText(QRect(170, 174, 330, 24), Qt::AlignLeft, QStringLiteral("Version %1").arg(programVersion()));
    p.drawText(QRect(20, 262, 480, 24), Qt::AlignLeft, QStringLiteral("Copyright \u00A9 Aurelle"));
    return pixmap;
}

int runDesigner(QApplication& qapp) {
    QApplication::setApplicationName(QStringLiteral("mzaman"));
    QApplication::setApplicationDisplayName(applicationTitle());
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationVersion(QStringLiteral(KV_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/designer/icons/mzaman.svg")));
    QApplication::setDesktopFileName(QStringLiteral("mzaman"));

    QCommandLineParser parser;
    parser.setApplicationDescription(applicationTitle());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Write a picture of the main window to <file> and exit."),
                                        QStringLiteral("file"));
    const QCommandLineOption noSplash(QStringLiteral("no-splash"), QStringLiteral("Start without the splash window."));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("The main window's size for --screenshot (default 1280x800)."),
                                  QStringLiteral("WxH"), QStringLiteral("1280x800"));
    const QCommandLineOption copyPage(QStringLiteral("copy-page"),
                                      QStringLiteral("Copy page <page> of the device in SLOT of SYSTEM.mza to the "
                                                     "clipboard and exit."),
                                      QStringLiteral("page"));
    const QCommandLineOption pastePage(QStringLiteral("paste-page"),
                                       QStringLiteral("Paste the clipboard onto page <page> of the device in SLOT of "
                                                      "SYSTEM.mza, save the device and exit."),
                                       QStringLiteral("page"));
    const QCommandLineOption yes(QStringLiteral("yes"), QStringLiteral("Answer Yes to the questions of --paste-page."));
    parser.addOption(screenshot);
    parser.addOption(noSplash);
    parser.addOption(size);
    parser.addOption(copyPage);
    parser.addOption(pastePage);
    parser.addOption(yes);
    parser.addPositionalArgument(QStringLiteral("system"), QStringLiteral("The system file (.mza) to open."),
                                 QStringLiteral("[SYSTEM.mza]"));
    // process prints and exits on its own for --help and --version, and on errors in the options.
    parser.process(qapp);
    const QStringList positional = parser.positionalArguments();
    // --screenshot is checked before --copy-page and --paste-page, so it wins when several are
    // given.
    if (parser.isSet(screenshot)) {
        const QStringList wh = parser.value(size).split(QLatin1Char('x'));
        bool okW = false, okH = false;
        const int w = wh.value(0).toInt(&okW), h = wh.value(1).toInt(&okH);
        // --size 1920x1080 passes; "1920" has one part and fails, and 200x200 is below the
        // minimum.
        if (wh.size() != 2 || !okW || !okH || w < 320 || h < 240 || w > 8192 || h > 8192) {
            std::cerr << "mzaman: --size takes WIDTHxHEIGHT, from 320x240 to 8192x8192\n";
            return 1;
        }
        return runScreenshot(parser.value(screenshot), positional, QSize(w, h));
    }
    if (parser.isSet(copyPage)) return runPageClipboard(true, parser.value(copyPage), positional, false);
    if (parser.isSet(pastePage)) return runPageClipboard(false, parser.value(pastePage), positional, parser.isSet(yes));
    if (positional.size() > 1) {
        std::cerr << "mzaman: one system file at a time\n";
        return 1;
    }
    // Made absolute because a designer that is already running may have a different working
    // folder.
    const QString file = positional.isEmpty() ? QString() : QFileInfo(positional[0]).absoluteFilePath();

    // A designer that already runs takes the file.
    const QString instance = desktop::InstanceServer::instanceName("KORVANE_DESIGNER_INSTANCE", QStringLiteral("mzaman"));
    // Any result other than NoneRunning ends this process with 0 and leaves the file to the
    // running designer.
    if (desktop::InstanceServer::handOver(instance, file) != desktop::HandOver::NoneRunning) return 0;

    DesignerApplication app;
    CMainFrame frame(app);
    // Requests from later starts go to handleOpenRequest, which defers each one to the event loop.
    desktop::InstanceServer server([&frame](const QString& path) { return frame.handleOpenRequest(path); });
    server.listen(instance);

    // Offers to reset the saved window settings, depending on the modifier keys held at start.
    app.resetDialogSizesIfAsked(QGuiApplication::queryKeyboardModifiers(), [] {
        return QMessageBox::question(nullptr, QStringLiteral("Reset All Window Settings"),
                                     designerText(kMsgResetWindowSettings),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    });

    std::unique_ptr<QSplashScreen> splash;
    QElapsedTimer shown;
    if (!parser.isSet(noSplash)) {
        splash = std::make_unique<QSplashScreen>(splashPicture());
        splash->setObjectName(QStringLiteral("Splash"));
        splash->show();
        QApplication::processEvents();
        shown.start();
    }

    if (!app.setApplicationFolder(DesignerApplication::findApplicationFolder())) {
        if (splash) splash->close();
        showStartFailure(kMsgNoApplicationFolder);
        return 1;
    }
    if (!app.installHook()) {
        if (splash) splash->close();
        showStartFailure(kMsgHookNotInstalled);
        return 1;
    }

    if (splash) {
        // The splash stays up at least its minimum, the event loop turning.
        const qint64 left = kSplashMinimumMs - shown.elapsed();
        if (left > 0) {
            QEventLoop wait;
            QTimer::singleShot(int(left), &wait, &QEventLoop::quit);
            wait.exec();
        }
    }
    frame.resize(1200, 780);
    frame.show();
    // finish keeps the splash up until the main window has appeared.
    if (splash) splash->finish(&frame);
    // The file from the command line is opened through the nested loop before the main event loop
    // starts.
    if (!file.isEmpty()) frame.openSystem(file);
    return qapp.exec();
}

}  // namespace kv::designer
