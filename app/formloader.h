#pragma once

#include <QString>
#include <stdexcept>

class QMainWindow;
struct MainFormUi;

// The form file is missing, unreadable, or lacks a control the program needs.
class FormLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds the form in `path` into `window` (central widget, menu bar, status bar, size) and
// finds every named control. Throws FormLoadError naming the file and what is wrong.
MainFormUi loadMainForm(const QString& path, QMainWindow* window);
