// The small dialogs of the library commands: the import conflict question,
// "Import Successful" and "Select Remotes to Export".
//
// Each is a plain QDialog built complete in its constructor; tests find
// its parts by object name and answer it without a modal loop.
//
// Threads: the interface thread.
#pragma once

#include "codewell/LibraryCommands.h"

#include <QDialog>

#include <vector>

class QTreeWidget;

namespace kv::codewell {

// "The file you are importing has a remote called" / the remote / the
// question, with the buttons "&Keep", "Kee&p All", "&Replace",
// "Replace &All" and "&Cancel" (object names keep, keepAll, replace,
// replaceAll, cancel). result() is the ImportConflictAnswer pressed;
// closing the dialog is Cancel.
class ImportConflictDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportConflictDialog(const ircode::RemoteKey& key, QWidget* parent = nullptr);
    ImportConflictAnswer answer() const { return ImportConflictAnswer(result()); }
    void reject() override;
};

// "Import Successful": the text above a list of the copied remotes, one
// line each "manufacturer\ttype\tmodel" (object name "remotes").
class ImportSuccessDialog : public QDialog {
    Q_OBJECT
public:
    ImportSuccessDialog(const std::vector<ircode::RemoteKey>& copied, QWidget* parent = nullptr);
};

// "Select Remotes to Export": every remote in three equal columns
// "Manufacturer", "Type", "Model" (object name "remotes"), several may be
// selected. selected() lists the chosen remotes in list order.
class ExportSelectionDialog : public QDialog {
    Q_OBJECT
public:
    ExportSelectionDialog(const std::vector<ircode::RemoteKey>& all, QWidget* parent = nullptr);
    std::vector<ircode::RemoteKey> selected() const;

private:
    std::vector<ircode::RemoteKey> all_;
    QTreeWidget* list_;
};

}  // namespace kv::codewell
