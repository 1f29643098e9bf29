/*
 * Builds the logo and the icon from XPM data compiled into the program.
 */
#include "pictures.h"

namespace museload {

namespace {

#include "icon.xpm"
#include "logo.xpm"

}  // namespace

QPixmap logo_picture() {
  return QPixmap(logo_xpm);
}

QIcon program_icon() {
  return QIcon(QPixmap(icon_xpm));
}

}  // namespace museload
