// How the library editor's widgets show a refused edit: a message box with
// the program's title and the exclamation icon, texts converted from the
// stored Windows-1252 where they are not UTF-8 already.
#pragma once

#include "base/Cp1252.h"
#include "base/MessageError.h"
#include "codewell/LibraryCommands.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <functional>

namespace kv::codewell::detail {

inline QString messageText(const std::exception& e) {
    const std::string text = e.what();
    return QString::fromStdString(cp1252::isUtf8(text) ? text : cp1252::toUtf8(text));
}

// The box icon of a message of the library commands.
inline QMessageBox::Icon messageBoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Exclamation: break;
    }
    return QMessageBox::Warning;
}

inline void showRefusal(QWidget* parent, const std::exception& e) {
    QApplication::beep();
    QMessageBox::warning(parent, QApplication::applicationDisplayName(), messageText(e));
}

}  // namespace kv::codewell::detail
