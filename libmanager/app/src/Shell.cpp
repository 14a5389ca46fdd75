/*
 * Starts the library editor either as an interactive program or as a headless run that saves a
 * picture of the main window. runCodewell parses the command line. With --screenshot it checks the
 * size and calls runScreenshot, which builds the application and main frame with a user interface
 * that prints instead of asking, opens a library and remote, lets posted work settle and grabs the
 * frame as PNG. Otherwise it hands the library to a running instance if there is one, or shows a
 * splash, sets up the application, instance server and engine prompt handler, opens a library and
 * runs the event loop.
 */
#include "codewell/app/Shell.h"

#include "base/Cp1252.h"
#include "codewell/app/CodewellApplication.h"
#include "desktop/qt/InstanceServer.h"
#include "codewell/app/LibraryWindow.h"
#include "codewell/app/MainFrame.h"
#include "codewell/app/ShellMessages.h"
#include "codewell/views/CapturePage.h"
#include "codewell/views/CodeListView.h"
#include "codewell/views/RemoteTreeView.h"
#include "codewell/views/SignalIndicator.h"
#include "codewell/views/WaveformView.h"
#include "irstore/irstore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMessageBox>
#include <QPainter>
#include <QSplashScreen>
#include <QTabWidget>
#include <QTimer>

#include <iostream>

namespace kv::codewell {

namespace {

// Delay before the single-shot timer closes the splash.
constexpr int kSplashMs = 1000;

// Failures go to stderr as the message id in brackets followed by its text.
void printFailure(const Message& message) {
    std::cerr << "codewell: [" << message.id << "] " << messageText(message).toStdString() << "\n";
}

// The runs without a user print what they would show and answer every
// question No (or Cancel).
class PrintingLibraryUi : public LibraryUi {
public:
    // Only read by runScreenshot, to skip its own "library not opened" message when the library
    // code has already reported an error; it does not change the exit code.
    bool failed = false;

    // Every message is printed whatever its icon; only Exclamation and Stop mark the run as
    // failed.
    void showMessage(const kv::Message& message, MessageIcon icon) override {
        if (icon == MessageIcon::Exclamation || icon == MessageIcon::Stop) failed = true;
        printFailure(message);
    }
    // The suggested default answer is ignored; the answer is always false.
    bool askYesNo(const std::string&, const kv::Message& question, bool) override {
        std::cerr << "codewell: " << messageText(question).toStdString() << " (answered No)\n";
        return false;
    }
    // The file and directory choosers return no path, as if cancelled.
    std::optional<std::string> chooseSaveFile(const std::string&) override { return std::nullopt; }
    std::optional<std::string> chooseOpenFile(const std::string&) override { return std::nullopt; }
    std::optional<std::string> chooseDirectory(const std::string&, const std::string&) override { return std::nullopt; }
    // Returns false without calling the callback, so no remote is changed.
    bool editRemote(RemoteDialogMode, const ircode::RemoteKey&,
                    const std::function<void(const ircode::RemoteKey&)>&) override {
        return false;
    }
    ImportConflictAnswer askImportConflict(const ircode::RemoteKey&) override { return ImportConflictAnswer::Cancel; }
    void showImportSuccess(const std::vector<ircode::RemoteKey>&) override {}
    // An empty selection exports nothing.
    std::vector<ircode::RemoteKey> selectRemotesToExport(const std::vector<ircode::RemoteKey>&) override {
        return {};
    }
};

// The library engine's own questions (a library left open by a crash).
int dialogPrompt(void*, void*, IRPromptKind kind, IRPromptIcon icon, const char* title, const char* text) {
    // Title and text arrive in CP1252 and are converted for Qt; null pointers become empty
    // strings. The box is parented to the active window, if any. The prompt kind is ignored and
    // every prompt returns 1.
    QApplication::beep();
    const QString t = QString::fromStdString(cp1252::toUtf8(title ? title : ""));
    const QString m = QString::fromStdString(cp1252::toUtf8(text ? text : ""));
    if (icon == IR_ICON_STOP)
        QMessageBox::critical(QApplication::activeWindow(), t, m);
    else
        QMessageBox::warning(QApplication::activeWindow(), t, m);
    (void)kind;
    return 1;
}

// A run without a user leaves a library that needs repair as it is.
int printingPrompt(void*, void*, IRPromptKind kind, IRPromptIcon, const char*, const char* text) {
    // Prints the raw engine text without conversion; a recover prompt gets 0 and every other kind
    // gets 1.
    std::cerr << "codewell: " << (text ? text : "") << "\n";
    return kind == IR_PROMPT_RECOVER ? 0 : 1;
}

// Called after the frame is shown and again just before it is grabbed.
void settle() {
    // Layouts, the work area's geometry and the views' first paint are
    // posted work; two rounds let each finish what the first one started.
    for (int i = 0; i < 2; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// The capture page shows the carrier once the unit has measured one; the
// picture waits for it (the unit reports a few times a second).
bool waitForCarrier(LibraryWindow& window) {
    // Waits at most 15 seconds. The page is fetched again each round because it may not exist yet.
    // A frequency above -0.5 counts as measured, so a negative value is treated as none yet. Each
    // round blocks up to 50 ms for events instead of spinning.
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        CapturePage* page = window.capturePage();
        if (page && page->controller().frequency() > -0.5 && page->indicator().isOn()) return true;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return false;
}

// Set before the application is created, so an engine prompt raised during setup goes to stderr
// instead of a dialog.
int runScreenshot(const QString& picture, const QStringList& rest, QSize size, bool administration,
                  bool capture) {
    IRSetPromptHandler(printingPrompt, nullptr);
    CodewellApplication app;
    app.setRemembersFiles(false);
    app.setAdministration(administration);
    app.setApplicationFolder(CodewellApplication::findApplicationFolder());
    // Without the hook the run cannot go on and exits with 1.
    if (!app.installHook()) {
        printFailure(Message(kMsgHookNotInstalled));
        return 1;
    }
    CMainFrame frame(app);
    // A reference is kept before ownership moves into the frame; it stays valid while the frame
    // lives, which covers this whole function.
    auto ui = std::make_unique<PrintingLibraryUi>();
    PrintingLibraryUi& printing = *ui;
    frame.setLibraryUi(std::move(ui));
    frame.resize(size);
    frame.show();
    settle();

    // The argument count is checked only after the frame is shown. Zero arguments leave the empty
    // frame as the picture, one opens a library, and four also name a remote.
    if (rest.size() != 0 && rest.size() != 1 && rest.size() != 4) {
        std::cerr << "codewell: --screenshot FILE [LIB.cml [MANUFACTURER TYPE MODEL]]\n";
        return 1;
    }
    if (!rest.isEmpty()) {
        LibraryWindow* window = frame.openLibrary(rest[0]);
        if (!window) {
            if (!printing.failed) printFailure(Message(kMsgLibraryNotOpened, {QFile::encodeName(rest[0]).toStdString()}));
            return 1;
        }
        window->showMaximized();
        ircode::LibraryDocument& doc = window->document();
        std::optional<ircode::RemoteKey> key;
        // The three names are converted to CP1252 for the key. With only a library, its first
        // remote is selected; an empty library leaves nothing selected.
        if (rest.size() == 4) {
            key = ircode::RemoteKey{cp1252::fromUtf8(rest[1].toStdString()), cp1252::fromUtf8(rest[2].toStdString()),
                                    cp1252::fromUtf8(rest[3].toStdString())};
        } else if (const auto all = doc.library().remotes(); !all.empty()) {
            key = all.front();
        }
        // An unknown remote fails the run, naming the key and the library path.
        if (key && !window->tree()->selectRemote(*key)) {
            printFailure(Message(kMsgNoSuchRemote, {key->manufacturer, key->type, key->model,
                                                    QFile::encodeName(rest[0]).toStdString()}));
            return 1;
        }
        // Without --capture the waveform view is shown; with it, the Capture tab is shown and the
        // run fails if no carrier arrives in time.
        if (!capture) {
            window->pages()->setCurrentWidget(window->waveformView());
        } else {
            window->pages()->setCurrentWidget(window->captureTab());
            if (!waitForCarrier(*window)) {
                std::cerr << "codewell: the capture unit reported no carrier\n";
                return 1;
            }
        }
    }
    settle();
    // The frame is grabbed with its children and saved as PNG; a failed write exits with 1.
    if (!frame.grab().save(picture, "PNG")) {
        printFailure(Message(kMsgScreenshotNotWritten, {QFile::encodeName(picture).toStdString()}));
        return 1;
    }
    return 0;
}

// No parent window, since this runs before the frame is shown.
void showStartFailure(int id) {
    QApplication::beep();
    QMessageBox::critical(nullptr, longTitle(), shellText(id));
}

}  // namespace

QString splashText() {
    const QString version = programVersion();
    return version.isEmpty() ? QStringLiteral("%1 v?.??").arg(longTitle())
                             : QStringLiteral("%1 v%2").arg(longTitle(), version);
}

// Resources are loaded first so the icon path resolves. The 480x260 picture has a vertical
// gradient, the icon at the left, the title and version beside it, and two smaller lines below.
QPixmap splashPicture() {
    loadCodewellResources();
    QPixmap pixmap(480, 260);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 260);
    sky.setColorAt(0, QColor(0x1d, 0x3a, 0x2f));
    sky.setColorAt(1, QColor(0x2f, 0x6b, 0x55));
    p.fillRect(pixmap.rect(), sky);
    p.drawPixmap(32, 56, QIcon(QStringLiteral(":/codewell/icons/codewell.svg")).pixmap(104, 104));
    p.setPen(Qt::white);
    QFont title = p.font();
    title.setPointSize(18);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(156, 60, 300, 80), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, splashText());
    QFont small = p.font();
    small.setPointSize(10);
    small.setBold(false);
    p.setFont(small);
    p.setPen(QColor(0xd0, 0xe6, 0xdc));
    p.drawText(QRect(156, 146, 300, 24), Qt::AlignLeft, QStringLiteral("Command library editor"));
    p.drawText(QRect(20, 226, 440, 24), Qt::AlignLeft, QStringLiteral("Copyright \u00A9 Aurelle"));
    return pixmap;
}

// An explicit file wins, and if it fails to open there is no fallback to the recent list.
// Otherwise the most recent file is opened; with no recent files nothing is opened and the result
// is nullptr.
LibraryWindow* openAtStart(CMainFrame& frame, const QString& file) {
    if (!file.isEmpty()) return frame.openLibrary(file);
    const QStringList& recent = frame.application().recentFiles().files();
    if (!recent.isEmpty()) return frame.openLibrary(recent.front());
    return nullptr;
}

int runCodewell(QApplication& qapp) {
    QApplication::setApplicationName(QStringLiteral("codewell"));
    QApplication::setApplicationDisplayName(longTitle());
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationVersion(programVersion());
    loadCodewellResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/codewell/icons/codewell.svg")));
    QApplication::setDesktopFileName(QStringLiteral("codewell"));

    QCommandLineParser parser;
    parser.setApplicationDescription(longTitle());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Write a picture of the main window to <file> and exit."),
                                        QStringLiteral("file"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("The main window's size for --screenshot (default 1280x800)."),
                                  QStringLiteral("WxH"), QStringLiteral("1280x800"));
    const QCommandLineOption noSplash(QStringLiteral("no-splash"), QStringLiteral("Start without the splash window."));
    const QCommandLineOption admin(QStringLiteral("admin"),
                                   QStringLiteral("Library administration mode: PROTECTED libraries, folder import."));
    const QCommandLineOption capturePage(
        QStringLiteral("capture"),
        QStringLiteral("With --screenshot: show the Capture page, aligning with the capture unit."));
    parser.addOption(screenshot);
    parser.addOption(size);
    parser.addOption(capturePage);
    parser.addOption(noSplash);
    parser.addOption(admin);
    parser.addPositionalArgument(QStringLiteral("library"), QStringLiteral("The command library (.cml) to open."),
                                 QStringLiteral("[LIB.cml]"));
    // Qt handles --help and --version here and exits the process on unknown options.
    parser.process(qapp);
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(screenshot)) {
        // "1280x800" splits into "1280" and "800". A missing part reads as empty, so toInt fails,
        // and "1x2x3" fails the size check. Both sides must lie in the checked range.
        const QStringList wh = parser.value(size).split(QLatin1Char('x'));
        bool okW = false, okH = false;
        const int w = wh.value(0).toInt(&okW), h = wh.value(1).toInt(&okH);
        if (wh.size() != 2 || !okW || !okH || w < 320 || h < 240 || w > 8192 || h > 8192) {
            std::cerr << "codewell: --size takes WIDTHxHEIGHT, from 320x240 to 8192x8192\n";
            return 1;
        }
        return runScreenshot(parser.value(screenshot), positional, QSize(w, h), parser.isSet(admin),
                             parser.isSet(capturePage));
    }
    // Only the screenshot path takes up to four positional arguments; an interactive start takes
    // at most one library.
    if (positional.size() > 1) {
        std::cerr << "codewell: one library at a time\n";
        return 1;
    }
    // The path is made absolute so that an instance with another working folder can open it.
    const QString file = positional.isEmpty() ? QString() : QFileInfo(positional[0]).absoluteFilePath();

    // A library editor that already runs takes the library.
    const QString instance = desktop::InstanceServer::instanceName("KORVANE_CODEWELL_INSTANCE", QStringLiteral("codewell"));
    // Any result other than NoneRunning ends this run with 0, leaving the file to the other
    // instance.
    if (desktop::InstanceServer::handOver(instance, file) != desktop::HandOver::NoneRunning) return 0;

    std::unique_ptr<QSplashScreen> splash;
    if (!parser.isSet(noSplash)) {
        // The timer uses the splash as context, so it cannot fire on a destroyed splash.
        // processEvents lets the splash paint before the slower setup.
        splash = std::make_unique<QSplashScreen>(splashPicture(), Qt::WindowStaysOnTopHint);
        splash->setObjectName(QStringLiteral("Splash"));
        splash->show();
        QTimer::singleShot(kSplashMs, splash.get(), &QWidget::close);
        QApplication::processEvents();
    }

    CodewellApplication app;
    app.setAdministration(parser.isSet(admin));
    IRSetPromptHandler(dialogPrompt, nullptr);
    CMainFrame frame(app);
    // The lambda holds the frame by reference; the server is declared after the frame, so it is
    // destroyed first and never calls a dead frame.
    desktop::InstanceServer server([&frame](const QString& path) { return frame.handleOpenRequest(path); });
    server.listen(instance);
    // A program that cannot register still runs; the others then cannot
    // learn what it holds, as with a full table.
    app.registerProcess();
    // The splash is closed first so it cannot cover the error box.
    if (!app.setApplicationFolder(CodewellApplication::findApplicationFolder())) {
        if (splash) splash->close();
        showStartFailure(kMsgNoApplicationFolder);
        return 1;
    }
    if (!app.installHook()) {
        if (splash) splash->close();
        showStartFailure(kMsgHookNotInstalled);
        return 1;
    }
    // The result is ignored; if no library opens, the empty frame still runs.
    openAtStart(frame, file);
    frame.resize(1100, 720);
    frame.show();
    // Keeps the splash above the newly shown frame until its timer closes it.
    if (splash) splash->raise();
    const int result = qapp.exec();
    // The handler is cleared once the loop ends, so no engine prompt reaches dialogPrompt after
    // this.
    IRSetPromptHandler(nullptr, nullptr);
    return result;
}

}  // namespace kv::codewell
