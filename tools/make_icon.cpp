// Draws the program's own icon as a PNG file of the given size for the desktop's icon theme:
//   make_icon OUT.png SIZE
// Whole multiples of the drawing keep its pixels square and sharp; other sizes are smoothed.
#include <QImage>
#include <cstdio>
#include <cstdlib>

namespace {
#include "icon.xpm"
}

int main(int argc, char* argv[]) {
  const int size = argc == 3 ? std::atoi(argv[2]) : 0;
  if (size <= 0) {
    std::fprintf(stderr, "usage: make_icon OUT.png SIZE\n");
    return 2;
  }
  const QImage icon(icon_xpm);
  const bool whole = size % icon.width() == 0;
  const QImage scaled = icon.scaled(size, size, Qt::IgnoreAspectRatio,
                                    whole ? Qt::FastTransformation : Qt::SmoothTransformation);
  if (!scaled.save(argv[1], "PNG")) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
