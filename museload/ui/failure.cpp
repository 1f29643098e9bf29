/*
 * Shows errors in modal message boxes that return only once the user has dismissed them.
 */
#include "failure.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <iostream>

#include "messagequeue.h"

namespace museload {

void report_failure(QWidget* parent, const std::string& what) {
  const std::string advice =
      "Put the missing library beside the museload program, or install MUSELOAD again, and "
      "start it anew.";
  // Written first, so the text is out while the box still waits.
  std::cerr << "museload: " << what << "\n" << advice << "\n";
  QMessageBox::critical(parent, "MUSELOAD",
                        QString::fromStdString(what) + "\n\n" + QString::fromStdString(advice));
}

void report_stop(const std::string& reason) {
  if (QCoreApplication::instance() == nullptr) return;
  // Has to come before the box: while a transfer holds input back, the click on OK would not
  // arrive.
  end_transfer_input();
  QMessageBox box(QMessageBox::Critical, "MUSELOAD", QString::fromStdString(reason),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.setObjectName("msgStop");
  box.exec();
}

}  // namespace museload
