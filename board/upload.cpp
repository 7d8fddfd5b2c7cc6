#include "app/mainform.h"
void MainForm::uploadprepare() {}
void MainForm::uploadfile() {}
void MainForm::savesleep(double) {}
