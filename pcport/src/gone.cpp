/*
 * Holds one plain flag, false until set_machine_gone() first changes it.
 */
#include "gone.h"

#include "pcport/gone.h"

namespace pcport {
namespace {

bool gone = false;

}  // namespace

void set_machine_gone(bool value) {
  gone = value;
}

bool machine_gone() {
  return gone;
}

}  // namespace pcport
