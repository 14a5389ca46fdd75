// The keypad design view of a device window: the device's picture with the
// texts of the keys of the current page, the selection, the tool palette's
// cursors and the key context menu. Edits go through the device's
// `DeviceDocument`; the view redraws on the document's changes.
#pragma once

#include "model/DeviceDocument.h"

#include <QAction>
#include <QImage>
#include <QWidget>

#include <set>

namespace kv::designer {

// The tools of the "Tool Palette" tool bar.
enum class Tool { Select, Label, Macro };

// The tools as checkable, exclusive actions with icons of our own; one
// palette for the main window, shared by every view.
class ToolPalette : public QObject {
    Q_OBJECT
public:
    explicit ToolPalette(QObject* parent = nullptr);
    QList<QAction*> actions() const;
    Tool current() const;
    void setCurrent(Tool tool);
signals:
    void toolChanged(kv::designer::Tool tool);

private:
    QList<QAction*> actions_;
    Tool current_ = Tool::Select;
};

class CMZA1DesignView : public QWidget {
    Q_OBJECT
public:
    // `document` and `palette` outlive the view.
    CMZA1DesignView(model::DeviceDocument& document, ToolPalette& palette, QWidget* parent = nullptr);
    ~CMZA1DesignView() override;

    model::DeviceDocument& document() const { return document_; }
    int deviceType() const;
    QSize pictureSize() const;
    QSize sizeHint() const override;

    // Pages 0-6.
    int page() const { return page_; }
    void setPage(int page);

    // Button numbers (page * 76 + key) of the selection.
    const std::set<int>& selection() const { return selection_; }

    // The button under a point of the widget, or 0.
    int buttonAt(QPoint point) const;

    // The picture with the key texts of the current page, as drawn.
    QImage render() const;

public slots:
    void removeSelection();
    void deleteSelectedMacros();

signals:
    void pageChanged(int page);
    void selectionChanged();
    // Create Macro... / Edit Macro... on a button.
    void macroEditRequested(int button);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    model::DeviceDocument& document_;
    ToolPalette& palette_;
    int page_ = 0;
    std::set<int> selection_;
};

}  // namespace kv::designer
