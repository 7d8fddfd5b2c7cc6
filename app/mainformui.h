/*
 * Carries plain pointers to the window's controls from the form loader to the panes. The window
 * owns the controls, so a copy of this struct is cheap but must not be used after they are gone.
 * After a successful load the fields up to progbar_upload are set, while the later ones may still
 * be null and need a test before use.
 */
#pragma once

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;

// The named controls of the window, as the form file provides them.
struct MainFormUi {
    QPushButton* btn_connection = nullptr;
    QPushButton* btn_send = nullptr;
    QPushButton* btn_terminaldel = nullptr;
    QPushButton* btn_historydel = nullptr;
    QListWidget* history = nullptr;
    QLineEdit* ed_senddata = nullptr;
    QRadioButton* rad_crlf = nullptr;
    QRadioButton* rad_lf = nullptr;
    QRadioButton* rad_none = nullptr;
    QPushButton* btn_ctrlc = nullptr;
    QPushButton* btn_listfiles = nullptr;
    QPushButton* btn_uploadfile = nullptr;
    QPushButton* btn_delfile = nullptr;
    QPushButton* btn_runfile = nullptr;
    QLineEdit* ed_port = nullptr;
    QLineEdit* ed_baud = nullptr;
    QPlainTextEdit* terminal = nullptr;
    // A QListWidget in the form fits here too, since the lookup accepts derived classes.
    QListView* filelist = nullptr;
    QProgressBar* progbar_upload = nullptr;
    // Optional: a form may lack these.
    QPushButton* btn_runlocal = nullptr;
    QPushButton* btn_softreset = nullptr;
    QPushButton* btn_downloadfile = nullptr;
    QPushButton* btn_dirup = nullptr;
    QPushButton* btn_mkdir = nullptr;
    QLabel* lbl_boarddir = nullptr;
    QPushButton* btn_uploaddir = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_rename = nullptr;
    QLabel* lbl_freespace = nullptr;
    QPushButton* btn_plotter = nullptr;
    QPushButton* btn_record = nullptr;
    QCheckBox* chk_timestamp = nullptr;
    // A QPushButton of this name would not match and would leave the field null.
    QToolButton* btn_ports = nullptr;
    QPushButton* btn_edit = nullptr;
    QPushButton* btn_watch = nullptr;
    QCheckBox* chk_restart = nullptr;
    QPushButton* btn_packages = nullptr;
};
