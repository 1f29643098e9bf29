#include "frmlpt.h"

namespace museload {

// The dialog itself is still to come; until then the button opens nothing.
void ShowPortSetup(QWidget*) {}

}  // namespace museload
