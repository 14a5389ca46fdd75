// The process registry: while a library is open in a window, another
// program of the suite is told it is in use.
#include "ShellFixture.h"

#include "codewell/app/LibraryWindow.h"
#include "desktop/ProcessRegistry.h"

#include <QMdiArea>

namespace kv::codewell::test {
namespace {

TEST_F(CodewellTest, AnOpenLibraryIsInUseForOtherPrograms) {
    const QString held = makeLibrary("held.cml");
    const QString other = makeLibrary("other.cml");
    // The program registers under a window of its own, so that the test's
    // registry below, the same process, counts as another program.
    ASSERT_TRUE(app->registerProcess(0x7F000000u + std::uint32_t(QCoreApplication::applicationPid() & 0xFFFF)));
    const auto table = desktop::ProcessRegistry::readTable(registryConfig);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ((*table)[std::size_t(app->registry().slot())].services, desktop::kLibraryEditorServices);

    desktop::ProcessRegistry asker(registryConfig);
    auto inUse = [&](const QString& path) {
        try {
            desktop::requireLibraryFree(path.toStdString(), asker);
            return 0;
        } catch (const MessageError& e) {
            return e.id();
        }
    };
    EXPECT_EQ(inUse(held), 0);

    LibraryWindow* window = frame->openLibrary(held);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(inUse(held), 21310);
    EXPECT_EQ(inUse(QString::fromStdString(tmp.path()) + "/./held.cml"), 21310);
    EXPECT_EQ(inUse(other), 0);

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(inUse(held), 0);
}

}  // namespace
}  // namespace kv::codewell::test
