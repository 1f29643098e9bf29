// The port setup dialog "LPT Setup": five options tell MUSELOAD to which parallel port the
// board is connected, or that there is none. A click takes effect in PINWEAVE at once, OK keeps
// the choice in the settings file and Cancel puts the port code back. The option of index n
// is named "optLpt<n>"; the other controls carry their own names.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <cstdint>

namespace museload {

class frmLPT : public QDialog {
 public:
  // Creates the controls and runs the load step, which preselects the option of PortCode.
  explicit frmLPT(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Form_Load();
  void optLpt_Click(int16_t Index);
  void btnOK_Click();
  void btnCancel_Click();
  void next_lpt1_option();

  QPushButton* btnOK;
  QGroupBox* fraLPT;
  std::array<QRadioButton*, 5> optLpt;
  QPushButton* btnCancel;
  QLabel* pctLPT;
  int16_t SavedPortCode = 0;
};

// The click handler of the main window's "&Set LPT": a dialog loaded anew, shown modally.
void show_port_setup(QWidget* parent);

}  // namespace museload
