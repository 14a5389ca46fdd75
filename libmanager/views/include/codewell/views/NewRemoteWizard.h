// The "New Remote Wizard" dialog: the title list of a remote's type as a
// check list ("&Functions:"), the titles that start with '!' in the naming
// aids checked at the start, "&Check All" and "&Uncheck All". The caller
// adds checkedTitles() after OK.
//
// Threads: the interface thread.
#pragma once

#include "codewell/NamingAids.h"

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;

namespace kv::codewell {

class NewRemoteWizard : public QDialog {
    Q_OBJECT
public:
    NewRemoteWizard(const std::vector<FunctionTitle>& titles, QWidget* parent = nullptr);
    ~NewRemoteWizard() override;

    // The checked titles in list order (Windows-1252, at most 20 characters).
    std::vector<std::string> checkedTitles() const;
    QListWidget& list() { return *list_; }

private:
    void checkAll(bool checked);

    std::vector<std::string> titles_;
    QListWidget* list_;
};

}  // namespace kv::codewell
