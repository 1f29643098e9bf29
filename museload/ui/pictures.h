// The program's own pictures: the decoder-board logo of the main window and the window icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace museload {

QPixmap logo_picture();  // 98 x 62
QIcon program_icon();    // 32 x 32, 16 colours

}  // namespace museload
