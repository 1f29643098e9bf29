#include "failure.h"

#include <QMessageBox>
#include <QString>
#include <iostream>

namespace museload {

void report_failure(QWidget* parent, const std::string& what) {
  const std::string advice =
      "Put the missing library beside the museload program, or install MUSELOAD again, and "
      "start it anew.";
  std::cerr << "museload: " << what << "\n" << advice << "\n";
  QMessageBox::critical(parent, "MUSELOAD",
                        QString::fromStdString(what) + "\n\n" + QString::fromStdString(advice));
}

}  // namespace museload
