// The port setup dialog, shown modally over the main window.
#pragma once

class QWidget;

namespace museload {

void ShowPortSetup(QWidget* parent);

}  // namespace museload
