// The program's "User" module over Qt: small window handles for widgets, and the message
// queue of one window during a transfer, which the download engine reads with PeekMessage
// and GetMessage while it keeps the user-interface thread busy.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace museload {

// The handle that stands for `widget` in message records; a widget keeps its handle.
uint16_t window_handle(QWidget* widget);

// Registers this layer's PeekMessage and GetMessage as the binding's "User" module.
void register_message_queue();

// Waits until an event arrives for the program or `longest` has passed, so a transfer whose
// board asks for nothing sleeps between two looks at it.
void wait_for_message(int longest_ms);

// Lets all input through at once, for a message box in the middle of a transfer that will
// never go on: the program is being stopped under it.
void end_transfer_input();

// While it exists the program takes no input: a release of the left mouse button over
// `watched` is queued for it as WM_LBUTTONUP, other button and key input aimed at it is queued
// as its own message (the reader drops it), pointer movement over it is dropped, and all other
// input waits and reaches its targets in order once the transfer input is gone. Painting,
// timers and every other event go on as usual while the queue is read. A window the user
// closes meanwhile closes once the transfer input is gone, and the input held for it is
// dropped.
class TransferInput : public QObject {
 public:
  explicit TransferInput(QWidget* watched);
  ~TransferInput() override;

  // Whether the user has closed `window` since the transfer began.
  bool closed(const QWidget* window) const;
  TransferInput(const TransferInput&) = delete;
  TransferInput& operator=(const TransferInput&) = delete;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  QPointer<QWidget> watched_;
  std::vector<std::pair<QPointer<QObject>, std::function<QEvent*()>>> held_;  // made on replay
  std::vector<QPointer<QWidget>> closing_;  // windows the user closed meanwhile
};

}  // namespace museload
