#include "app/mainform.h"
void MainForm::listfiles() {}
void MainForm::delfile() {}
void MainForm::runfile() {}
